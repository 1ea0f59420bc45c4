// SPDX-License-Identifier: BSD-3-Clause
// Freed work buffers serve later calls: threaded calls with a large mask after calls with a small
// one fault in no fresh memory (counted as the process's minor page faults).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "api_support.hpp"

using namespace apitest;

#ifndef ZRM_TEST_SANITIZED
namespace {

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

}  // namespace

// The process's kept buffers are first all small ones (the plans of a 3 x 3 mask, destroyed);
// then calls on every core alternate the small mask and a 31 x 31 one, whose work buffers are
// larger. The first large call faults in a fresh buffer per thread; once the first large calls
// have given theirs back, a large call finds them kept and faults in a small share of that.
TEST(ApiWorkBuffers, LargerMaskAfterSmallerReusesBuffers) {
    std::mt19937 rng(11);
    image<uint8_t> src(2048, 1024), dst(2048, 1024);
    fill_random(src, rng);
    const std::vector<uint8_t> small_cells(9, 1), large_cells(31 * 31, 1);
    const zrm_mask small{small_cells.data(), 3, 3}, large{large_cells.data(), 31, 31};
    const zrm_options one = options(ZRM_BORDER_IGNORE, 1), every = options(ZRM_BORDER_IGNORE, 0);
    std::vector<zrm_plan *> plans(16, nullptr);
    for (zrm_plan *&p : plans) ASSERT_EQ(zrm_plan_create(&p, ZRM_UINT8, 2048, 1024, &small, &one), ZRM_OK);
    for (zrm_plan *p : plans) zrm_plan_destroy(p);

    const zrm_image s = src.view(), d = dst.view();
    // Workers join as the machine allows, so a first large call on some thread can come in any of
    // the early rounds: the most any early round faults is the fresh figure, and the median of the
    // later rounds, which a late first call on one thread cannot move, the kept one.
    const int warm = 3, rounds = 11;
    long fresh = 0;
    std::vector<long> kept;
    for (int r = 0; r < warm + rounds; ++r) {
        ASSERT_EQ(zrm_morph(ZRM_DILATE, &s, &d, &small, &every), ZRM_OK);
        const long before = minor_faults();
        ASSERT_EQ(zrm_morph(ZRM_DILATE, &s, &d, &large, &every), ZRM_OK);
        const long faults = minor_faults() - before;
        if (r < warm) fresh = std::max(fresh, faults);
        else kept.push_back(faults);
    }
    std::sort(kept.begin(), kept.end());
    const long median = kept[kept.size() / 2];
    EXPECT_LE(median, fresh / 4) << "median " << median << " page faults over " << rounds
                                 << " calls, at most " << fresh << " in a first one";
}
#endif
