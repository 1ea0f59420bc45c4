// SPDX-License-Identifier: BSD-3-Clause
// Sizes outside the callers' contract: the extents no size may take, and the one table of image
// and mask size pairs that every entry point must refuse before it allocates, reads or writes
// anything.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zrtest {

struct hostile_extent {
    const char *name;
    double value;
};

constexpr double two_to_31 = 2147483648.0;

// Out of the contract in any of the four size positions, whatever the other sizes are. The fuzz
// target indexes this list by input bytes, so new extents go at the end.
inline constexpr hostile_extent hostile_extents[] = {
    {"NaN", std::numeric_limits<double>::quiet_NaN()},
    {"+inf", std::numeric_limits<double>::infinity()},
    {"-inf", -std::numeric_limits<double>::infinity()},
    {"-1", -1.0},
    {"-0.5", -0.5},
    {"-1e300", -1e300},
    {"2^31", two_to_31},
    {"2^31+1.5", two_to_31 + 1.5},
    {"2^32", 2.0 * two_to_31},
    {"9.3e18", 9.3e18},
    {"1.9e19", 1.9e19},
    {"1e300", 1e300},
    {"-2^31", -two_to_31},
    {"2^31+0.5", two_to_31 + 0.5},
};

struct size_case {
    std::string what;
    double image_size[2];
    double mask_size[2];
};

// The valid sizes the cases start from: an 8 x 5 image and a 3 x 3 mask, so that a caller needs
// only small buffers, and a call that reads or writes by a refused size leaves them.
constexpr int valid_image_w = 8, valid_image_h = 5, valid_mask_w = 3, valid_mask_h = 3;

// Each hostile extent in each position; masks whose every extent is valid but whose element count
// is not a 32-bit integer; and for elements wider than a byte, image lines longer than a 32-bit
// byte step, with and without lines and with an empty mask.
inline std::vector<size_case> sizes_outside_contract(int element_size) {
    const char *positions[] = {"image_size[0]", "image_size[1]", "mask_size[0]", "mask_size[1]"};
    std::vector<size_case> cases;
    for (const hostile_extent &bad : hostile_extents) {
        for (int position = 0; position < 4; ++position) {
            size_case c{std::string(positions[position]) + " = " + bad.name,
                        {valid_image_w, valid_image_h},
                        {valid_mask_w, valid_mask_h}};
            (position < 2 ? c.image_size : c.mask_size)[position % 2] = bad.value;
            cases.push_back(c);
        }
    }
    const double largest = two_to_31 - 1;
    const double count_overflows[][2] = {{46341, 46341}, {65536, 65536}, {65536, 32768},
                                         {largest, 2},   {2, largest},   {largest, largest}};
    for (const auto &mask : count_overflows)
        cases.push_back({"mask of " + std::to_string(int64_t(mask[0])) + " x " + std::to_string(int64_t(mask[1])) +
                             " elements",
                         {valid_image_w, valid_image_h},
                         {mask[0], mask[1]}});
    if (element_size > 1) {
        const double too_wide = double(std::numeric_limits<int32_t>::max() / element_size + 1);
        for (const double lines : {0.0, 1.0, 2.0})
            cases.push_back({"line step over 2^31 - 1 bytes, " + std::to_string(int(lines)) + " lines",
                             {too_wide, lines},
                             {valid_mask_w, valid_mask_h}});
        cases.push_back({"line step over 2^31 - 1 bytes, empty mask", {too_wide, 1}, {0, 0}});
    }
    return cases;
}

}  // namespace zrtest
