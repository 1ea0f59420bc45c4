// SPDX-License-Identifier: BSD-3-Clause
// Differential test: the eight entry points against OpenCV's erode/dilate, on edge cases and random cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compare.hpp"
#include "entry_points.hpp"
#include "opencv_morphology.hpp"
#include "test_data.hpp"
#include "typed_tests.hpp"

namespace {

using namespace zrmorphop_opencv;
using zrtest::mask_shape;

struct mask_grid {
    int width = 0, height = 0;
    std::vector<uint8_t> cells;  // cell (p, q) at p + q * width
};

mask_grid full_mask(int w, int h, uint8_t value = 1) { return {w, h, zrtest::filled_mask(w, h, value)}; }

mask_grid single_cell(int w, int h, int p, int q) { return {w, h, zrtest::single_cell_mask(w, h, p, q)}; }

mask_grid shaped(mask_shape shape, int w, int h, zrtest::random_engine &rng) {
    return {w, h, zrtest::make_mask(shape, w, h, rng())};
}

// The outline of the rectangle: for 3 x 3 and larger the anchor cell is off.
mask_grid ring(int w, int h, zrtest::random_engine &rng) { return shaped(mask_shape::frame, w, h, rng); }

// The ellipse inscribed in the w x h grid.
mask_grid ellipse(int w, int h, zrtest::random_engine &rng) { return shaped(mask_shape::disk, w, h, rng); }

mask_grid diagonal(int length, zrtest::random_engine &rng) { return shaped(mask_shape::diagonal, length, length, rng); }

// On-cells of assorted nonzero bytes, at least one: every nonzero byte must count as on.
mask_grid random_grid(zrtest::random_engine &rng, int w, int h, double density) {
    mask_grid m{w, h, zrtest::random_mask(rng, w, h, density)};
    if (!zrtest::selects_any(m.cells)) m.cells[std::uniform_int_distribution<size_t>(0, m.cells.size() - 1)(rng)] = 1;
    return m;
}

// Random images with the values where a fault would show: the type's extremes (for real32 also the
// infinities, the largest finite magnitude that our entry points turn into an infinity, its neighbour
// that they must leave alone, and subnormals). No NaN, whose rule differs from OpenCV's, and no -0,
// since OpenCV's order of equal zeros is its own.
template <typename T> std::vector<T> random_image(zrtest::random_engine &rng, int w, int h) {
    zrtest::value_mix mix;
    mix.special_fraction = 0.08;
    mix.negative_zero = false;
    mix.real_range = 1000;
    return zrtest::random_image<T>(rng, static_cast<size_t>(w) * h, mix);
}

std::string show_mask(const mask_grid &m) {
    std::ostringstream out;
    out << m.width << "x" << m.height << " (cx, cy) = (" << (m.width - 1) / 2 << ", " << (m.height - 1) / 2 << ")";
    if (m.cells.size() <= 32 * 32) {
        for (int q = 0; q < m.height; ++q) {
            out << "\n    ";
            for (int p = 0; p < m.width; ++p) out << (m.cells[p + static_cast<size_t>(q) * m.width] ? '#' : '.');
        }
    }
    return out.str();
}

// Runs both on one case and compares bit for bit; the failure message is a reproduction.
template <typename T>
::testing::AssertionResult matches_opencv(operation op, const std::vector<T> &image, int w, int h, const mask_grid &mask) {
    const size_t count = image.size();
    std::vector<T> ours(count), expected(count);
    // A pixel the call forgets to write keeps a value that OpenCV will rarely produce.
    std::memset(ours.data(), 0xA5, count * sizeof(T));
    zrtest::run_entry_point(op, image.data(), w, h, mask.cells.data(), mask.width, mask.height, ours.data());
    opencv_equivalent(op, image.data(), w, h, mask.cells.data(), mask.width, mask.height, expected.data());

    size_t differing = 0, first = 0;
    for (size_t k = 0; k < count; ++k)
        if (!zrtest::same_value(ours[k], expected[k]) && differing++ == 0) first = k;
    if (differing == 0) return ::testing::AssertionSuccess();
    const size_t i = first % w, j = first / w;
    return ::testing::AssertionFailure()
           << zrtest::entry_point_name<T>(op) << ", image " << w << "x" << h << ", " << differing << " of "
           << count << " pixels differ; first at (" << i << ", " << j << "): ours " << zrtest::describe(ours[first])
           << ", OpenCV " << zrtest::describe(expected[first]) << ", source there " << zrtest::describe(image[first])
           << "\n  mask " << show_mask(mask);
}

template <typename T> class OpenCVDifferential : public ::testing::Test {};
TYPED_TEST_SUITE(OpenCVDifferential, zrtest::gtest_element_types);

template <typename T> uint64_t seed_for_type() {
    return 0x5eed0000u + static_cast<uint64_t>(cv_depth<T>());
}

struct edge_case {
    const char *what;
    int width, height;
    mask_grid mask;
};

// Shapes where OpenCV and a careless engine part ways: an anchor cell that is off, masks larger than
// the image (every pixel sees the border), even extents, single lines and columns.
TYPED_TEST(OpenCVDifferential, EdgeCasesMatchOpenCV) {
    using T = TypeParam;
    zrtest::random_engine rng(seed_for_type<T>());
    const edge_case cases[] = {
        {"1x1 image, 3x3 square", 1, 1, full_mask(3, 3)},
        {"1x1 image, 1x1 mask", 1, 1, full_mask(1, 1)},
        {"1x1 mask of byte 255", 13, 7, full_mask(1, 1, 255)},
        {"2x2 square, even", 9, 8, full_mask(2, 2)},
        {"4x1 line, even", 23, 1, full_mask(4, 1)},
        {"1x6 column, even, on a 1xN image", 1, 29, full_mask(1, 6)},
        {"horizontal line on a 1xN image", 1, 17, full_mask(5, 1)},
        {"vertical line on an Nx1 image", 31, 1, full_mask(1, 5)},
        {"3x3 ring: anchor cell off", 12, 10, ring(3, 3, rng)},
        {"6x4 ring, even", 15, 11, ring(6, 4, rng)},
        {"single on-cell in the first corner", 10, 9, single_cell(7, 5, 0, 0)},
        {"single on-cell in the last corner", 10, 9, single_cell(7, 5, 6, 4)},
        {"single on-cell beyond the image on a large mask", 5, 5, single_cell(61, 61, 60, 60)},
        {"mask larger than the image in both extents", 9, 7, random_grid(rng, 40, 30, 0.3)},
        {"mask wider than the image", 6, 20, full_mask(15, 3)},
        {"mask taller than the image", 20, 6, full_mask(3, 15)},
        {"even mask larger than the image", 3, 4, full_mask(8, 10)},
        {"diagonal line", 25, 19, diagonal(9, rng)},
        {"ellipse with holes elsewhere", 33, 21, ellipse(11, 7, rng)},
        {"random bytes 2..255 as on-cells", 17, 13, random_grid(rng, 5, 6, 0.5)},
    };
    for (const auto &c : cases) {
        const auto image = random_image<T>(rng, c.width, c.height);
        for (const operation op : zrtest::both_operations) EXPECT_TRUE(matches_opencv(op, image, c.width, c.height, c.mask)) << c.what;
    }
}

// One random mask of a random kind; the extents are often even and sometimes exceed the image's.
mask_grid random_case_mask(zrtest::random_engine &rng, int image_w, int image_h) {
    std::uniform_int_distribution<int> percent(0, 99);
    auto extent = [&](int image_extent) {
        const int p = percent(rng);
        if (p < 10) return 1;
        if (p < 70) return std::uniform_int_distribution<int>(2, 9)(rng);
        if (p < 85) return std::uniform_int_distribution<int>(10, 40)(rng);
        if (image_extent > 48) return std::uniform_int_distribution<int>(10, 40)(rng);
        return image_extent + std::uniform_int_distribution<int>(0, 12)(rng);  // larger than the image
    };
    const int w = extent(image_w), h = extent(image_h);
    switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
    case 0: return full_mask(w, h);
    case 1: return ellipse(w, h, rng);
    case 2: return ring(w, h, rng);
    case 3: return single_cell(w, h, std::uniform_int_distribution<int>(0, w - 1)(rng),
                               std::uniform_int_distribution<int>(0, h - 1)(rng));
    case 4: return diagonal(std::min(w, 40), rng);
    case 5: return random_grid(rng, w, h, 0.08);
    default: return random_grid(rng, w, h, std::uniform_real_distribution<double>(0.2, 0.95)(rng));
    }
}

TYPED_TEST(OpenCVDifferential, RandomCasesMatchOpenCV) {
    using T = TypeParam;
    zrtest::random_engine rng(seed_for_type<T>() + 1);
    std::uniform_int_distribution<int> percent(0, 99);
    auto extent = [&] {
        const int p = percent(rng);
        if (p < 12) return 1;
        if (p < 85) return std::uniform_int_distribution<int>(2, 48)(rng);
        return std::uniform_int_distribution<int>(49, 200)(rng);
    };
    int failures = 0;
    for (int index = 0; index < 600 && failures < 5; ++index) {
        const int w = extent(), h = extent();
        const mask_grid mask = random_case_mask(rng, w, h);
        const auto image = random_image<T>(rng, w, h);
        for (const operation op : zrtest::both_operations) {
            const auto result = matches_opencv(op, image, w, h, mask);
            if (!result) ++failures;
            EXPECT_TRUE(result) << "random case " << index;
        }
    }
}

// Images wide or tall enough to be cut into strips, with masks wider than any strip margin is
// likely to be, through each decomposition: rectangles, runs, vertical lines, scattered cells.
TYPED_TEST(OpenCVDifferential, LargeImagesMatchOpenCV) {
    using T = TypeParam;
    zrtest::random_engine rng(seed_for_type<T>() + 2);
    const std::pair<int, int> shapes[] = {{3001, 9}, {1500, 37}, {41, 1300}, {4100, 1}};
    const mask_grid masks[] = {full_mask(63, 63), full_mask(2, 2),      full_mask(3, 3),          ellipse(41, 41, rng),
                               full_mask(101, 1), full_mask(1, 77),     diagonal(31, rng),             ring(70, 5, rng),
                               random_grid(rng, 45, 13, 0.5), random_grid(rng, 200, 3, 0.05), full_mask(300, 2)};
    for (const auto &[w, h] : shapes) {
        const auto image = random_image<T>(rng, w, h);
        for (const auto &mask : masks)
            for (const operation op : zrtest::both_operations) EXPECT_TRUE(matches_opencv(op, image, w, h, mask)) << "large image";
    }
}

}  // namespace
