// SPDX-License-Identifier: BSD-3-Clause
// The recording platform's calls as a list and as one readable line, and the check that a failed
// request is followed by frees alone: shared by the tests of the entry points' call protocol.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_platform.h"

namespace zrtest {

inline std::vector<zrrec_call> recorded_calls() {
    std::vector<zrrec_call> calls;
    for (int i = 0; i < zrrec_call_count(); ++i) calls.push_back(*zrrec_call_at(i));
    return calls;
}

inline const char *stage_name(zrrec_stage stage) {
    switch (stage) {
        case zrrec_malloc: return "malloc";
        case zrrec_free: return "free";
        case zrrec_get_size: return "get_size";
        case zrrec_init: return "init";
        case zrrec_dilate: return "dilate";
        case zrrec_erode: return "erode";
        default: return "?";
    }
}

// The stages as one readable line, e.g. "malloc get_size malloc malloc init dilate free free free".
inline std::string stage_sequence(const std::vector<zrrec_call> &calls) {
    std::string line;
    for (const zrrec_call &call : calls) line += std::string(line.empty() ? "" : " ") + stage_name(call.stage);
    return line;
}

// The call's request number `failing` (counting from 1) got no block, and everything after it
// only frees what came before; nothing is left outstanding.
inline void expect_only_frees_after_failed_request(const std::vector<zrrec_call> &calls, int failing) {
    size_t mallocs = 0, failed_at = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].stage == zrrec_malloc && ++mallocs == size_t(failing)) failed_at = i;
    ASSERT_LT(failed_at, calls.size()) << stage_sequence(calls);
    ASSERT_EQ(calls[failed_at].block, 0u);
    for (size_t i = failed_at + 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].stage, zrrec_free) << "after the failure: " << stage_sequence(calls);
    EXPECT_EQ(zrrec_outstanding(), 0);
}

}  // namespace zrtest
