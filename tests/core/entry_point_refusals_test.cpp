// SPDX-License-Identifier: BSD-3-Clause
// Sizes outside the contract at the eight entry points, from the one table of them: the call must
// write nothing and read no mask or image byte. src, dst and the mask hold what the valid sizes
// need and sit against guard pages, so a call that reads or writes by a refused size faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry_points.hpp"
#include "guarded_memory.hpp"
#include "hostile_sizes.hpp"

namespace {

using zrtest::entry_point_row;
using zrtest::flush;

constexpr unsigned char fill = 0xcd;

bool all_bytes_are(const uint8_t *bytes, size_t count, uint8_t value) {
    for (size_t k = 0; k < count; ++k)
        if (bytes[k] != value) return false;
    return true;
}

class RefusedSizes : public ::testing::TestWithParam<entry_point_row> {
protected:
    const entry_point_row &row() const { return GetParam(); }
};

TEST_P(RefusedSizes, TouchNeitherTheImagesNorTheMask) {
    const size_t image_bytes = size_t(zrtest::valid_image_w * zrtest::valid_image_h) * size_t(row().element_size);
    const size_t mask_bytes = size_t(zrtest::valid_mask_w * zrtest::valid_mask_h);
    for (const flush side : {flush::end, flush::start})
        for (const uint8_t mask_byte : {uint8_t(1), uint8_t(0)})
            for (const zrtest::size_case &c : zrtest::sizes_outside_contract(row().element_size)) {
                SCOPED_TRACE(c.what + (mask_byte ? ", mask on" : ", mask empty") +
                             (side == flush::end ? ", flush end" : ", flush start"));
                zrtest::guarded_bytes src(image_bytes, side), dst(image_bytes, side), mask(mask_bytes, side);
                for (size_t k = 0; k < image_bytes; ++k) src.data()[k] = uint8_t(k % 7);
                std::memset(mask.data(), mask_byte, mask_bytes);
                std::memset(dst.data(), fill, image_bytes);
                row().call(src.data(), c.image_size, mask.data(), c.mask_size, dst.data());
                EXPECT_TRUE(all_bytes_are(dst.data(), image_bytes, fill)) << "dst written";
            }
}

INSTANTIATE_TEST_SUITE_P(EightEntryPoints, RefusedSizes, ::testing::ValuesIn(zrtest::all_entry_points()),
                         [](const ::testing::TestParamInfo<entry_point_row> &info) { return info.param.name; });

}  // namespace
