// Image and mask size pairs that break the callers' contract: every entry point must refuse them
// before it allocates or writes anything.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zrtest {

struct size_case {
    std::string what;
    double image_size[2];
    double mask_size[2];
};

// The valid image is 4 x 3 and the valid mask 3 x 3, so a caller needs only small buffers.
inline std::vector<size_case> sizes_outside_contract(int element_size) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        double value;
    } bad_extents[] = {{"NaN", nan},  {"-1", -1.0},          {"-0.5", -0.5}, {"2^31", 2147483648.0},
                       {"1e300", 1e300}, {"+inf", inf}, {"-inf", -inf}, {"-2^31", -2147483648.0}};
    const char *positions[] = {"image_size[0]", "image_size[1]", "mask_size[0]", "mask_size[1]"};

    std::vector<size_case> cases;
    for (const auto &bad : bad_extents) {
        for (int position = 0; position < 4; ++position) {
            size_case c{std::string(positions[position]) + " = " + bad.name, {4, 3}, {3, 3}};
            (position < 2 ? c.image_size : c.mask_size)[position % 2] = bad.value;
            cases.push_back(c);
        }
    }
    cases.push_back({"mask of 46341 x 46341 elements", {4, 3}, {46341, 46341}});
    cases.push_back({"mask of 65536 x 32768 elements", {4, 3}, {65536, 32768}});
    cases.push_back({"mask of 2147483647 x 2 elements", {4, 3}, {2147483647, 2}});
    if (element_size > 1) {
        const double too_wide = double(std::numeric_limits<int32_t>::max() / element_size + 1);
        cases.push_back({"line step over 2^31 - 1 bytes", {too_wide, 1}, {3, 3}});
        cases.push_back({"line step over 2^31 - 1 bytes, no lines", {too_wide, 0}, {3, 3}});
        cases.push_back({"line step over 2^31 - 1 bytes, empty mask", {too_wide, 1}, {0, 0}});
    }
    return cases;
}

}  // namespace zrtest
