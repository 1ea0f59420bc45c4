// SPDX-License-Identifier: BSD-3-Clause
// The engine through its internal interface, in one process: every target this CPU runs, every
// path forced, masks of every path's shape, every element type of up to 32 bits, both operations
// and images cut into many strips, each run compared with the oracle of the platform library's
// semantics (its anchors, no reflection, the caller's border value, line steps). Forcing a path must give
// a plan of that path wherever the path serves the mask, so that the paths are really run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compare.hpp"
#include "engine/engine.hpp"
#include "engine/path_details.hpp"
#include "engine/targets/targets.hpp"
#include "engine/test_switches.hpp"
#include "elements.hpp"
#include "guarded_memory.hpp"
#include "masks.hpp"
#include "oracle.hpp"
#include "test_data.hpp"
#include "typed_tests.hpp"

namespace {

using zrengine::path;
using zrtest::operation;

constexpr const auto &forced_paths = zrengine::all_paths;

struct mask_row {
    const char *name;
    int w, h;
    std::vector<uint8_t> cells;
    std::vector<path> serves;  // the paths besides runs that can serve the mask, from the paths' rules
};

std::vector<uint8_t> cells_at(int w, int h, std::initializer_list<std::pair<int, int>> on) {
    std::vector<uint8_t> cells(size_t(w) * size_t(h), 0);
    for (const auto &[p, q] : on) cells[size_t(p) + size_t(q) * size_t(w)] = 1;
    return cells;
}

// Separable: a stack of identical rows. Line: two runs of on-cells or more, single cells equally
// spaced in row order.
// Columns: masks of at most 8 x 8 whose every column's cells form one vertical run. Direct: at
// most 6 on-cells in at most 8 x 8. Pairs: masks of 2 rows or more, at most 320 on-cells in at
// most 128 x 128.
std::vector<mask_row> mask_rows() {
    zrtest::random_engine rng(314);
    return {
        {"3 x 3 square", 3, 3, zrtest::filled_mask(3, 3), {path::separable, path::columns, path::pairs}},
        {"4 x 2 rectangle, even", 4, 2, zrtest::filled_mask(4, 2), {path::separable, path::columns, path::pairs}},
        {"2 x 2 square", 2, 2, zrtest::filled_mask(2, 2), {path::separable, path::columns, path::direct, path::pairs}},
        {"1 x 1", 1, 1, zrtest::filled_mask(1, 1, 255), {path::separable, path::columns, path::direct}},
        {"stack of 2 rows with gaps in 9 x 5", 9, 5,
         cells_at(9, 5, {{0, 1}, {1, 1}, {3, 1}, {4, 1}, {5, 1}, {7, 1}, {8, 1},
                         {0, 2}, {1, 2}, {3, 2}, {4, 2}, {5, 2}, {7, 2}, {8, 2}}),
         {path::separable, path::pairs}},
        {"stack of 14 rows in 6 x 16", 6, 16, [] {
             std::vector<uint8_t> c(96, 0);
             for (int q = 1; q < 15; ++q)
                 for (int p : {0, 2, 3, 5}) c[size_t(p + 6 * q)] = 1;
             return c;
         }(), {path::separable, path::pairs}},
        {"row of 7", 7, 1, zrtest::filled_mask(7, 1), {path::separable, path::columns}},
        // Stacks of more than 8 rows take the block method: two tiles of a level per row, and a
        // window taller than the smaller images.
        {"3 x 12 rectangle", 3, 12, zrtest::filled_mask(3, 12), {path::separable, path::pairs}},
        {"13 x 10 rectangle", 13, 10, zrtest::filled_mask(13, 10), {path::separable, path::pairs}},
        {"column of 9", 1, 9, zrtest::filled_mask(1, 9), {path::separable, path::line, path::pairs}},
        // A stack of 19 rows: its rows' levels are built in three batches of 7, 7 and 5.
        {"5 x 19 rectangle", 5, 19, zrtest::filled_mask(5, 19), {path::separable, path::pairs}},
        {"diagonal of 5", 5, 5, cells_at(5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}),
         {path::line, path::columns, path::direct, path::pairs}},
        {"every third cell of a 10 x 1 row", 10, 1, cells_at(10, 1, {{0, 0}, {3, 0}, {6, 0}, {9, 0}}),
         {path::separable, path::line}},
        {"steep line in 3 x 8", 3, 8, cells_at(3, 8, {{2, 0}, {1, 3}, {0, 6}}),
         {path::line, path::columns, path::direct, path::pairs}},
        {"columns of different runs in 5 x 4", 5, 4,
         cells_at(5, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {3, 0}, {4, 2}, {4, 3}}), {path::columns, path::pairs}},
        {"four scattered cells in 7 x 6", 7, 6, cells_at(7, 6, {{0, 0}, {6, 1}, {2, 2}, {3, 5}}),
         {path::columns, path::direct, path::pairs}},
        // Columns of 6 rows and more: real elements convert each source row once for them.
        {"7 x 7 square", 7, 7, zrtest::filled_mask(7, 7), {path::separable, path::columns, path::pairs}},
        {"columns of 6, 2 and 8 rows in 3 x 8", 3, 8,
         cells_at(3, 8, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {1, 2}, {1, 3},
                         {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}}),
         {path::columns, path::pairs}},
        {"3 x 3 checker", 3, 3, cells_at(3, 3, {{0, 0}, {2, 0}, {1, 1}, {0, 2}, {2, 2}}), {path::direct, path::pairs}},
        {"disk 9 x 9", 9, 9, zrtest::make_mask(zrtest::mask_shape::disk, 9, 9, 1), {path::pairs}},
        {"random 11 x 9", 11, 9, zrtest::random_mask(rng, 11, 9, 0.4), {path::pairs}},
        {"random 31 x 23, sparse, reaching past small images", 31, 23, zrtest::random_mask(rng, 31, 23, 0.06), {path::pairs}},
        // Pairs of cells, pairs of those and so on, at offsets to the right and to the left.
        {"checker 9 x 9", 9, 9, [] {
             std::vector<uint8_t> c(81, 0);
             for (int q = 0; q < 9; ++q)
                 for (int p = q % 2; p < 9; p += 2) c[size_t(p + 9 * q)] = 1;
             return c;
         }(), {path::pairs}},
        {"anti-diagonals 9 x 9", 9, 9, [] {
             std::vector<uint8_t> c(81, 0);
             for (int q = 0; q < 9; ++q)
                 for (int p = 0; p < 9; ++p) c[size_t(p + 9 * q)] = (p + q) % 3 == 0;
             return c;
         }(), {path::pairs}},
        {"random 15 x 15, half on", 15, 15, zrtest::random_mask(rng, 15, 15, 0.5), {path::pairs}},
    };
}

struct image_row {
    int w, h;
    int src_padding, dst_padding;  // elements after each line
    int strip_limit;               // 0: the engine's own strips
    bool crosses_strips;           // the run must make three strips or more
};

const image_row image_rows[] = {
    {1, 1, 0, 0, 0, false},  {5, 4, 1, 2, 0, false},  {37, 11, 3, 0, 0, false},
    {70, 9, 0, 5, 13, true}, {29, 6, 2, 1, 4, true},  {19, 3, 0, 0, 1, true},
};

// Border values: the identity of the operation, the value next to it (for real32 the largest
// finite magnitude, the entry points' border), an ordinary value, the other extreme; for real32
// also NaN and both zeros.
template <class T>
std::vector<T> border_values(operation op) {
    const bool dilate = op == operation::dilate;
    const T identity = dilate ? zrtest::extremes<T>::lowest : zrtest::extremes<T>::highest;
    const T other = dilate ? zrtest::extremes<T>::highest : zrtest::extremes<T>::lowest;
    T next;
    if constexpr (std::is_floating_point_v<T>)
        next = dilate ? zrtest::extremes<T>::lowest_finite : zrtest::extremes<T>::highest_finite;
    else
        next = T(dilate ? identity + 1 : identity - 1);
    std::vector<T> values = {identity, next, T(77), other};
    if constexpr (std::is_floating_point_v<T>) {
        values.push_back(zrtest::float_from_bits(zrtest::nan_patterns[3]));
        values.push_back(zrtest::float_from_bits(0x80000000u));
        values.push_back(0.0f);
    }
    return values;
}

// A plan prepared in guarded buffers of the sizes the engine asks for.
template <class T>
struct prepared {
    prepared(zrengine::extents roi, const mask_row &mask) {
        constexpr zrengine::element_type element = zrengine::element_traits<T>::id;
        int64_t spec_bytes = 0, work_bytes = 0;
        ok = zrengine::plan_buffer_sizes(element, roi, {mask.w, mask.h}, &spec_bytes, &work_bytes);
        if (!ok) return;
        spec = std::make_unique<zrtest::guarded_bytes>(size_t(spec_bytes));
        work = std::make_unique<zrtest::guarded_bytes>(size_t(work_bytes));
        zrengine::prepare_plan(element, roi, mask.cells.data(), {mask.w, mask.h}, spec->data(), work->data());
        ok = zrengine::read_plan(spec->data(), element, &header);
    }
    bool ok = false;
    zrengine::plan header{};
    std::unique_ptr<zrtest::guarded_bytes> spec, work;
};

std::string describe_switches(const char *target, bool forced, path kind, int strip_limit) {
    return std::string("target ") + target + ", path " + (forced ? zrengine::path_name(kind) : "default") +
           ", strips " + (strip_limit > 0 ? "of at most " + std::to_string(strip_limit) : std::string("unlimited"));
}

// One operation on one image: run_plan against the oracle, padding after each dst line untouched.
template <class T>
::testing::AssertionResult run_matches_oracle(operation op, const prepared<T> &plan, const mask_row &mask,
                                              const image_row &image, T border, zrtest::random_engine &rng) {
    const int src_line = image.w + image.src_padding, dst_line = image.w + image.dst_padding;
    const size_t src_count = size_t(image.h - 1) * size_t(src_line) + size_t(image.w);
    const size_t dst_count = size_t(image.h) * size_t(dst_line);
    zrtest::value_mix mix;
    mix.nan_fraction = std::is_floating_point_v<T> ? 0.01 : 0.0;
    const std::vector<T> pixels = zrtest::random_image<T>(rng, src_count, mix);
    zrtest::guarded_array<T> src(src_count), dst(dst_count);
    std::memcpy(src.data(), pixels.data(), src_count * sizeof(T));
    std::memset(dst.data(), 0x5a, dst_count * sizeof(T));
    zrengine::run_plan(op, plan.header, plan.spec->data(), src.data(), int64_t(src_line) * int64_t(sizeof(T)), dst.data(),
                    int64_t(dst_line) * int64_t(sizeof(T)), {image.w, image.h}, 0, image.h, &border, plan.work->data());
    const std::vector<T> want = zrtest::platform_reference(op, pixels.data(), src_line, image.w, image.h,
                                                           mask.cells.data(), mask.w, mask.h, border);
    T untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < dst_line; ++x) {
            const T got = dst[size_t(y) * size_t(dst_line) + size_t(x)];
            const bool inside = x < image.w;
            const T expected = inside ? want[size_t(y) * size_t(image.w) + size_t(x)] : untouched;
            if (inside ? !zrtest::same_value(got, expected) : !zrtest::same_bits(got, expected))
                return ::testing::AssertionFailure()
                       << zrtest::operation_name(op) << " " << zrtest::element_name<T>() << ", mask "
                       << mask.name << ", image " << image.w << " x " << image.h << ", plan "
                       << zrengine::path_name(plan.header.kind) << " with strips of " << plan.header.strip_width
                       << ", border " << zrtest::describe(border) << ": (" << x << ", " << y << ") is "
                       << zrtest::describe(got) << ", want " << zrtest::describe(expected);
        }
    return ::testing::AssertionSuccess();
}

template <class T>
class EnginePaths : public ::testing::Test {
protected:
    void TearDown() override { zrengine::set_test_switches(nullptr); }
};
TYPED_TEST_SUITE(EnginePaths, zrtest::gtest_narrow_types);

std::vector<const zrengine::target_kernels *> usable_targets() {
    const zrengine::target_kernels *targets[8];
    const int count = zrengine::usable_targets(targets, 8);
    return std::vector<const zrengine::target_kernels *>(targets, targets + count);
}

TYPED_TEST(EnginePaths, EveryTargetPathMaskAndImageMatchesTheOracle) {
    using T = TypeParam;
    const std::vector<mask_row> masks = mask_rows();
    zrtest::random_engine rng(2718);
    size_t counter = 0;
    for (const zrengine::target_kernels *target : usable_targets())
        for (int setting = -1; setting < int(std::size(forced_paths)); ++setting)
            for (const image_row &image : image_rows) {
                const bool forced = setting >= 0;
                const path kind = forced ? forced_paths[setting] : path::runs;
                const zrengine::test_switches switches{target->name, forced, kind, image.strip_limit};
                zrengine::set_test_switches(&switches);
                ASSERT_STREQ(zrengine::active_target(), target->name);
                SCOPED_TRACE(describe_switches(target->name, forced, kind, image.strip_limit));
                for (const mask_row &mask : masks) {
                    const prepared<T> plan({image.w, image.h}, mask);
                    ASSERT_TRUE(plan.ok) << mask.name;
                    if (plan.header.kind != path::empty) {
                        const int width = plan.header.strip_width;
                        ASSERT_TRUE(image.strip_limit == 0 || width <= image.strip_limit) << mask.name << ": " << width;
                        const int strips = (image.w + width - 1) / width;
                        ASSERT_TRUE(!image.crosses_strips || strips >= 3) << mask.name << ": " << strips << " strips";
                    }
                    for (const operation op : zrtest::both_operations) {
                        const std::vector<T> borders = border_values<T>(op);
                        const T border = borders[counter++ % borders.size()];
                        ASSERT_TRUE(run_matches_oracle(op, plan, mask, image, border, rng));
                    }
                }
            }
}

// Runs of one mask may read different levels: stacks of equal rows read from tables doubled down
// the rows at a level below the top, in tiles of that level, beside long rows of the top level (a
// staircase of 70-cell rows over a stack of 9 rows of runs of 20 and 40 cells); and a disk of
// radius 33, whose level and stacking are chosen together. The first must keep planning that way, or it no longer shows anything.
TYPED_TEST(EnginePaths, RunsStackedBelowTheTopLevelMatchTheOracle) {
    using T = TypeParam;
    std::vector<uint8_t> staircase(80 * 15, 0);
    for (int q = 0; q < 6; ++q) std::fill_n(staircase.begin() + q * 80 + q, 70, 1);
    for (int q = 6; q < 15; ++q) {
        std::fill_n(staircase.begin() + q * 80, 20, 1);
        std::fill_n(staircase.begin() + q * 80 + 30, 40, 1);
    }
    const mask_row masks[] = {{"staircase of 70 over stacks of 9 x 20 and 9 x 40", 80, 15, staircase, {}},
                              {"disk of radius 33", 67, 67, zrtest::make_mask(zrtest::mask_shape::disk, 67, 67, 1), {}}};
    const image_row images[] = {{100, 40, 1, 0, 0, false}, {100, 40, 0, 2, 24, true}};
    zrtest::random_engine rng(2720);
    for (const zrengine::target_kernels *target : usable_targets())
        for (const image_row &image : images)
            for (const mask_row &mask : masks) {
                if (image.strip_limit > 0 && mask.w == 67) continue;  // one image suffices for the large disk
                const zrengine::test_switches switches{target->name, true, path::runs, image.strip_limit};
                zrengine::set_test_switches(&switches);
                SCOPED_TRACE(std::string(target->name) + ", " + mask.name);
                const image_row shown = mask.w == 67 ? image_row{68, 34, 1, 0, 0, false} : image;
                const prepared<T> plan({shown.w, shown.h}, mask);
                ASSERT_TRUE(plan.ok);
                ASSERT_EQ(plan.header.kind, path::runs);
                zrengine::runs_detail d{};
                std::memcpy(&d, plan.spec->data() + sizeof(zrengine::plan), sizeof d);
                if (mask.w == 80) {
                    ASSERT_TRUE(d.stack_depth > 0 && d.stack_level < d.max_level) << d.stack_level << " " << d.max_level;
                }
                for (const operation op : zrtest::both_operations)
                    ASSERT_TRUE(run_matches_oracle(op, plan, mask, shown, border_values<T>(op)[2], rng));
            }
}

// Stacks taller than 8 rows on rows long enough that fewer of them make a batch of levels (a batch
// holds up to 4 KiB of padded rows: 6 rows of 600 8-bit elements, 3 of 16-bit ones, one of wider
// ones), and the uneven batches of a block's rows.
TYPED_TEST(EnginePaths, LongStackRowsInBatchesMatchTheOracle) {
    using T = TypeParam;
    const std::vector<mask_row> masks = {
        {"5 x 19 rectangle", 5, 19, zrtest::filled_mask(5, 19), {path::separable}},
        {"13 x 10 rectangle", 13, 10, zrtest::filled_mask(13, 10), {path::separable}},
    };
    const image_row images[] = {{600, 12, 1, 2, 0, false}, {600, 23, 0, 0, 0, false}};
    zrtest::random_engine rng(2719);
    for (const zrengine::target_kernels *target : usable_targets()) {
        const zrengine::test_switches switches{target->name, true, path::separable, 0};
        zrengine::set_test_switches(&switches);
        SCOPED_TRACE(target->name);
        for (const image_row &image : images)
            for (const mask_row &mask : masks) {
                const prepared<T> plan({image.w, image.h}, mask);
                ASSERT_TRUE(plan.ok) << mask.name;
                ASSERT_EQ(plan.header.kind, path::separable) << mask.name;
                for (const operation op : zrtest::both_operations)
                    ASSERT_TRUE(run_matches_oracle(op, plan, mask, image, border_values<T>(op)[2], rng));
            }
    }
}

// On an image wide and tall enough for the whole mask to be within reach, a forced path gives a
// plan of that path where it serves the mask, and the runs path elsewhere.
TYPED_TEST(EnginePaths, ForcedPathsArePlannedWhereTheyServeTheMask) {
    using T = TypeParam;
    for (const mask_row &mask : mask_rows())
        for (const path kind : forced_paths) {
            const zrengine::test_switches switches{nullptr, true, kind, 0};
            zrengine::set_test_switches(&switches);
            const prepared<T> plan({64, 48}, mask);
            ASSERT_TRUE(plan.ok) << mask.name;
            bool served = kind == path::runs;
            for (const path p : mask.serves) served |= p == kind;
            EXPECT_STREQ(zrengine::path_name(plan.header.kind), zrengine::path_name(served ? kind : path::runs))
                << zrtest::element_name<T>() << " " << mask.name << ", path " << zrengine::path_name(kind)
                << " forced";
        }
}

// Fills the stack below the caller with `value`, so that bytes a callee leaves unset show in
// what it writes.
__attribute__((noinline)) void dirty_stack(unsigned char value) {
    volatile unsigned char bytes[32768];
    for (auto &b : bytes) b = value;
}

// The plan record and its detail, as prepare_plan writes them after the stack was filled with `value`.
template <class T>
std::vector<unsigned char> plan_bytes(const mask_row &mask, unsigned char value) {
    constexpr zrengine::element_type element = zrengine::element_traits<T>::id;
    const zrengine::extents roi{64, 48};
    int64_t spec_bytes = 0, work_bytes = 0;
    EXPECT_TRUE(zrengine::plan_buffer_sizes(element, roi, {mask.w, mask.h}, &spec_bytes, &work_bytes));
    std::vector<unsigned char> spec(size_t(spec_bytes), 0);
    std::vector<uint8_t> work(size_t(work_bytes), 0);
    dirty_stack(value);
    zrengine::prepare_plan(element, roi, mask.cells.data(), {mask.w, mask.h}, spec.data(), work.data());
    zrengine::plan header;
    EXPECT_TRUE(zrengine::read_plan(spec.data(), element, &header));
    spec.resize(sizeof header + size_t(header.detail_bytes));
    return spec;
}

// A plan is a function of its arguments: whatever the stack held before, Init writes the same
// bytes (no unset byte of a detail record reaches the caller's spec or its checksum).
TYPED_TEST(EnginePaths, PlansAreTheSameBytesWhateverTheStackHeld) {
    using T = TypeParam;
    for (const mask_row &mask : mask_rows())
        for (const path kind : forced_paths) {
            const zrengine::test_switches switches{nullptr, true, kind, 0};
            zrengine::set_test_switches(&switches);
            EXPECT_EQ(plan_bytes<T>(mask, 0x00), plan_bytes<T>(mask, 0xa5))
                << zrtest::element_name<T>() << " " << mask.name << ", path " << zrengine::path_name(kind)
                << " forced";
        }
}

}  // namespace
