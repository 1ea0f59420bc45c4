// SPDX-License-Identifier: BSD-3-Clause
// The structuring elements' definitions: scikit-image's cell counts, and lines of exactly their length.
#include <gtest/gtest.h>

#include <cmath>

#include "structuring_element.hpp"

namespace tool {
namespace {

TEST(elements, disks_and_diamonds_have_scikit_images_cells) {
    // scikit-image's disk(r).sum() for r = 0..5 and diamond(r).sum() = 2r(r + 1) + 1.
    const int disk_cells[] = {1, 5, 13, 29, 49, 81};
    for (int r = 0; r <= 5; ++r) {
        EXPECT_EQ(make_disk(r).on_cells(), disk_cells[r]) << r;
        EXPECT_EQ(make_diamond(r).on_cells(), 2 * r * (r + 1) + 1) << r;
        EXPECT_EQ(make_disk(r).width, 2 * r + 1);
    }
    EXPECT_EQ(make_square(4).on_cells(), 16);
    const structuring_element rect = make_rectangle(9, 3);
    EXPECT_EQ(rect.width, 9);
    EXPECT_EQ(rect.height, 3);
    EXPECT_TRUE(rect.default_anchor());
}

TEST(elements, a_line_has_exactly_its_length_in_cells_through_its_anchor) {
    for (int length : {1, 2, 3, 4, 21, 100, 801})
        for (double angle : {0.0, 10.0, 30.0, 45.0, 60.0, 89.0, 90.0, 135.0, 180.0, -45.0, 296.0, 1e308}) {
            const structuring_element line = make_line(length, angle);
            EXPECT_EQ(line.on_cells(), length) << length << " at " << angle;
            EXPECT_TRUE(line.cells[line.anchor_x + size_t(line.anchor_y) * line.width]) << length << " at " << angle;
            // Its extent along the angle is length - 1 cells on the major axis.
            EXPECT_EQ(std::max(line.width, line.height), length) << length << " at " << angle;
        }
}

TEST(elements, a_line_at_45_degrees_rises_to_the_right) {
    const structuring_element line = make_line(3, 45);
    ASSERT_EQ(line.width, 3);
    ASSERT_EQ(line.height, 3);
    const std::vector<uint8_t> expected = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    EXPECT_EQ(line.cells, expected);
    EXPECT_EQ(make_line(21, 45).on_cells(), 21);
}

}  // namespace
}  // namespace tool
