// SPDX-License-Identifier: BSD-3-Clause
// The shipped engine reads no test switch. ctest sets ZRENGINE_FORCE_TARGET, ZRENGINE_FORCE_PATH
// and ZRENGINE_FORCE_STRIP for this program, once to values the test build takes and once to
// values it refuses: the platform library still plans every mask as a child process without them
// does, on the CPU's best target, and nothing stops.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/engine.hpp"
#include "engine/targets/targets.hpp"
#include "planned_masks.hpp"

namespace {

using switches_test::plan_masks;
using switches_test::planned;

// What a process plans and the target it runs on.
struct method {
    std::vector<planned> plans;
    char target[16];
};

method method_here() {
    method m{plan_masks(), {}};
    std::strncpy(m.target, zrengine::active_target(), sizeof m.target - 1);
    return m;
}

// The same in a child process with the switches unset, forked before this process plans.
method method_without_switches() {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        for (const char *name : {"ZRENGINE_FORCE_TARGET", "ZRENGINE_FORCE_PATH", "ZRENGINE_FORCE_STRIP"})
            unsetenv(name);
        const method m = method_here();
        const size_t bytes = m.plans.size() * sizeof(planned);
        const bool wrote = write(channel[1], m.target, sizeof m.target) == ssize_t(sizeof m.target) &&
                           write(channel[1], m.plans.data(), bytes) == ssize_t(bytes);
        _exit(wrote ? 0 : 1);
    }
    close(channel[1]);
    method m{std::vector<planned>(6), {}};
    std::vector<char> bytes(sizeof m.target + m.plans.size() * sizeof(planned));
    const size_t got = switches_test::read_child_report(channel[0], child, bytes.data(), bytes.size());
    EXPECT_EQ(got, bytes.size());
    std::memcpy(m.target, bytes.data(), sizeof m.target);
    std::memcpy(m.plans.data(), bytes.data() + sizeof m.target, m.plans.size() * sizeof(planned));
    return m;
}

TEST(ShippedEngine, PlansAndRunsAsIfNoSwitchWereSet) {
    for (const char *name : {"ZRENGINE_FORCE_TARGET", "ZRENGINE_FORCE_PATH", "ZRENGINE_FORCE_STRIP"})
        ASSERT_NE(std::getenv(name), nullptr) << name << " must be set for this test (ctest sets it)";
    const method without = method_without_switches();
    const method with = method_here();
    EXPECT_EQ(with.plans, without.plans);
    EXPECT_STREQ(with.target, without.target);
    const zrengine::target_kernels *best[3];
    ASSERT_GE(zrengine::usable_targets(best, 3), 1);
    EXPECT_STREQ(with.target, best[0]->name);
}

}  // namespace
