// SPDX-License-Identifier: BSD-3-Clause
// The paths on sources larger than the caches, where they fetch rows ahead and the small-mask
// paths store their results past the caches: bands of rows at the top, the middle and the bottom
// of images of over 32 MiB, rows misaligned against the vectors, on every target and forced path,
// against the oracle; the rows around each band and the padding after each row stay untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compare.hpp"
#include "engine/engine.hpp"
#include "engine/targets/targets.hpp"
#include "engine/test_switches.hpp"
#include "elements.hpp"
#include "oracle.hpp"
#include "test_data.hpp"

namespace {

using zrengine::path;
using zrtest::operation;

// A mask and the name that failure messages print for it; `cells` holds its w * h cells row by
// row, nonzero where the mask is on.
struct mask_case {
    const char *name;
    int w, h;
    std::vector<uint8_t> cells;
};

// None of these is taller than 5 rows, which the fixed `reach` of the test below relies on; the 2
// x 2 square has no middle cell, so its anchor cannot lie centred.
std::vector<mask_case> small_masks() {
    return {{"cross", 3, 3, {0, 1, 0, 1, 1, 1, 0, 1, 0}},
            {"disk 2", 5, 5, {0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0}},
            {"square 2", 2, 2, {1, 1, 1, 1}},
            {"square 3", 3, 3, std::vector<uint8_t>(9, 1)}};
}

// One element type: an image of over 32 MiB whose rows outside the bands' reach are zeros.
template <class T>
void bands_match_the_oracle() {
    // Both lines are longer than the 1029 pixels of a row, by different amounts, so a mix-up of
    // the source's and the destination's strides shows as wrong pixels, and the destination keeps
    // 2 padding elements per row to check.
    const int w = 1029, src_line = w + 5, dst_line = w + 2, band = 5;
    // Rounded down and then one row more, so that the source passes 33 MiB for each type: for
    // uint8_t 34603008 / 1034 gives 33465, hence 33466 rows, and for float 8367.
    const int h = int((int64_t(33) << 20) / (int64_t(src_line) * int64_t(sizeof(T)))) + 1;
    // For uint8_t the bands start at rows 0, 16734 and 33461; the last one ends exactly at the
    // image's last row.
    const int starts[3] = {0, h / 2 + 1, h - band};
    std::vector<T> src(size_t(src_line) * size_t(h)), dst(size_t(dst_line) * size_t(h));
    zrtest::random_engine rng(4242);
    zrtest::value_mix mix;
    mix.nan_fraction = std::is_floating_point_v<T> ? 0.01 : 0.0;
    // The rows each band reads (and a few more), with values; the oracle gets these rows alone.
    const int reach = 8;
    // Rows [first, end) around a band, cut to the image: 0 to 13 for the top band, 16726 to 16747
    // for the middle one of uint8_t. With masks of at most 5 rows, a band row reads at most 4 rows
    // away, so the cut at a window's edge cannot alter the band's results.
    auto window_of = [&](int start, int *first, int *end) {
        *first = start - reach > 0 ? start - reach : 0;
        *end = start + band + reach < h ? start + band + reach : h;
    };
    for (const int start : starts) {
        int first, end;
        window_of(start, &first, &end);
        const std::vector<T> values = zrtest::random_image<T>(rng, size_t(end - first) * size_t(src_line), mix);
        std::memcpy(&src[size_t(first) * size_t(src_line)], values.data(), values.size() * sizeof(T));
    }
    // A bit pattern rather than a value, compared by bits below, so one fill serves integers and
    // floats alike.
    T untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    constexpr zrengine::element_type element = zrengine::element_traits<T>::id;
    const zrengine::target_kernels *targets[8];
    const int target_count = zrengine::usable_targets(targets, 8);
    for (int t = 0; t < target_count; ++t)
        for (const path kind : zrengine::all_paths)
            for (const int strip_limit : {0, 200})
                for (const mask_case &m : small_masks()) {
                    // Set before the plan is sized and prepared, since the plan has to be made
                    // under the forced target, path and strip limit.
                    const zrengine::test_switches switches{targets[t]->name, true, kind, strip_limit};
                    zrengine::set_test_switches(&switches);
                    int64_t spec_bytes = 0, work_bytes = 0;
                    ASSERT_TRUE(zrengine::plan_buffer_sizes(element, {w, h}, {m.w, m.h}, &spec_bytes, &work_bytes));
                    std::vector<unsigned char> spec(static_cast<size_t>(spec_bytes));
                    std::vector<uint8_t> work(static_cast<size_t>(work_bytes));
                    zrengine::prepare_plan(element, {w, h}, m.cells.data(), {m.w, m.h}, spec.data(), work.data());
                    zrengine::plan p{};
                    ASSERT_TRUE(zrengine::read_plan(spec.data(), element, &p));
                    for (const operation op : zrtest::both_operations) {
                        // The identity of the operation, so pixels outside the image never change
                        // a result.
                        const T border = op == operation::dilate ? zrtest::extremes<T>::lowest : zrtest::extremes<T>::highest;
                        for (const int start : starts) {
                            int first, end;
                            window_of(start, &first, &end);
                            // All runs share `dst`; without this refill, a row that a run failed
                            // to write could pass on the results of an earlier one.
                            std::fill(dst.begin() + ptrdiff_t(first) * dst_line, dst.begin() + ptrdiff_t(end) * dst_line,
                                      untouched);
                            // The engine takes the whole images, strides in bytes and absolute row
                            // numbers, while the oracle below takes its stride in elements and
                            // starts at row `first`.
                            zrengine::run_plan(op, p, spec.data(), src.data(), int64_t(src_line) * int64_t(sizeof(T)),
                                               dst.data(), int64_t(dst_line) * int64_t(sizeof(T)), {w, h}, start,
                                               start + band, &border, work.data());
                            const std::vector<T> want =
                                zrtest::platform_reference(op, &src[size_t(first) * size_t(src_line)], src_line, w,
                                                           end - first, m.cells.data(), m.w, m.h, border);
                            for (int y = first; y < end; ++y)
                                for (int x = 0; x < dst_line; ++x) {
                                    const T got = dst[size_t(y) * size_t(dst_line) + size_t(x)];
                                    // The window's rows beside the band and the padding past
                                    // column w must both keep the fill.
                                    const bool written = y >= start && y < start + band && x < w;
                                    // `want` is packed at w elements per row and begins at row
                                    // `first`, unlike `dst`.
                                    const bool ok = written ? zrtest::same_value(got, want[size_t(y - first) * size_t(w) + size_t(x)])
                                                            : zrtest::same_bits(got, untouched);
                                    ASSERT_TRUE(ok) << zrtest::element_name<T>() << " " << zrtest::operation_name(op)
                                                    << ", mask " << m.name << ", target " << targets[t]->name << ", path "
                                                    << zrengine::path_name(p.kind) << ", strips of " << p.strip_width
                                                    << ", band from row " << start << ": (" << x << ", " << y << ") is "
                                                    << zrtest::describe(got) << (written ? ", want " : ", was not to be written");
                                }
                        }
                    }
                }
    zrengine::set_test_switches(nullptr);
}

TEST(EngineLargeImages, BandsMatchTheOracleOnEveryTargetAndPath) {
    // A failed assertion returns from the helper only, so the remaining element types still run.
    bands_match_the_oracle<uint8_t>();
    bands_match_the_oracle<uint16_t>();
    bands_match_the_oracle<float>();
}

}  // namespace
