// SPDX-License-Identifier: BSD-3-Clause
// Sizes inside the contract that a careless call could still act on: images of no elements, also
// with a huge other extent. The call runs and writes nothing; src and dst point at an
// inaccessible page, so any access at all faults. (Sizes outside the contract are refused; the
// core group's refusal tests hold them.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entry_points.hpp"
#include "guarded_memory.hpp"
#include "hostile_sizes.hpp"

namespace {

using zrtest::operation;

template <class T>
void check_empty_images() {
    std::vector<std::vector<double>> image_sizes = {{0, 0},   {0, 5},   {5, 0},
                                                    {0.9, 7}, {7, 0.9}, {0, zrtest::two_to_31 - 1}};
    if (sizeof(T) == 1) image_sizes.push_back({zrtest::two_to_31 - 1, 0});
    const std::vector<uint8_t> full_mask(9, 1), zero_mask(9, 0);
    const double mask_size[2] = {3, 3};
    T *nowhere = reinterpret_cast<T *>(zrtest::inaccessible_page());
    for (const operation op : zrtest::both_operations)
        for (const auto *mask : {&full_mask, &zero_mask})
            for (const auto &image_size : image_sizes) {
                SCOPED_TRACE(zrtest::entry_point_name<T>(op));
                zrtest::entry_point<T>(op)(nowhere, image_size.data(), mask->data(), mask_size, nowhere);
            }
}

TEST(HostileSizes, ImagesOfNoElementsTouchNeitherSourceNorDestination) {
    zrtest::for_each_element_type([](auto element) { check_empty_images<decltype(element)>(); });
}

}  // namespace
