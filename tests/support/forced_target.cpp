// SPDX-License-Identifier: BSD-3-Clause
// For test programs that drive the faces with ZRENGINE_FORCE_TARGET set: before any test, the target it
// forces is the one the engine runs (where the CPU has it). A program whose faces ran on the
// shipped engine, which reads no switch, fails here instead of testing the default target again.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine.hpp"
#include "engine/test_switches.hpp"

namespace {

class forced_target_runs : public ::testing::Environment {
public:
    void SetUp() override {
        const char *target = zrengine::switches_in_force().target;
        if (target == nullptr || (std::strcmp(target, "avx2") == 0 && !__builtin_cpu_supports("avx2"))) return;
        ASSERT_STREQ(zrengine::active_target(), target)
            << "the engine does not run the target that ZRENGINE_FORCE_TARGET forces";
    }
};

::testing::Environment *const registered = ::testing::AddGlobalTestEnvironment(new forced_target_runs);

}  // namespace
