// SPDX-License-Identifier: BSD-3-Clause
// The banded path of overlapping calls on small images cut into bands of a few rows: in place and
// with dst before or after src in one buffer, against the entry points into separate arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "entry_points.hpp"
#include "source_bands.hpp"
#include "test_data.hpp"
#include "typed_tests.hpp"

namespace {

using zrtest::mask_shape;

struct mask_case {
    mask_shape shape;
    int mw, mh;
};

// Tall, even, asymmetric and off-centre masks, whose reach above and below a row differs.
const mask_case masks[] = {
    {mask_shape::full, 5, 5},          {mask_shape::random_dense, 3, 7}, {mask_shape::full, 4, 2},
    {mask_shape::vertical_line, 1, 12}, {mask_shape::disk, 6, 6},        {mask_shape::single_cell, 4, 7},
    {mask_shape::horizontal_line, 9, 1},
};

struct extent {
    int width, height;
};

const extent images[] = {{37, 29}, {16, 5}, {9, 1}};

// dst - src in elements of a w x h image; 0 is in place.
std::vector<long> placements(int w, int h) {
    const long wl = w, count = long(w) * h;
    return {0, 1, wl, 3 * wl + 2, count - 1, -1, -(wl + 5), -(count - 1)};
}

// Bands of one row up to the whole image, some not dividing the height, some with a wider halo
// than the mask needs; and the layout the entry points would take.
std::vector<zrmorphop::band_layout> layouts(const extent &image, const mask_case &m, int element_size) {
    const int64_t halo = std::min<int64_t>(m.mh - 1, image.height - 1);
    return {{1, halo}, {2, halo}, {3, halo}, {7, halo + 2}, {image.height, 0},
            zrmorphop::plan_bands(image.height, int64_t(image.width) * element_size, m.mh)};
}

template <class T, zrtest::operation Op>
void banded_call(const T *src, T *dst, const extent &image, const std::vector<uint8_t> &mask, const mask_case &m,
                 zrmorphop::band_layout bands) {
    constexpr auto op = Op == zrtest::operation::dilate ? zrmorphop::operation::dilate : zrmorphop::operation::erode;
    // The platform library receives the element reflected for dilation.
    std::vector<uint8_t> copy = mask;
    if (op == zrmorphop::operation::dilate) std::reverse(copy.begin(), copy.end());
    zrmorphop::run_in_bands<T, op>(src, dst, zripp_size{image.width, image.height}, copy.data(),
                                   zripp_size{m.mw, m.mh}, bands);
}

template <class T, zrtest::operation Op>
void check_image(const extent &image, uint64_t seed) {
    const size_t count = size_t(image.width) * size_t(image.height);
    const double nan_fraction = std::is_floating_point_v<T> ? 0.003 : 0.0;
    const std::vector<T> pixels = zrtest::random_image<T>(count, seed, 0.05, nan_fraction);
    const double image_size[2] = {double(image.width), double(image.height)};
    for (const mask_case &m : masks) {
        const std::vector<uint8_t> mask = zrtest::make_mask(m.shape, m.mw, m.mh, seed + uint64_t(m.mh));
        const double mask_size[2] = {double(m.mw), double(m.mh)};
        std::vector<T> separate(count);
        zrtest::entry_point<T>(Op)(pixels.data(), image_size, mask.data(), mask_size, separate.data());
        for (const zrmorphop::band_layout bands : layouts(image, m, int(sizeof(T)))) {
            for (const long offset : placements(image.width, image.height)) {
                SCOPED_TRACE(::testing::Message()
                             << zrtest::entry_point_name<T>(Op) << " image " << image.width << " x " << image.height
                             << ", mask " << zrtest::mask_shape_name(m.shape) << " " << m.mw << " x " << m.mh
                             << ", bands of " << bands.rows << " rows, halo " << bands.halo
                             << ", dst - src = " << offset);
                const size_t shift = size_t(offset < 0 ? -offset : offset);
                std::vector<T> buffer(count + shift);
                T *src = buffer.data() + (offset < 0 ? shift : 0);
                T *dst = buffer.data() + (offset < 0 ? 0 : shift);
                std::memcpy(src, pixels.data(), count * sizeof(T));
                std::vector<T> want = buffer;
                const size_t dst_at = size_t(dst - buffer.data());
                std::memcpy(want.data() + dst_at, separate.data(), count * sizeof(T));

                banded_call<T, Op>(src, dst, image, mask, m, bands);

                const std::string difference = zrtest::first_difference(buffer, want, image.width);
                ASSERT_TRUE(difference.empty()) << difference;
                for (size_t k = 0; k < buffer.size(); ++k) {
                    if (k < dst_at || k >= dst_at + count) {
                        ASSERT_TRUE(zrtest::same_bits(buffer[k], want[k])) << "source element " << k << " changed";
                    }
                }
            }
        }
    }
}

template <class T>
class SourceBands : public ::testing::Test {};
TYPED_TEST_SUITE(SourceBands, zrtest::gtest_element_types);

TYPED_TEST(SourceBands, EveryLayoutAndPlacementGivesTheResultOfSeparateArrays) {
    uint64_t seed = 70;
    for (const extent &image : images) {
        check_image<TypeParam, zrtest::operation::dilate>(image, ++seed);
        check_image<TypeParam, zrtest::operation::erode>(image, ++seed);
    }
}

}  // namespace
