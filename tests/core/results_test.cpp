// SPDX-License-Identifier: BSD-3-Clause
// Results of the real libraries against the oracle, over element types, both operations, many
// mask and image shapes, and images wide enough to cross the engine's strips. ctest runs this
// program once per target (ZRENGINE_FORCE_TARGET), once per engine path (ZRENGINE_FORCE_PATH) and
// with narrow strips (ZRENGINE_FORCE_STRIP); the program and the libraries run on one engine, its
// test build, which reads the switches, so the strips the program plans are the library's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/test_switches.hpp"
#include "engine_plans.hpp"
#include "entry_points.hpp"
#include "oracle.hpp"
#include "test_data.hpp"
#include "typed_tests.hpp"

namespace {

using zrtest::mask_shape;
using zrtest::operation;

template <class T>
class Results : public ::testing::Test {
protected:
    // The target the environment forces runs, where the CPU has it.
    void SetUp() override {
        const char *target = zrengine::switches_in_force().target;
        if (target == nullptr) return;
        if (std::strcmp(target, "avx2") == 0 && !__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this CPU has no AVX2";
        ASSERT_STREQ(zrengine::active_target(), target);
    }

    static std::vector<uint8_t> seeded_mask(mask_shape shape, int mw, int mh, uint64_t seed) {
        return zrtest::make_mask(shape, mw, mh, seed ^ 0x9e3779b97f4a7c15ull);
    }

    // One call of each operation on a seeded image and mask, compared with the oracle.
    void check(int w, int h, mask_shape shape, int mw, int mh, uint64_t seed) {
        check_mask(w, h, seeded_mask(shape, mw, mh, seed), zrtest::mask_shape_name(shape), mw, mh, seed);
    }

    void check_mask(int w, int h, const std::vector<uint8_t> &mask, const char *mask_name, int mw, int mh,
                    uint64_t seed) {
        const double nan_fraction = std::is_floating_point_v<T> && seed % 3 == 0 ? 0.003 : 0.0;
        const std::vector<T> src = zrtest::random_image<T>(size_t(w) * size_t(h), seed, 0.05, nan_fraction);
        for (const operation op : zrtest::both_operations) {
            std::vector<T> got(src.size());
            zrtest::run_entry_point(op, src.data(), w, h, mask.data(), mw, mh, got.data());
            const std::vector<T> want = zrtest::entry_point_reference(op, src, w, h, mask, mw, mh);
            const std::string difference = zrtest::first_difference(got, want, w);
            ASSERT_TRUE(difference.empty())
                << zrtest::entry_point_name<T>(op) << " image " << w << " x " << h << ", mask " << mask_name << " "
                << mw << " x " << mh << ", seed " << seed << ": " << difference;
        }
    }
};

TYPED_TEST_SUITE(Results, zrtest::gtest_element_types);

struct extents {
    int w, h;
};

TYPED_TEST(Results, MatchTheReferenceOverMaskAndImageShapes) {
    const extents images[] = {{1, 1}, {1, 17}, {23, 1}, {7, 5}, {13, 11}, {31, 9}, {64, 3}, {3, 64}, {97, 61}};
    // Odd, even, 1 x 1, single rows and columns, and masks larger than most of the images.
    const extents masks[] = {{1, 1}, {2, 2}, {3, 3}, {4, 2}, {2, 5}, {5, 5}, {6, 4},
                             {8, 1}, {1, 8}, {9, 7}, {15, 13}, {40, 3}, {3, 40}};
    uint64_t seed = 1000;
    for (const extents image : images)
        for (const extents mask : masks)
            for (const mask_shape shape : zrtest::all_mask_shapes) {
                this->check(image.w, image.h, shape, mask.w, mask.h, ++seed);
                if (this->HasFatalFailure() || this->IsSkipped()) return;
            }
}

// Tall masks make the engine's strips narrow, and an image wider than a strip crosses a strip
// boundary, where a strip's margins, partial vectors and source offsets must join exactly (the
// strips on either side of a boundary are cut the same way wherever it lies). The widths come from
// the engine's own plans for the image and mask.
TYPED_TEST(Results, WideImagesWithTallMasksCrossStripBoundaries) {
    using T = TypeParam;
    const struct {
        int h, mw, mh;
    } cases[] = {{40, 5, 41}, {50, 9, 45}, {40, 33, 33}, {12, 3, 17}, {70, 64, 64}};
    const mask_shape shapes[] = {mask_shape::full,          mask_shape::vertical_line, mask_shape::diagonal,
                                 mask_shape::anti_diagonal, mask_shape::dotted_line,   mask_shape::band,
                                 mask_shape::disk,          mask_shape::random_sparse};
    uint64_t seed = 5000;
    for (const auto &c : cases) {
        for (const mask_shape shape : shapes) {
            // The 64 x 64 case only with sparse masks: the oracle's work grows with the mask's cells.
            if (c.mw == 64 && shape != mask_shape::random_sparse && shape != mask_shape::diagonal) continue;
            ++seed;
            const std::vector<uint8_t> mask = TestFixture::seeded_mask(shape, c.mw, c.mh, seed);
            // Past a strip boundary, ending part-way into a second strip.
            const int w = zrtest::width_crossing_strips<T>(c.h, mask, c.mw, c.mh, 2, 37);
            ASSERT_GE(zrtest::fewest_strips<T>(w, c.h, mask, c.mw, c.mh), 2)
                << zrtest::mask_shape_name(shape) << " " << c.mw << " x " << c.mh << " on " << w << " x " << c.h;
            this->check_mask(w, c.h, mask, zrtest::mask_shape_name(shape), c.mw, c.mh, seed);
            if (this->HasFatalFailure() || this->IsSkipped()) return;
        }
    }
    // A 700 x 40 image with a 5 x 41 mask, however many strips it makes.
    this->check(700, 40, mask_shape::full, 5, 41, ++seed);
}

// Images too large for the caches: the engine fetches the source rows ahead, past the caches. An
// odd width puts the rows at every alignment.
TYPED_TEST(Results, ImagesLargerThanTheCaches) {
    const int w = 3001;
    const int h = int((size_t(9) << 20) / (size_t(w) * sizeof(TypeParam))) + 3;
    const struct {
        mask_shape shape;
        int mw, mh;
    } cases[] = {{mask_shape::full, 3, 3}, {mask_shape::disk, 7, 7}, {mask_shape::random_sparse, 5, 4}};
    uint64_t seed = 12000;
    for (const auto &c : cases) {
        this->check(w, h, c.shape, c.mw, c.mh, ++seed);
        if (this->HasFatalFailure() || this->IsSkipped()) return;
    }
}

// Masks thousands of cells wide or tall: most on-cells fall outside the image, the doubling levels
// go deep, and the mask's reach dwarfs the strip.
TYPED_TEST(Results, MasksFarLargerThanTheImage) {
    const struct {
        int w, h, mw, mh;
    } cases[] = {{10, 10, 2001, 1}, {10, 10, 1, 501}, {30, 30, 200, 200}, {1, 1, 64, 64}, {3000, 2, 257, 3},
                 {4000, 1, 1, 64},  {6000, 3, 4096, 3}};
    const mask_shape shapes[] = {mask_shape::full, mask_shape::single_cell, mask_shape::random_sparse,
                                 mask_shape::diagonal, mask_shape::dotted_line};
    uint64_t seed = 9000;
    for (const auto &c : cases)
        for (const mask_shape shape : shapes) {
            if (shape == mask_shape::full && int64_t(c.mw) * c.mh > 4096) continue;  // keeps the reference quick
            this->check(c.w, c.h, shape, c.mw, c.mh, ++seed);
            if (this->HasFatalFailure() || this->IsSkipped()) return;
        }
    // Millions of cells, nearly all beyond reach: planned and sized for the part within it.
    for (const mask_shape shape : {mask_shape::single_cell, mask_shape::diagonal, mask_shape::frame})
        for (const bool even : {false, true}) {
            this->check(16, 16, shape, 3001 - even, 2999 - even, ++seed);
            if (this->HasFatalFailure() || this->IsSkipped()) return;
        }
}

// Masks about twice the image's extents: only cells within an image extent of an anchor can
// meet the image, and the anchors of erosion and dilation differ for even extents, so cells just
// within and just beyond that reach, of either anchor, must count exactly as far as they do.
TYPED_TEST(Results, MasksReachingJustPastTheImage) {
    const extents images[] = {{1, 1}, {2, 3}, {5, 4}, {6, 6}};
    uint64_t seed = 7000;
    for (const extents image : images)
        for (int dw = -1; dw <= 2; ++dw)
            for (int dh = -1; dh <= 2; ++dh)
                for (const mask_shape shape : zrtest::all_mask_shapes) {
                    this->check(image.w, image.h, shape, 2 * image.w + dw, 2 * image.h + dh, ++seed);
                    if (this->HasFatalFailure() || this->IsSkipped()) return;
                }
}

// Single cells at every position of masks larger than the image, odd and even: each lies within
// the reach of both anchors, of one of them only, or of neither (then it reads only the border).
TYPED_TEST(Results, SingleCellsWithinAndBeyondReach) {
    const struct {
        int w, h, mw, mh;
    } cases[] = {{3, 2, 9, 6}, {3, 2, 8, 5}, {1, 1, 4, 4}, {4, 1, 12, 3}};
    uint64_t seed = 8000;
    for (const auto &c : cases)
        for (int cell = 0; cell < c.mw * c.mh; ++cell) {
            std::vector<uint8_t> mask(size_t(c.mw) * c.mh, 0);
            mask[size_t(cell)] = 1;
            // A second cell at the centre, so that the mask also meets the image.
            std::vector<uint8_t> with_centre = mask;
            with_centre[size_t(c.mh / 2) * c.mw + c.mw / 2] = 1;
            this->check_mask(c.w, c.h, mask, "single cell", c.mw, c.mh, ++seed);
            this->check_mask(c.w, c.h, with_centre, "cell and centre", c.mw, c.mh, ++seed);
            if (this->HasFatalFailure() || this->IsSkipped()) return;
        }
}

}  // namespace
