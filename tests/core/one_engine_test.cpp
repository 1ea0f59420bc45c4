// SPDX-License-Identifier: BSD-3-Clause
// One engine in a process: a program that runs both faces that do pixel work, the entry points
// (over the platform library) and the C API, has exactly one engine library loaded, and both faces
// compute the same result on it.
#include <gtest/gtest.h>

#include <link.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zrmorph.h"
#include "zrmorphop.h"

namespace {

// The loaded objects whose file is the engine library.
std::vector<std::string> loaded_engines() {
    std::vector<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const char *name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const char *base = std::strrchr(name, '/');
            base = base != nullptr ? base + 1 : name;
            if (std::strncmp(base, "libzrmorph_engine.so", std::strlen("libzrmorph_engine.so")) == 0)
                static_cast<std::vector<std::string> *>(data)->push_back(name);
            return 0;
        },
        &found);
    return found;
}

TEST(OneEngine, BothFacesRunOnTheOneEngineLibrary) {
    const int w = 37, h = 11;
    std::vector<uint8_t> src(size_t(w) * h), by_entry_point(src.size()), by_api(src.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 97 + 13);
    const std::vector<uint8_t> mask(9, 1);
    const double image_size[2] = {w, h}, mask_size[2] = {3, 3};
    dilate_uint8_ipp(src.data(), image_size, mask.data(), mask_size, by_entry_point.data());
    const zrm_image s{src.data(), w, h, w, ZRM_UINT8}, d{by_api.data(), w, h, w, ZRM_UINT8};
    const zrm_mask m{mask.data(), 3, 3};
    ASSERT_EQ(zrm_morph(ZRM_DILATE, &s, &d, &m, nullptr), ZRM_OK) << zrm_error_detail();
    // A symmetric mask and the identity outside: both faces compute the same dilation.
    EXPECT_EQ(by_api, by_entry_point);
    const std::vector<std::string> engines = loaded_engines();
    ASSERT_EQ(engines.size(), 1u) << "engine libraries loaded: " << ::testing::PrintToString(engines);
}

}  // namespace
