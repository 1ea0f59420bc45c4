// SPDX-License-Identifier: BSD-3-Clause
// Overlapping calls of the real libraries on images of 2^31 bytes or more, past the platform
// allocator's int length: the first and last rows, the rows around every band seam, a sample of
// other rows (or, on very wide images, spans of columns) against the same pixels computed from a
// crop into a separate array.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "entry_points.hpp"
#include "large_images.hpp"
#include "masks.hpp"
#include "random_engine.hpp"
#include "source_bands.hpp"

namespace {

using zrtest::mask_shape;
using zrtest::operation;

struct large_case {
    const char *what;
    int64_t width, height;
    mask_shape shape;
    int mw, mh;
    int64_t offset;  // dst - src in elements
    void (*check)(const large_case &);
};

struct span {
    int64_t first, end;
};

// The pixels of rows and columns [first, end) of the call's result against the same pixels of a
// call into a separate array on a crop reaching a mask's extent further on every side (or to the
// image's edge), where every pixel of the span sees what it sees in the whole image.
template <class T, operation Op>
std::string compare_block(const large_case &c, const std::vector<uint8_t> &mask, const T *result, span rows,
                          span columns, uint64_t seed) {
    const int64_t r0 = std::max<int64_t>(0, rows.first - c.mh), r1 = std::min(c.height, rows.end + c.mh);
    const int64_t x0 = std::max<int64_t>(0, columns.first - c.mw), x1 = std::min(c.width, columns.end + c.mw);
    const int64_t cw = x1 - x0;
    std::vector<T> crop(size_t(cw * (r1 - r0))), want(crop.size());
    for (int64_t y = r0; y < r1; ++y)
        for (int64_t x = x0; x < x1; ++x) crop[size_t((y - r0) * cw + (x - x0))] = zrtest::position_value<T>(x, y, seed);
    zrtest::run_entry_point<T>(Op, crop.data(), int(cw), int(r1 - r0), mask.data(), c.mw, c.mh, want.data());
    for (int64_t y = rows.first; y < rows.end; ++y)
        for (int64_t x = columns.first; x < columns.end; ++x) {
            const T got = result[y * c.width + x], expected = want[size_t((y - r0) * cw + (x - x0))];
            if (!zrtest::same_value(got, expected)) {
                std::ostringstream out;
                out << "(" << x << ", " << y << "): got " << zrtest::describe(got) << ", want "
                    << zrtest::describe(expected);
                return out.str();
            }
        }
    return {};
}

// The row spans that matter: both edges, both sides of every seam between bands, some others.
std::vector<span> rows_to_check(const large_case &c, int element_size) {
    const zrmorphop::band_layout bands = zrmorphop::plan_bands(c.height, c.width * element_size, c.mh);
    const int64_t edge = std::min<int64_t>(c.height, 2 * c.mh);
    std::vector<span> rows = {{0, edge}, {c.height - edge, c.height}};
    for (int64_t seam = bands.rows; seam < c.height; seam += bands.rows)
        rows.push_back({std::max<int64_t>(0, seam - bands.halo - 2), std::min(c.height, seam + bands.halo + 2)});
    zrtest::random_engine rng(uint64_t(c.height));
    for (int k = 0; k < 32; ++k) {
        const int64_t y = int64_t(rng() % uint64_t(c.height));
        rows.push_back({y, y + 1});
    }
    return rows;
}

// The whole width when a crop of it stays small; else both ends and a few spans between.
std::vector<span> columns_to_check(const large_case &c) {
    constexpr int64_t piece = 4096;
    if (c.width <= 65536) return {{0, c.width}};
    std::vector<span> columns = {{0, piece}, {c.width - piece, c.width}};
    for (int k = 1; k < 7; ++k) columns.push_back({c.width / 7 * k, c.width / 7 * k + piece});
    return columns;
}

template <class T, operation Op>
void check_large(const large_case &c) {
    const uint64_t seed = uint64_t(c.width) ^ uint64_t(c.mh);
    const int64_t count = c.width * c.height;
    const int64_t shift = c.offset < 0 ? -c.offset : c.offset;
    ASSERT_GT(uint64_t(count) * sizeof(T), uint64_t(INT32_MAX));
    std::unique_ptr<T[]> buffer(new (std::nothrow) T[size_t(count + shift)]);
    ASSERT_NE(buffer, nullptr);
    T *src = buffer.get() + (c.offset < 0 ? shift : 0);
    T *dst = buffer.get() + (c.offset < 0 ? 0 : shift);
    for (int64_t y = 0; y < c.height; ++y)
        for (int64_t x = 0; x < c.width; ++x) src[y * c.width + x] = zrtest::position_value<T>(x, y, seed);
    const std::vector<uint8_t> mask = zrtest::make_mask(c.shape, c.mw, c.mh, seed);
    const double image_size[2] = {double(c.width), double(c.height)};
    const double mask_size[2] = {double(c.mw), double(c.mh)};

    zrtest::entry_point<T>(Op)(src, image_size, mask.data(), mask_size, dst);

    for (const span rows : rows_to_check(c, int(sizeof(T))))
        for (const span columns : columns_to_check(c)) {
            const std::string difference = compare_block<T, Op>(c, mask, dst, rows, columns, seed);
            ASSERT_TRUE(difference.empty()) << "rows " << rows.first << " .. " << rows.end - 1 << ": "
                                            << difference;
        }
    // The source elements outside dst keep their values.
    for (int64_t k = 0; k < shift; ++k) {
        const int64_t at = c.offset > 0 ? k : count - shift + k;  // index into src
        const T want = zrtest::position_value<T>(uint64_t(at % c.width), uint64_t(at / c.width), seed);
        ASSERT_TRUE(zrtest::same_bits(src[at], want)) << "source element " << at << " changed";
    }
}

// Each image is just over 2^31 bytes. Bands go down the image in place and when dst starts
// before src, up it when dst starts after src; the tall mask has a halo of 40 rows; the image of
// two 2^30-byte rows is one band whose window comes from the C allocator.
const large_case cases[] = {
    {"dilate uint8 in place", 65536, 32769, mask_shape::random_dense, 5, 7, 0, check_large<uint8_t, operation::dilate>},
    {"erode uint8, dst a line and 3 after src", 65536, 32769, mask_shape::full, 3, 3, 65536 + 3,
     check_large<uint8_t, operation::erode>},
    {"erode real32 in place", 16384, 32769, mask_shape::disk, 4, 4, 0, check_large<float, operation::erode>},
    {"dilate uint16, dst two lines and 1 before src", 32768, 32769, mask_shape::random_sparse, 3, 41,
     -(2 * 32768 + 1), check_large<uint16_t, operation::dilate>},
    {"erode int16 in place, two rows", (int64_t(1) << 29) + 1, 2, mask_shape::diagonal, 3, 3, 0,
     check_large<int16_t, operation::erode>},
};

TEST(LargeOverlap, ImagesPastTheAllocatorLengthAreServed) {
    // The largest case holds its image and a window of the whole image at once.
    constexpr uint64_t needed = uint64_t(5) << 30;
    if (zrtest::available_memory() < needed) GTEST_SKIP() << "needs 5 GiB of available memory";
    for (const large_case &c : cases) {
        SCOPED_TRACE(c.what);
        c.check(c);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

#ifndef ZRMORPHOP_TEST_SANITIZED
// In a child whose address space is capped: the whole-image window of two 2^30-byte rows cannot be
// had from the C allocator, and the call leaves the image as it was.
TEST(LargeOverlap, WindowTheCAllocatorCannotGiveWritesNothing) {
    if (zrtest::available_memory() < (uint64_t(3) << 30)) GTEST_SKIP() << "needs 3 GiB of available memory";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int64_t width = int64_t(1) << 30;
        const size_t bytes = size_t(2 * width);
        std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[bytes]);
        if (image == nullptr) _exit(2);
        for (size_t k = 0; k < bytes; ++k) image[k] = uint8_t(k * 7 + (k >> 20));
        // 256 MiB more address space than the child maps now.
        unsigned long pages = 0;
        if (std::FILE *f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit cap{};
        getrlimit(RLIMIT_AS, &cap);
        cap.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(3);
        const uint8_t mask[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        const double image_size[2] = {double(width), 2}, mask_size[2] = {3, 3};
        erode_uint8_ipp(image.get(), image_size, mask, mask_size, image.get());
        for (size_t k = 0; k < bytes; ++k)
            if (image[k] != uint8_t(k * 7 + (k >> 20))) _exit(4);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no image, 3: no cap, 4: the image changed";
}
#endif

}  // namespace
