// The engine run on bands of output rows, with anchors placed anywhere, on the wider types and
// with every border mode: every band reads the real source rows around it, so
// the image computed band by band (each with its own work buffer, in any order) equals the
// image computed at once, bit for bit, on every target and path.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/engine.hpp"
#include "engine/engine_table.hpp"

namespace {

using zripp::operation;
using zripp::path;

// Checks the engine's output bit for bit, either against its own run over the whole image or
// against plain loops over the mask cells. Each case asks for the buffer sizes, prepares a plan
// into the spec buffer, reads it back and runs it over a range of rows; the spec and a work buffer
// are needed again at every run. Most tests first set process-wide switches that name a target and
// a path, so that each combination is exercised, and reset them with a null pointer at the end.
// The random values come from generators with fixed seeds.
struct prepared {
    // Kept beside p because run_plan takes both: the plan read back and the buffer it was read
    // from.
    std::vector<unsigned char> spec;
    // Scratch memory for prepare_plan and later for run_plan; its size is also the size a band's
    // own work buffer needs.
    std::vector<uint8_t> work;
    zripp::plan p;
};

// The order is fixed: the sizes must be known before the buffers exist, and read_plan needs a spec
// that prepare_plan has filled. The checks are EXPECTs because gtest's ASSERT cannot be used in a
// function that returns a value.
template <class E>
prepared prepare(zripp_size roi, const std::vector<uint8_t> &mask, zripp_size mask_size) {
    prepared out;
    int64_t spec_bytes = 0, work_bytes = 0;
    EXPECT_TRUE(zripp::plan_buffer_sizes(zripp::element_traits<E>::id, roi, mask_size, &spec_bytes, &work_bytes));
    out.spec.resize(size_t(spec_bytes));
    out.work.resize(size_t(work_bytes));
    zripp::prepare_plan(zripp::element_traits<E>::id, roi, mask.data(), mask_size, out.spec.data(), out.work.data());
    EXPECT_TRUE(zripp::read_plan(out.spec.data(), zripp::element_traits<E>::id, &out.p));
    return out;
}

// Values are random bit patterns rather than random numbers, so for floating types infinities,
// denormals and -0 can turn up as well.
template <class E>
std::vector<E> random_image(size_t count, std::mt19937 &rng) {
    std::vector<E> image(count);
    for (E &v : image) {
        // The generator yields 32 bits at a time, so two draws are joined to fill the 8-byte
        // types; narrower ones take only the first bytes.
        const uint64_t bits = uint64_t(rng()) << 32 | rng();
        std::memcpy(&v, &bits, sizeof v);
        if constexpr (std::is_floating_point_v<E>)
            if (v != v) v = E(bits % 1000);  // NaN payloads are the engine's to choose
    }
    return image;
}

// Bands split at random rows, of one to several rows each, including bands of one row.
std::vector<int> band_edges(int height, std::mt19937 &rng) {
    // Each step adds 1 to 9 rows, so the edges rise strictly and the loop ends. The last one is
    // cut to the height: from row 30 of 33, a step of 9 gives 33, not 39. Neighbouring edges bound
    // one band, the upper one excluded.
    std::vector<int> edges{0};
    while (edges.back() < height) edges.push_back(std::min(height, edges.back() + 1 + int(rng() % 9)));
    return edges;
}

// The cells lie row by row, size.width to a row, and a nonzero byte is on. The name serves only
// the failure messages.
struct mask_case {
    const char *name;
    zripp_size size;
    std::vector<uint8_t> cells;
};

std::vector<mask_case> masks() {
    std::vector<mask_case> all = {
        {"square 3", {3, 3}, std::vector<uint8_t>(9, 1)},
        {"square 9", {9, 9}, std::vector<uint8_t>(81, 1)},
        {"band 6 x 20", {6, 20}, std::vector<uint8_t>(120, 1)},
        {"cross", {3, 3}, {0, 1, 0, 1, 1, 1, 0, 1, 0}},
        {"even 4 x 2", {4, 2}, {1, 1, 0, 1, 1, 0, 1, 1}},
        {"diagonal 7", {7, 7}, std::vector<uint8_t>(49, 0)},
    };
    // Index 5 is the diagonal in the list above, so a mask inserted before it would move this loop
    // to the wrong entry. The cells set are 0, 8, 16 and so on to 48.
    for (int k = 0; k < 7; ++k) all[5].cells[size_t(k) * 7 + k] = 1;
    mask_case disk{"disk 7", {15, 15}, std::vector<uint8_t>(225, 0)};
    // The offsets run from the centre cell (7, 7) of the 15 x 15 square. A cell is on within
    // radius 7: (7, 0) gives 49 and is in, (5, 5) gives 50 and is out.
    for (int y = -7; y <= 7; ++y)
        for (int x = -7; x <= 7; ++x) disk.cells[size_t(y + 7) * 15 + x + 7] = x * x + y * y <= 49;
    all.push_back(disk);
    return all;
}

// The whole image is computed once per operation, then each band alone into an image of its own,
// so a wrong row can be laid to one band. A failed ASSERT leaves only this function; the caller
// has to ask for it.
template <class E>
void check_bands(const mask_case &m, zripp_size roi, std::mt19937 &rng) {
    const std::vector<E> src = random_image<E>(size_t(roi.width) * roi.height, rng);
    // Steps are in bytes from one row to the next, and rows follow each other without padding.
    const int64_t step = int64_t(roi.width) * int64_t(sizeof(E));
    E border;
    const std::vector<E> one = random_image<E>(1, rng);
    border = one[0];
    for (const operation op : {operation::erode, operation::dilate}) {
        prepared whole = prepare<E>(roi, m.cells, m.size);
        std::vector<E> expected(src.size());
        zripp::run_plan(op, whole.p, whole.spec.data(), src.data(), step, expected.data(), step, roi, 0, roi.height, &border,
                        whole.work.data());
        const std::vector<int> edges = band_edges(roi.height, rng);
        // Each band on a fresh work buffer, into an image of a fill value that rows outside the
        // band must keep.
        const std::vector<E> fill = random_image<E>(1, rng);
        // Bands run from the bottom up, so none can count on the rows above it having been
        // computed first.
        for (size_t b = edges.size() - 1; b > 0; --b) {
            // The buffer starts as 0xa5 bytes instead of zeros, so a band that read scratch data
            // it had not written itself would most likely differ from the whole image.
            std::vector<uint8_t> work(whole.work.size(), 0xa5);
            std::vector<E> banded(src.size(), fill[0]);
            // The source and destination pointers still mean row 0 of the full image; only the row
            // range tells the band. That is what lets the engine read real source rows above and
            // below it.
            zripp::run_plan(op, whole.p, whole.spec.data(), src.data(), step, banded.data(), step, roi, edges[b - 1],
                            edges[b], &border, work.data());
            for (int y = 0; y < roi.height; ++y) {
                const bool inside = y >= edges[b - 1] && y < edges[b];
                // Outside the band there is no expected row, and the null pointer is never
                // followed: the comparison below then takes the fill value.
                const E *want = inside ? expected.data() + size_t(y) * roi.width : nullptr;
                for (int x = 0; x < roi.width; ++x) {
                    const E got = banded[size_t(y) * roi.width + x];
                    // Compared as bytes, so -0 against +0 is a difference and a NaN equals itself.
                    ASSERT_EQ(std::memcmp(&got, inside ? want + x : &fill[0], sizeof(E)), 0)
                        << m.name << ", " << (op == operation::dilate ? "dilate" : "erode") << ", image " << roi.width
                        << " x " << roi.height << ", band " << edges[b - 1] << ".." << edges[b] << ", row " << y
                        << (inside ? " differs from the whole image's" : " outside the band was written") << ", path "
                        << zripp::path_name(whole.p.kind) << ", target " << zripp::active_target();
                }
            }
        }
    }
}

TEST(EngineBands, BandsEqualTheWholeImageOnEveryTargetAndPath) {
    const zripp::engine *targets[3];
    const int target_count = zripp::usable_engines(targets, 3);
    std::mt19937 rng(2024);
    for (int t = 0; t < target_count; ++t)
        for (const bool narrow : {false, true})
            for (const path kind : {path::runs, path::separable, path::line, path::columns, path::direct}) {
                // Set before any plan is prepared, so that preparing and running both happen under
                // the same switches.
                const zripp::test_switches switches{targets[t]->name, true, kind, narrow ? 40 : 0};
                zripp::set_test_switches(&switches);
                // Some images are smaller than some masks: 5 x 17 is narrower than the 9-wide
                // square, and 130 x 8 has fewer rows than the 20-row band, so windows can overhang
                // both sides at once.
                for (const mask_case &m : masks())
                    for (const zripp_size roi : {zripp_size{70, 33}, zripp_size{5, 17}, zripp_size{130, 8}}) {
                        check_bands<uint8_t>(m, roi, rng);
                        check_bands<int16_t>(m, roi, rng);
                        check_bands<uint16_t>(m, roi, rng);
                        check_bands<float>(m, roi, rng);
                        check_bands<int32_t>(m, roi, rng);
                        check_bands<int64_t>(m, roi, rng);
                        check_bands<double>(m, roi, rng);
                        // An ASSERT inside check_bands returns only from there, so the loops stop
                        // here. The switches are reset first, or they would stay in force for the
                        // tests that follow.
                        if (HasFatalFailure()) {
                            zripp::set_test_switches(nullptr);
                            return;
                        }
                    }
            }
    zripp::set_test_switches(nullptr);
}

// Output (x, y) is the operation over the on-cells (p, q) of src(x + p - a.col, y + q - a.row),
// positions outside the image reading as the border.
template <class E>
std::vector<E> placed_reference(operation op, const std::vector<E> &src, zripp_size roi, const mask_case &m,
                                zripp::cell_at a, E border) {
    std::vector<E> out(src.size());
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            // Starts from the value that cannot win, the lowest for a maximum and the highest for
            // a minimum, so the first selected cell replaces it or equals it.
            E acc = op == operation::dilate ? zripp::lowest_value<E>() : zripp::highest_value<E>();
            for (int q = 0; q < m.size.height; ++q)
                for (int p = 0; p < m.size.width; ++p) {
                    if (!m.cells[size_t(q) * m.size.width + p]) continue;
                    // With a.col = -3 and a mask 3 wide, pixel x reads columns x + 3 to x + 5, all
                    // to its right; with a.col = 7 it reads x - 7 to x - 5, all to its left.
                    const int sx = x + p - a.col, sy = y + q - a.row;
                    const bool inside = sx >= 0 && sx < roi.width && sy >= 0 && sy < roi.height;
                    const E v = inside ? src[size_t(sy) * roi.width + sx] : border;
                    acc = op == operation::dilate ? (v > acc ? v : acc) : (v < acc ? v : acc);
                }
            out[size_t(y) * roi.width + x] = acc;
        }
    return out;
}

// Anchors inside the mask, at its corners, and beyond it (the mask then reaches only one side).
TEST(EngineAnchors, PlaceTheMaskWhereverTheyAre) {
    std::mt19937 rng(77);
    const zripp_size roi{23, 11};
    // For a 3 x 3 mask the five anchors are (0, 0), (2, 2), (-3, 2), (7, -1) and (1, 2), as column
    // and row. No switches are set in this test, so the path is the library's choice and is named
    // on failure.
    for (const mask_case &m : masks())
        for (const zripp::cell_at a : {zripp::cell_at{0, 0}, zripp::cell_at{m.size.width - 1, m.size.height - 1},
                                       zripp::cell_at{-3, 2}, zripp::cell_at{m.size.width + 4, -1},
                                       zripp::cell_at{m.size.width / 3, m.size.height - 1}}) {
            const std::vector<int16_t> src = random_image<int16_t>(size_t(roi.width) * roi.height, rng);
            // A random border takes part in the maximum or minimum like a pixel, so a position
            // wrongly taken as inside or outside the image can change the result.
            const int16_t border = int16_t(rng());
            // Both operations get the same anchor here, unlike the default anchors, which hold one
            // for each.
            const zripp::anchors at{a, a};
            int64_t spec_bytes = 0, work_bytes = 0;
            // The anchors go into the size request as well as into prepare_plan, and both calls
            // must be given the same ones for the buffers to fit the plan.
            ASSERT_TRUE(zripp::plan_buffer_sizes(zripp::element_type::s16, roi, m.size, at, &spec_bytes, &work_bytes));
            std::vector<unsigned char> spec(static_cast<size_t>(spec_bytes));
            std::vector<uint8_t> work(static_cast<size_t>(work_bytes));
            zripp::prepare_plan(zripp::element_type::s16, roi, m.cells.data(), m.size, at, spec.data(), work.data());
            zripp::plan p;
            ASSERT_TRUE(zripp::read_plan(spec.data(), zripp::element_type::s16, &p));
            for (const operation op : {operation::erode, operation::dilate}) {
                std::vector<int16_t> got(src.size());
                // The step is the width times 2 because an int16 takes two bytes.
                zripp::run_plan(op, p, spec.data(), src.data(), roi.width * 2, got.data(), roi.width * 2, roi, 0,
                                roi.height, &border, work.data());
                ASSERT_EQ(got, placed_reference(op, src, roi, m, a, border))
                    << m.name << " anchored at (" << a.col << ", " << a.row << "), "
                    << (op == operation::dilate ? "dilate" : "erode") << ", path " << zripp::path_name(p.kind);
            }
        }
}

// The wider types against the placed reference on every target: 64-bit values that differ only
// in their low halves (on both sides of the halves' sign bits), the extremes, and for real64
// infinities, -0 below +0, and NaN of either sign winning wherever it is in view.
template <class E>
std::vector<E> wide_values(std::mt19937 &rng, size_t count) {
    std::vector<E> specials;
    if constexpr (sizeof(E) == 8 && !std::is_floating_point_v<E>) {
        // 0x7fffffff and 0x80000000 share a high half of 0 and differ in the low one. A comparison
        // by 32-bit halves that treated the low half as signed would order them the wrong way
        // round.
        specials = {E(0), E(-1), INT64_MIN, INT64_MAX, E(0x7fffffff), E(0x80000000ll), E(0xffffffffll), E(0x100000000ll),
                    E(-0x80000000ll), E(-0x100000000ll), E(0x123456780000000ll), E(0x1234567880000000ll)};
    } else if constexpr (std::is_floating_point_v<E>) {
        const E inf = std::numeric_limits<E>::infinity();
        // NaN is left out of this list, so that callers can choose whether an image holds any.
        specials = {E(0), -E(0), inf, -inf, E(1e300), E(-1e300), std::numeric_limits<E>::denorm_min(), E(0.5)};
    } else {
        // Next to the 32-bit extremes stand the 16-bit limits, 32767 and -32768.
        specials = {E(0), E(-1), INT32_MIN, INT32_MAX, E(0x7fff), E(-0x8000)};
    }
    std::vector<E> values(count);
    // About one value in four is a special, which makes windows with several of them common. The
    // others reach about 4.2e12, so they use both halves of a 64-bit integer and are exact in a
    // double; for int32 the cast keeps the low 32 bits.
    for (E &v : values) v = rng() % 4 == 0 ? specials[rng() % specials.size()] : E(int64_t(rng()) * 977 - 1000000);
    return values;
}

// The sign and payload of a NaN are not compared. All else is compared as bytes, which keeps -0
// and +0 apart where == would not.
template <class E>
bool same_bits_or_both_nan(E a, E b) {
    if constexpr (std::is_floating_point_v<E>)
        if (a != a && b != b) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The operation over a window with the engine's order: -0 below +0, NaN winning.
template <class E>
E combine(operation op, E acc, E v) {
    if constexpr (std::is_floating_point_v<E>) {
        // A NaN once taken stays, and the next line lets one in whatever the accumulator holds, so
        // the result does not depend on the order of the cells.
        if (acc != acc) return acc;
        if (v != v) return v;
        // Equal values matter only for the zeros, which < and > cannot tell apart. With acc = -0
        // and v = +0, a dilation takes v and an erosion keeps acc; for other equal values either
        // choice is the same.
        if (acc == v) return op == operation::dilate ? (std::signbit(acc) ? v : acc) : (std::signbit(acc) ? acc : v);
    }
    return op == operation::dilate ? (v > acc ? v : acc) : (v < acc ? v : acc);
}

// Compares one plan's output with a loop over every cell of the mask, written here apart from the
// engine. The image is random with many specials, and the same plan serves both operations.
template <class E>
void check_wide(const mask_case &m, zripp_size roi, bool with_nan, std::mt19937 &rng) {
    std::vector<E> src = wide_values<E>(rng, size_t(roi.width) * roi.height);
    if constexpr (std::is_floating_point_v<E>)
        if (with_nan)
            for (int k = 0; k < 3; ++k) src[rng() % src.size()] = (k % 2 ? -1 : 1) * std::numeric_limits<E>::quiet_NaN();
    const E border = wide_values<E>(rng, 1)[0];
    prepared plan = prepare<E>(roi, m.cells, m.size);
    for (const operation op : {operation::erode, operation::dilate}) {
        // prepare() was given no anchors, so the reference has to use the default ones. They are
        // separate for the two operations, which matters for the mask with even extents.
        const zripp::anchors at = zripp::default_anchors(m.size);
        const zripp::cell_at anchor = op == operation::dilate ? at.dilate : at.erode;
        std::vector<E> got(src.size());
        const int64_t step = int64_t(roi.width) * int64_t(sizeof(E));
        zripp::run_plan(op, plan.p, plan.spec.data(), src.data(), step, got.data(), step, roi, 0, roi.height, &border,
                        plan.work.data());
        for (int y = 0; y < roi.height; ++y)
            for (int x = 0; x < roi.width; ++x) {
                // As in placed_reference, but folded through combine, since plain < and > would
                // lose a NaN and mix up the zeros.
                E want = op == operation::dilate ? zripp::lowest_value<E>() : zripp::highest_value<E>();
                for (int q = 0; q < m.size.height; ++q)
                    for (int p = 0; p < m.size.width; ++p) {
                        if (!m.cells[size_t(q) * m.size.width + p]) continue;
                        const int sx = x + p - anchor.col, sy = y + q - anchor.row;
                        const bool inside = sx >= 0 && sx < roi.width && sy >= 0 && sy < roi.height;
                        want = combine(op, want, inside ? src[size_t(sy) * roi.width + sx] : border);
                    }
                ASSERT_TRUE(same_bits_or_both_nan(got[size_t(y) * roi.width + x], want))
                    << m.name << ", " << sizeof(E) << "-byte " << (std::is_floating_point_v<E> ? "real" : "integer")
                    << ", " << (op == operation::dilate ? "dilate" : "erode") << ", pixel (" << x << ", " << y
                    << "), path " << zripp::path_name(plan.p.kind) << ", target " << zripp::active_target();
            }
    }
}

TEST(EngineWideTypes, MatchTheReferenceOnEveryTargetAndPath) {
    const zripp::engine *targets[3];
    const int target_count = zripp::usable_engines(targets, 3);
    std::mt19937 rng(64);
    for (int t = 0; t < target_count; ++t)
        for (const path kind : {path::runs, path::separable, path::line, path::columns, path::direct}) {
            // The third member is always true and the last is 24 in this test, where the band test
            // uses 40 or 0 and the border test 16.
            const zripp::test_switches switches{targets[t]->name, true, kind, 24};
            zripp::set_test_switches(&switches);
            for (const mask_case &m : masks())
                for (const zripp_size roi : {zripp_size{41, 13}, zripp_size{3, 5}}) {
                    check_wide<int32_t>(m, roi, false, rng);
                    check_wide<int64_t>(m, roi, false, rng);
                    check_wide<double>(m, roi, false, rng);
                    // real64 runs a second time with NaN pixels, apart from the first run, so that
                    // a failure without NaN is not hidden by one.
                    check_wide<double>(m, roi, true, rng);
                    // check_wide can only leave itself on a failure, so it is caught here and the
                    // switches are reset before the test ends.
                    if (HasFatalFailure()) {
                        zripp::set_test_switches(nullptr);
                        return;
                    }
                }
        }
    zripp::set_test_switches(nullptr);
}

// Border modes, unfolded step by step (not by the library's periodic formula).
int64_t unfold(zripp::border_mode mode, int64_t i, int64_t n) {
    using zripp::border_mode;
    // Clamps to the ends in one step: with n = 4, -3 gives 0 and 6 gives 3.
    if (mode == border_mode::nearest) return i < 0 ? 0 : i >= n ? n - 1 : i;
    // One pixel has no neighbour to mirror to: the rule below would turn 1 into -1 and back for
    // ever, so this case has to leave before the loop.
    if (mode == border_mode::mirror && n == 1) return 0;
    // One fold may land outside on the other side, so it repeats. For reflect with n = 3, -8
    // becomes 7, then -2, then 1.
    while (i < 0 || i >= n) {
        // Moves by whole periods: with n = 4, -1 becomes 3 and 9 becomes 5, then 1.
        if (mode == border_mode::wrap) i += i < 0 ? n : -n;
        // The edge pixel is repeated: with n = 4, -1 reads 0 and 4 reads 3.
        if (mode == border_mode::reflect) i = i < 0 ? -i - 1 : i >= n ? 2 * n - 1 - i : i;
        // The edge pixel is the axis and is not repeated: with n = 4, -1 reads 1 and 4 reads 2.
        if (mode == border_mode::mirror) i = i < 0 ? -i : i >= n ? 2 * n - 2 - i : i;
    }
    return i;
}

// Every mode on every target and path, masks larger than the image among them
// (their cells read pixels folded several times), bands of rows included.
TEST(EngineBorderModes, ReadFoldedPixelsOnEveryTargetAndPath) {
    using zripp::border_mode;
    const zripp::engine *targets[3];
    const int target_count = zripp::usable_engines(targets, 3);
    std::mt19937 rng(5);
    std::vector<mask_case> cases = masks();
    cases.push_back({"wide 13 x 2", {13, 2}, std::vector<uint8_t>(26, 1)});
    // Switches off one cell of the first row, leaving runs of 3 and 9 cells above a full row of
    // 13, so the mask is no longer a rectangle.
    cases.back().cells[3] = 0;
    for (int t = 0; t < target_count; ++t)
        for (const path kind : {path::runs, path::separable, path::line, path::columns, path::direct}) {
            const zripp::test_switches switches{targets[t]->name, true, kind, 16};
            zripp::set_test_switches(&switches);
            for (const border_mode mode : {border_mode::nearest, border_mode::reflect, border_mode::mirror, border_mode::wrap})
                for (const mask_case &m : cases)
                    for (const zripp_size roi : {zripp_size{1, 1}, zripp_size{2, 3}, zripp_size{5, 4}, zripp_size{37, 11}}) {
                        const std::vector<uint16_t> src = random_image<uint16_t>(size_t(roi.width) * roi.height, rng);
                        const zripp::anchors at = zripp::default_anchors(m.size);
                        int64_t spec_bytes = 0, work_bytes = 0;
                        // The border mode is part of the plan: it goes into the size request and
                        // into prepare_plan, not into run_plan.
                        ASSERT_TRUE(zripp::plan_buffer_sizes(zripp::element_type::u16, roi, m.size, at, mode, &spec_bytes,
                                                             &work_bytes));
                        std::vector<unsigned char> spec(static_cast<size_t>(spec_bytes));
                        std::vector<uint8_t> work(static_cast<size_t>(work_bytes));
                        zripp::prepare_plan(zripp::element_type::u16, roi, m.cells.data(), m.size, at, mode, spec.data(),
                                            work.data());
                        zripp::plan p;
                        ASSERT_TRUE(zripp::read_plan(spec.data(), zripp::element_type::u16, &p));
                        const uint16_t border = 12345;  // never read under these modes
                        for (const operation op : {operation::erode, operation::dilate}) {
                            const zripp::cell_at a = op == operation::dilate ? at.dilate : at.erode;
                            std::vector<uint16_t> got(src.size());
                            // For an image of one row the split is 0, so the first band is empty
                            // and the second is the whole image; 11 rows split into 0 to 5 and 5
                            // to 11.
                            const int split = roi.height / 2;
                            // Both bands, and then both operations, use the same work buffer as
                            // the previous run left it, so a run may not expect it cleared.
                            for (const auto &band : {std::pair<int, int>{0, split}, std::pair<int, int>{split, roi.height}})
                                zripp::run_plan(op, p, spec.data(), src.data(), roi.width * 2, got.data(), roi.width * 2,
                                                roi, band.first, band.second, &border, work.data());
                            for (int y = 0; y < roi.height; ++y)
                                for (int x = 0; x < roi.width; ++x) {
                                    uint16_t want = op == operation::dilate ? 0 : 65535;
                                    for (int q = 0; q < m.size.height; ++q)
                                        for (int c = 0; c < m.size.width; ++c) {
                                            if (!m.cells[size_t(q) * m.size.width + c]) continue;
                                            // Folded positions are always inside the image, so the
                                            // reference needs no test for the border and never
                                            // uses its value.
                                            const int64_t sx = unfold(mode, x + c - a.col, roi.width);
                                            const int64_t sy = unfold(mode, y + q - a.row, roi.height);
                                            const uint16_t v = src[size_t(sy) * roi.width + size_t(sx)];
                                            // Starting from 0 or 65535, the ends of the uint16
                                            // range, plain max and min are enough: integers have
                                            // neither NaN nor signed zeros.
                                            want = op == operation::dilate ? std::max(want, v) : std::min(want, v);
                                        }
                                    ASSERT_EQ(got[size_t(y) * roi.width + x], want)
                                        << m.name << ", mode " << int(mode) << ", image " << roi.width << " x "
                                        << roi.height << ", " << (op == operation::dilate ? "dilate" : "erode")
                                        << ", pixel (" << x << ", " << y << "), path " << zripp::path_name(p.kind)
                                        << ", target " << zripp::active_target();
                                }
                        }
                    }
        }
    zripp::set_test_switches(nullptr);
}

}  // namespace
