// SPDX-License-Identifier: BSD-3-Clause
// The engine at the limits of its extents and anchors: images 2^31 - 1 wide or tall, anchors
// near +-2^31 and masks 2^31 - 1 cells long, on every path it serves them with, against brute
// force on the pixels that matter; every output row and column is written. Large images live in
// lazily mapped memory, whose untouched pages read as zeros; the tests that need gigabytes skip
// when the machine has not that much memory available.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine_support.hpp"
#include "zrmorph.h"

namespace {

using namespace engine_test;
using zrengine::border_mode;

constexpr int64_t int32_max = INT32_MAX;
constexpr int64_t int32_min = INT32_MIN;
constexpr border_mode all_modes[] = {border_mode::constant, border_mode::nearest, border_mode::reflect,
                                     border_mode::mirror, border_mode::wrap};

// Anonymous memory mapped without reserving it: only the pages touched take memory.
class lazy_bytes {
public:
    explicit lazy_bytes(size_t bytes) : bytes_(bytes) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        data_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
        // Huge pages where the system grants them: a 2 GiB image then faults in 1024 times, not 2^19.
        if (data_) madvise(data_, bytes, MADV_HUGEPAGE);
    }
    ~lazy_bytes() {
        if (data_) munmap(data_, bytes_);
    }
    lazy_bytes(const lazy_bytes &) = delete;
    lazy_bytes &operator=(const lazy_bytes &) = delete;
    uint8_t *data() const { return data_; }

private:
    uint8_t *data_ = nullptr;
    size_t bytes_;
};

// MemAvailable of /proc/meminfo in bytes, or 0 when it cannot be read.
int64_t available_memory() {
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);)
        if (line.rfind("MemAvailable:", 0) == 0) return std::stoll(line.substr(13)) * 1024;
    return 0;
}

// The index that position i of an axis of n reads, or -1 for the constant border: the mode's
// folding brought within one period first, so that positions 2^31 away cost no more.
int64_t folded(border_mode mode, int64_t i, int64_t n) {
    if (i >= 0 && i < n) return i;
    if (mode == border_mode::constant) return -1;
    if (mode == border_mode::nearest) return i < 0 ? 0 : n - 1;
    const int64_t period = mode == border_mode::wrap ? n : mode == border_mode::reflect ? 2 * n : n == 1 ? 1 : 2 * n - 2;
    i = (i % period + period) % period;
    if (i >= n) i = (mode == border_mode::reflect ? 2 * n - 1 : 2 * n - 2) - i;
    return i;
}

// The index of the first nonzero byte of n, or n: words or'ed a block at a time.
int64_t first_nonzero(const uint8_t *bytes, int64_t n) {
    constexpr int64_t block = 4096;
    int64_t i = 0;
    for (; i + block <= n; i += block) {
        uint64_t any = 0;
        for (int64_t k = 0; k < block; k += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i + k, sizeof word);
            any |= word;
        }
        if (any != 0) break;
    }
    for (; i < n; ++i)
        if (bytes[i] != 0) return i;
    return n;
}

struct cell {
    int64_t col, row;
};

std::vector<cell> on_cells(const mask_case &m) {
    std::vector<cell> cells;
    for (int64_t q = 0; q < m.size.height; ++q)
        for (int64_t p = 0; p < m.size.width; ++p)
            if (m.cells[size_t(q * m.size.width + p)]) cells.push_back({p, q});
    return cells;
}

// One image and how the engine runs on it: the mask's on-cells (p, q) read src(x + p - ax,
// y + q - ay) for output (x, y), folded by the mode.
template <class E>
struct setup {
    const E *src;
    int64_t line;  // elements from one row to the next
    extents roi;
    std::vector<cell> cells;
    zrengine::cell_at anchor;
    border_mode mode;
    E border;

    E expected_at(operation op, int64_t x, int64_t y) const {
        E acc = op == operation::dilate ? zrengine::lowest_value<E>() : zrengine::highest_value<E>();
        for (const cell c : cells) {
            const int64_t sx = folded(mode, x + c.col - anchor.col, roi.width);
            const int64_t sy = folded(mode, y + c.row - anchor.row, roi.height);
            const E v = sx < 0 || sy < 0 ? border : src[sy * line + sx];
            acc = op == operation::dilate ? (v > acc ? v : acc) : (v < acc ? v : acc);
        }
        return acc;
    }
};

// An engine plan of the mask for the setup's image, anchor and mode, under the switches in force.
struct engine_plan {
    std::vector<unsigned char> spec;
    std::vector<uint8_t> work;
    zrengine::plan p;
};

template <class E>
bool make_plan(const setup<E> &s, const uint8_t *mask, extents mask_size, engine_plan *out) {
    const zrengine::anchors at{s.anchor, s.anchor};
    const zrengine::element_type element = zrengine::element_traits<E>::id;
    int64_t spec_bytes = 0, work_bytes = 0;
    if (!zrengine::plan_buffer_sizes(element, s.roi, mask_size, at, s.mode, &spec_bytes, &work_bytes)) return false;
    out->spec.assign(size_t(spec_bytes), 0);
    out->work.assign(size_t(work_bytes), 0);
    zrengine::prepare_plan(element, s.roi, mask, mask_size, at, s.mode, out->spec.data(), out->work.data());
    return zrengine::read_plan(out->spec.data(), element, &out->p);
}

template <class E>
void run(const engine_plan &e, operation op, const setup<E> &s, E *dst, int64_t dst_line, int32_t first_row,
         int32_t end_row) {
    zrengine::run_plan(op, e.p, e.spec.data(), s.src, s.line * int64_t(sizeof(E)), dst, dst_line * int64_t(sizeof(E)),
                    s.roi, first_row, end_row, &s.border, const_cast<uint8_t *>(e.work.data()));
}

std::string describe(const mask_case &m, zrengine::cell_at a, border_mode mode, operation op, const zrengine::plan &p) {
    return std::string(m.name) + " anchored at (" + std::to_string(a.col) + ", " + std::to_string(a.row) + "), mode " +
           std::to_string(int(mode)) + ", " + (op == operation::dilate ? "dilate" : "erode") + ", path " +
           zrengine::path_name(p.kind) + ", target " + zrengine::active_target();
}

// Calls f for every target and every path forced, with the switches in force.
template <class F>
void for_each_target_and_path(F f) {
    const zrengine::target_kernels *targets[3];
    const int target_count = zrengine::usable_targets(targets, 3);
    for (int t = 0; t < target_count; ++t)
        for (const path kind : zrengine::all_paths) {
            const zrengine::test_switches switches{targets[t]->name, true, kind, 0};
            zrengine::set_test_switches(&switches);
            f(kind);
            if (::testing::Test::HasFatalFailure()) break;
        }
    zrengine::set_test_switches(nullptr);
}

// Anchors a few cells from +-2^31, on either axis or both, and small ones beside them.
const zrengine::cell_at extreme_anchors[] = {
    {0, int32_t(int32_max)},      {0, int32_t(int32_max - 3)}, {1, int32_t(int32_max - 10)},
    {int32_t(int32_max), 0},      {int32_t(int32_max - 6), 2}, {int32_t(int32_min), 0},
    {int32_t(int32_min + 4), 1},  {0, int32_t(int32_min)},     {2, int32_t(int32_min + 9)},
    {int32_t(int32_max), int32_t(int32_min)}, {int32_t(int32_min + 1), int32_t(int32_max - 1)},
};

// Small images with anchors near +-2^31: the sums of a position and an anchor pass 32 bits, and
// under the folding modes every cell still reads an image pixel.
TEST(EngineLimits, AnchorsNearTwoToThe31) {
    std::mt19937 rng(31);
    for_each_target_and_path([&](path kind) {
        for (const mask_case &m : masks())
            for (const extents roi : {extents{4, 3}, extents{19, 7}})
                for (const border_mode mode : all_modes)
                    for (const zrengine::cell_at a : extreme_anchors) {
                        const std::vector<uint16_t> src = random_image<uint16_t>(size_t(roi.width) * roi.height, rng);
                        const setup<uint16_t> s{src.data(), roi.width, roi, on_cells(m), a, mode, uint16_t(rng())};
                        engine_plan e;
                        ASSERT_TRUE(make_plan(s, m.cells.data(), m.size, &e)) << m.name;
                        // A path that does not serve the mask leaves it to the runs path, run already.
                        if (e.p.kind != kind && e.p.kind != path::empty) continue;
                        for (const operation op : {operation::erode, operation::dilate}) {
                            std::vector<uint16_t> got(src.size(), 0xdead);
                            run(e, op, s, got.data(), roi.width, 0, roi.height);
                            for (int64_t y = 0; y < roi.height; ++y)
                                for (int64_t x = 0; x < roi.width; ++x)
                                    ASSERT_EQ(got[size_t(y * roi.width + x)], s.expected_at(op, x, y))
                                        << describe(m, a, mode, op, e.p) << ", image " << roi.width << " x "
                                        << roi.height << ", pixel (" << x << ", " << y << ")";
                        }
                    }
    });
}

// Images 2^31 - 1 and 2^31 - 2 rows tall, run in bands at their first and last rows: the rows a
// band's last output rows read lie past 2^31 - 1, and the paths that take output rows in pairs
// start a pair at the last row of one image or the other (bands of an odd number of rows). Only
// the rows near the ends hold values (the rest reads as zeros) and only the rows of the bands and
// beside them are touched.
TEST(EngineLimits, TallImagesWriteTheirLastRows) {
    constexpr int32_t band = 23, margin = 8, filled = 64;
    std::mt19937 rng(2031);
    const extents rois[] = {{1, int32_t(int32_max)}, {70, int32_t(int32_max)}, {3, int32_t(int32_max - 1)}};
    for (const extents roi : rois) {
        const int64_t h = roi.height, w = roi.width;
        lazy_bytes src_bytes(size_t(w * h)), dst_bytes(size_t(w * h));
        ASSERT_TRUE(src_bytes.data() && dst_bytes.data()) << "cannot map " << w << " x " << h << " bytes";
        uint8_t *src = src_bytes.data(), *dst = dst_bytes.data();
        for (const int64_t first : {int64_t(0), h - filled})
            for (int64_t i = first * w; i < (first + filled) * w; ++i) src[i] = uint8_t(rng());
        for_each_target_and_path([&](path kind) {
            for (const mask_case &m : masks())
                for (const border_mode mode : all_modes)
                    for (const zrengine::cell_at a : {zrengine::default_anchors(m.size).erode, zrengine::cell_at{1, int32_t(int32_max)},
                                                   zrengine::cell_at{0, int32_t(int32_min + 5)}}) {
                        const setup<uint8_t> s{src, w, roi, on_cells(m), a, mode, uint8_t(rng())};
                        engine_plan e;
                        ASSERT_TRUE(make_plan(s, m.cells.data(), m.size, &e)) << m.name;
                        if (e.p.kind != kind && e.p.kind != path::empty) continue;
                        for (const operation op : {operation::erode, operation::dilate})
                            for (const int64_t first : {int64_t(0), h - band}) {
                                // The band and `margin` rows each side, which must keep the fill.
                                const int64_t lo = first - margin < 0 ? 0 : first - margin;
                                const int64_t hi = first + band + margin > h ? h : first + band + margin;
                                std::memset(dst + lo * w, 0xa5, size_t((hi - lo) * w));
                                run(e, op, s, dst, w, int32_t(first), int32_t(first + band));
                                for (int64_t y = lo; y < hi; ++y)
                                    for (int64_t x = 0; x < w; ++x) {
                                        const bool inside = y >= first && y < first + band;
                                        ASSERT_EQ(int(dst[y * w + x]), inside ? int(s.expected_at(op, x, y)) : 0xa5)
                                            << describe(m, a, mode, op, e.p) << ", image " << w << " x " << h
                                            << ", band from row " << first << ", pixel (" << x << ", " << y << ")"
                                            << (inside ? "" : " outside the band");
                                    }
                            }
                    }
        });
    }
}

// Masks of 2^31 - 1 cells in a row or a column on small images, under the constant border, which
// cuts them to the image's reach: on-cells at the ends and around the anchor, which lies at
// either end, inside, or beyond the mask; the other cells are off and never paged in.
TEST(EngineLimits, MasksTwoToThe31MinusOneCellsLong) {
    constexpr int64_t n = int32_max;
    lazy_bytes bytes{size_t(n)};
    ASSERT_TRUE(bytes.data());
    uint8_t *mask = bytes.data();
    std::mt19937 rng(17);
    for (const bool across : {true, false})
        for (const int64_t a : {int64_t(0), int64_t(25), n / 2, n - 30, n - 1, n, int64_t(-4), int32_min}) {
            const extents mask_size = across ? extents{int32_t(n), 1} : extents{1, int32_t(n)};
            const extents roi = across ? extents{40, 3} : extents{3, 40};
            std::vector<int64_t> on;
            for (const int64_t i : {int64_t(0), int64_t(1), a - 9, a - 1, a, a + 2, a + 33, n - 2, n - 1})
                if (i >= 0 && i < n) on.push_back(i);
            for (const int64_t i : on) mask[i] = 1;
            std::vector<cell> cells;
            for (const int64_t i : on) cells.push_back(across ? cell{i, 0} : cell{0, i});
            const std::vector<uint16_t> src = random_image<uint16_t>(size_t(roi.width) * roi.height, rng);
            const zrengine::cell_at anchor = across ? zrengine::cell_at{int32_t(a), 1} : zrengine::cell_at{1, int32_t(a)};
            const setup<uint16_t> s{src.data(), roi.width, roi, cells, anchor, border_mode::constant, uint16_t(rng())};
            engine_plan e;
            ASSERT_TRUE(make_plan(s, mask, mask_size, &e));
            const mask_case m{across ? "row of 2^31 - 1" : "column of 2^31 - 1", mask_size, {}};
            for (const operation op : {operation::erode, operation::dilate}) {
                std::vector<uint16_t> got(src.size(), 0xdead);
                run(e, op, s, got.data(), roi.width, 0, roi.height);
                for (int64_t y = 0; y < roi.height; ++y)
                    for (int64_t x = 0; x < roi.width; ++x)
                        ASSERT_EQ(got[size_t(y * roi.width + x)], s.expected_at(op, x, y))
                            << describe(m, anchor, s.mode, op, e.p) << ", pixel (" << x << ", " << y << ")";
            }
            for (const int64_t i : on) mask[i] = 0;
        }
}

// The size query at the edges of the mask limit (docs/entry-points.md): the largest square mask
// served on an image of its size per element size, the next one refused because a buffer would
// pass 2^31 - 1 bytes; a mask of 2,711,468 rows served on a 4096 x 4096 image (its reach is 8191
// rows). The strips' cache budget leaves these edges where they are: at them the strips are
// already as narrow as they get.
TEST(EngineLimits, SizeQueryAtTheMaskLimitsEdges) {
    using zrengine::element_type;
    struct edge {
        element_type element;
        int32_t largest;
    };
    for (const edge e : {edge{element_type::u8, 9742}, edge{element_type::s16, 7873}, edge{element_type::u16, 7873},
                         edge{element_type::f32, 5937}, edge{element_type::f64, 4353}}) {
        SCOPED_TRACE(zrengine::element_bytes(e.element));
        int64_t spec_bytes = 0, work_bytes = 0;
        for (const int32_t side : {e.largest - 1, e.largest}) {
            EXPECT_TRUE(zrengine::plan_buffer_sizes(e.element, {side, side}, {side, side}, &spec_bytes, &work_bytes)) << side;
            EXPECT_LE(work_bytes, int32_max);
            EXPECT_LE(spec_bytes, int32_max);
        }
        EXPECT_FALSE(zrengine::plan_buffer_sizes(e.element, {e.largest + 1, e.largest + 1}, {e.largest + 1, e.largest + 1},
                                                 &spec_bytes, &work_bytes));
        EXPECT_TRUE(zrengine::plan_buffer_sizes(e.element, {4096, 4096}, {1, 2711468}, &spec_bytes, &work_bytes));
    }
}

// A single-row uint8 image 2^31 - 1 wide, with values only near its ends and its middle: the
// strips after the first 2^31 - 2^19 columns, and the columns whose reach passes 2^31 - 1. Each
// path on its own mask, both operations; the pixels near the values against brute force, every
// other pixel (of zeros only) checked to be written. The strip loop and the columns' bounds are
// the same on every target, so the best one runs these 2 GiB images alone.
struct wide_case {
    const char *name;
    path kind;
    mask_case mask;
    zrengine::cell_at anchor;
    border_mode mode;
};

class EngineWideImages : public ::testing::TestWithParam<wide_case> {};

TEST_P(EngineWideImages, WriteEveryColumn) {
    constexpr int64_t w = int32_max, checked = 600, filled = 300;
    if (available_memory() < (int64_t(3) << 30)) GTEST_SKIP() << "needs 3 GiB of available memory";
    const wide_case &c = GetParam();
    lazy_bytes src_bytes{size_t(w)}, dst_bytes{size_t(w)};
    ASSERT_TRUE(src_bytes.data() && dst_bytes.data());
    uint8_t *src = src_bytes.data(), *dst = dst_bytes.data();
    std::mt19937 rng(7);
    const int64_t starts[] = {0, w / 2 - checked / 2, w - checked};
    for (const int64_t start : starts)
        for (int64_t x = start + (checked - filled) / 2; x < start + (checked + filled) / 2; ++x) src[x] = uint8_t(1 + rng() % 255);
    const extents roi{int32_t(w), 1};
    const setup<uint8_t> s{src, w, roi, on_cells(c.mask), c.anchor, c.mode, 3};
    const zrengine::test_switches switches{nullptr, true, c.kind, 0};
    zrengine::set_test_switches(&switches);
    engine_plan e;
    const bool planned = make_plan(s, c.mask.cells.data(), c.mask.size, &e);
    zrengine::set_test_switches(nullptr);
    ASSERT_TRUE(planned);
    ASSERT_EQ(e.p.kind, c.kind) << "the case's mask is not served by the path it is for";
    for (const operation op : {operation::erode, operation::dilate}) {
        std::memset(dst, 0xa5, size_t(w));
        run(e, op, s, dst, w, 0, 1);
        for (const int64_t start : starts)
            for (int64_t x = start; x < start + checked; ++x)
                ASSERT_EQ(int(dst[x]), int(s.expected_at(op, x, 0)))
                    << describe(c.mask, c.anchor, c.mode, op, e.p) << ", column " << x;
        // Between the checked ranges every pixel reads zeros only.
        for (int k = 0; k + 1 < 3; ++k) {
            const int64_t from = starts[k] + checked;
            const int64_t x = from + first_nonzero(dst + from, starts[k + 1] - from);
            ASSERT_EQ(x, starts[k + 1]) << describe(c.mask, c.anchor, c.mode, op, e.p) << ", column " << x << " holds "
                                        << int(dst[x]) << " where 0 was due";
        }
    }
}

mask_case row_mask(const char *name, std::vector<uint8_t> cells) {
    const int32_t n = int32_t(cells.size());
    return mask_case{name, {n, 1}, std::move(cells)};
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EngineWideImages,
    ::testing::Values(
        // Anchored past the mask's right end, so that the columns whose cells all lie inside the
        // image end past 2^31 - 1.
        wide_case{"direct", path::direct, row_mask("row of 3", {1, 1, 1}), {5, 0}, border_mode::constant},
        wide_case{"columns", path::columns, row_mask("row of 5", {1, 1, 1, 1, 1}), {2, 0}, border_mode::constant},
        wide_case{"separable", path::separable, row_mask("row of 40", std::vector<uint8_t>(40, 1)), {20, 0},
                  border_mode::constant},
        wide_case{"runs", path::runs, row_mask("row of 4", {1, 1, 1, 1}), {1, 0}, border_mode::wrap},
        wide_case{"line", path::line, row_mask("spaced row of 5", {1, 0, 1, 0, 1}), {-3, 0}, border_mode::reflect}),
    [](const ::testing::TestParamInfo<wide_case> &info) { return std::string(info.param.name); });

// The C API's anchors near +-2^31, dilation reflecting the mask: erosion at (x, y) reads
// f(x + p - ax, y + q - ay), dilation f(x - p + ax, y - q + ay), for the mask's on-cells (p, q);
// the ignore border reads the identity. Every anchor whose reflection w - 1 - ax, h - 1 - ay fits
// 32 bits too, and the empty mask, which selects nothing wherever it is placed.
TEST(ApiLimits, AnchorsNearTwoToThe31) {
    std::mt19937 rng(231);
    const zrm_border borders[] = {ZRM_BORDER_IGNORE, ZRM_BORDER_CONSTANT, ZRM_BORDER_NEAREST, ZRM_BORDER_REFLECT,
                                  ZRM_BORDER_MIRROR, ZRM_BORDER_WRAP};
    const border_mode modes[] = {border_mode::constant, border_mode::constant, border_mode::nearest,
                                 border_mode::reflect, border_mode::mirror, border_mode::wrap};
    const int64_t w = 4, h = 3;
    std::vector<mask_case> api_masks = {{"1 x 1", {1, 1}, {1}},
                                        {"3 x 2", {3, 2}, {1, 0, 1, 1, 1, 0}},
                                        {"2 x 3", {2, 3}, {0, 1, 1, 1, 1, 0}},
                                        {"empty 0 x 0", {0, 0}, {}},
                                        {"empty 0 x 3", {0, 3}, {}}};
    for (const mask_case &m : api_masks)
        for (int b = 0; b < 6; ++b)
            for (const int64_t ax : {int64_t(0), int32_max, int32_max - 5, int32_min + m.size.width, int32_min + 11})
                for (const int64_t ay : {int64_t(1), int32_max, int32_max - 9, int32_min + m.size.height, int32_min + 4})
                    for (const zrm_operation op : {ZRM_ERODE, ZRM_DILATE}) {
                        std::vector<uint8_t> src(size_t(w * h)), dst(size_t(w * h), 0xa5);
                        for (uint8_t &v : src) v = uint8_t(rng());
                        zrm_options o;
                        zrm_options_init(&o);
                        o.border = borders[b];
                        o.border_value = 77;
                        o.explicit_anchor = 1;
                        o.anchor_x = ax;
                        o.anchor_y = ay;
                        o.threads = 1;
                        const zrm_image si{src.data(), w, h, w, ZRM_UINT8}, di{dst.data(), w, h, w, ZRM_UINT8};
                        const zrm_mask mask{m.cells.data(), m.size.width, m.size.height};
                        ASSERT_EQ(zrm_morph(op, &si, &di, &mask, &o), ZRM_OK)
                            << m.name << ", border " << borders[b] << ", anchor (" << ax << ", " << ay << ")";
                        const bool dilate = op == ZRM_DILATE;
                        const uint8_t border = borders[b] == ZRM_BORDER_CONSTANT ? 77 : dilate ? 0 : 255;
                        for (int64_t y = 0; y < h; ++y)
                            for (int64_t x = 0; x < w; ++x) {
                                uint8_t want = dilate ? 0 : 255;
                                for (const cell c : on_cells(m)) {
                                    const int64_t sx = folded(modes[b], dilate ? x - c.col + ax : x + c.col - ax, w);
                                    const int64_t sy = folded(modes[b], dilate ? y - c.row + ay : y + c.row - ay, h);
                                    const uint8_t v = sx < 0 || sy < 0 ? border : src[size_t(sy * w + sx)];
                                    want = dilate ? std::max(want, v) : std::min(want, v);
                                }
                                ASSERT_EQ(int(dst[size_t(y * w + x)]), int(want))
                                    << m.name << ", border " << borders[b] << ", anchor (" << ax << ", " << ay
                                    << "), " << (dilate ? "dilate" : "erode") << ", pixel (" << x << ", " << y << ")";
                            }
                    }
}

}  // namespace
