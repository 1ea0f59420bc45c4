// SPDX-License-Identifier: BSD-3-Clause
// A C++ program built against the installed libzrmorph: a plan run on two images, and an error.
#include <cstdio>
#include <vector>

#include <zrmorph.hpp>

// Erodes two 8 x 5 images through one plan, compares each pixel with a directly computed minimum,
// then expects mismatched views to throw; any failure makes the exit status 1.
int main() {
    std::vector<float> a(8 * 5), b(8 * 5), out(8 * 5);
    for (size_t i = 0; i < a.size(); ++i) a[i] = float(i % 7), b[i] = -float(i % 5);
    const uint8_t row[3] = {1, 1, 1};
    const zrm::mask m(row, 3, 1);
    int failures = 0;
    const zrm::plan<float> plan(8, 5, m);
    for (const std::vector<float> *src : {&a, &b}) {
        plan.run(ZRM_ERODE, zrm::view<const float>(src->data(), 8, 5), zrm::view<float>(out.data(), 8, 5));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 8; ++x) {
                float lo = (*src)[size_t(y * 8 + x)];
                // The x guards keep the minimum within its row: at (0, 1) it takes a[8] = 1 and
                // a[9] = 2, not a[7] = 0 from the row above.
                if (x > 0 && (*src)[size_t(y * 8 + x - 1)] < lo) lo = (*src)[size_t(y * 8 + x - 1)];
                if (x < 7 && (*src)[size_t(y * 8 + x + 1)] < lo) lo = (*src)[size_t(y * 8 + x + 1)];
                // Compares by value, so the -0 that b holds at multiples of 5 equals +0.
                failures += out[size_t(y * 8 + x)] != lo;
            }
    }
    try {
        plan.run(ZRM_ERODE, zrm::view<const float>(a.data(), 8, 4), zrm::view<float>(out.data(), 8, 4));
        // Reached only if the 8 x 4 views did not throw.
        ++failures;
    } catch (const zrm::error &e) {
        failures += e.status() != ZRM_INVALID_ARGUMENT;
    }
    std::printf("zrmorph C++ consumer: %s (version %s)\n", failures ? "FAILED" : "ok", zrm_version());
    return failures != 0;
}
