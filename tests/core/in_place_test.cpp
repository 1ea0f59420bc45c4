// SPDX-License-Identifier: BSD-3-Clause
// Calls of the real libraries whose src and dst share bytes: in place, and with dst a few
// elements or lines after or before src in one buffer, against the same call into separate arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "entry_points.hpp"
#include "test_data.hpp"
#include "typed_tests.hpp"

namespace {

using zrtest::mask_shape;
using zrtest::operation;

struct mask_case {
    mask_shape shape;
    int mw, mh;
};

// Odd, even and asymmetric masks, chosen so that the platform library takes each of its paths.
const mask_case masks[] = {
    {mask_shape::full, 5, 5},          {mask_shape::disk, 3, 3},      {mask_shape::full, 4, 2},
    {mask_shape::disk, 6, 6},          {mask_shape::random_dense, 7, 3}, {mask_shape::horizontal_line, 9, 1},
    {mask_shape::vertical_line, 1, 12}, {mask_shape::diagonal, 5, 5}, {mask_shape::band, 8, 5},
    {mask_shape::single_cell, 4, 7},
};

template <class T>
class InPlace : public ::testing::Test {
protected:
    // The call from one buffer, dst `offset` elements after src (before it when negative),
    // compared with the call into a separate dst; the part of src outside dst keeps its values.
    void check(int w, int h, long offset, uint64_t seed) {
        const size_t count = size_t(w) * size_t(h);
        const size_t shift = size_t(offset < 0 ? -offset : offset);
        const double nan_fraction = std::is_floating_point_v<T> ? 0.003 : 0.0;
        const std::vector<T> image = zrtest::random_image<T>(count, seed, 0.05, nan_fraction);
        const double image_size[2] = {double(w), double(h)};
        for (const mask_case &m : masks) {
            const std::vector<uint8_t> mask = zrtest::make_mask(m.shape, m.mw, m.mh, seed + uint64_t(m.mw));
            const double mask_size[2] = {double(m.mw), double(m.mh)};
            for (const operation op : zrtest::both_operations) {
                SCOPED_TRACE(::testing::Message()
                             << zrtest::entry_point_name<T>(op) << " image " << w << " x " << h
                             << ", dst - src = " << offset << ", mask " << zrtest::mask_shape_name(m.shape) << " "
                             << m.mw << " x " << m.mh);
                std::vector<T> separate(count);
                zrtest::entry_point<T>(op)(image.data(), image_size, mask.data(), mask_size, separate.data());

                std::vector<T> buffer(count + shift);
                T *src = buffer.data() + (offset < 0 ? shift : 0);
                T *dst = buffer.data() + (offset < 0 ? 0 : shift);
                std::memcpy(src, image.data(), count * sizeof(T));
                std::vector<T> want = buffer;
                std::memcpy(want.data() + (dst - buffer.data()), separate.data(), count * sizeof(T));

                zrtest::entry_point<T>(op)(src, image_size, mask.data(), mask_size, dst);

                const std::string difference = zrtest::first_difference(buffer, want, w);
                ASSERT_TRUE(difference.empty()) << difference;
                // The source outside dst keeps its bits, NaN payloads included.
                const size_t dst_at = size_t(dst - buffer.data());
                for (size_t k = 0; k < buffer.size(); ++k) {
                    if (k < dst_at || k >= dst_at + count) {
                        ASSERT_TRUE(zrtest::same_bits(buffer[k], want[k])) << "source element " << k << " changed";
                    }
                }
            }
        }
    }
};

TYPED_TEST_SUITE(InPlace, zrtest::gtest_element_types);

TYPED_TEST(InPlace, SameArrayGivesTheResultOfSeparateArrays) {
    this->check(61, 43, 0, 11);
    this->check(300, 200, 0, 12);
    this->check(1, 29, 0, 13);
    this->check(33, 1, 0, 14);
}

TYPED_TEST(InPlace, DstAfterSrcInOneBufferGivesTheResultOfSeparateArrays) {
    for (const long offset : {1L, 3L, 61L, 2L * 61 + 5, 61L * 43 - 1}) this->check(61, 43, offset, 20 + uint64_t(offset));
    this->check(300, 200, 7, 21);
}

TYPED_TEST(InPlace, DstBeforeSrcInOneBufferGivesTheResultOfSeparateArrays) {
    for (const long offset : {-1L, -3L, -61L, -(3L * 61 + 2), -(61L * 43 - 1)})
        this->check(61, 43, offset, 40 + uint64_t(-offset));
    this->check(300, 200, -300, 41);
}

}  // namespace
