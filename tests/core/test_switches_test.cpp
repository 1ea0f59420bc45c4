// SPDX-License-Identifier: BSD-3-Clause
// The test switches of the engine's test build (ZRENGINE_FORCE_TARGET, ZRENGINE_FORCE_PATH,
// ZRENGINE_FORCE_STRIP), seen through the platform library: values are taken, read once per process, and an unknown or malformed value
// stops the process with a message that names the variable, the value and what it takes. Each
// setting is planned in a child process, forked before this process plans anything or started
// afresh (death tests), so that every child reads its environment afresh.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/test_switches.hpp"
#include "planned_masks.hpp"

namespace {

using switches_test::plan_masks;
using switches_test::planned;

// The plans a child process makes with the given switches (null: unset).
std::vector<planned> plans_with(const char *path, const char *strip) {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        path ? setenv("ZRENGINE_FORCE_PATH", path, 1) : unsetenv("ZRENGINE_FORCE_PATH");
        strip ? setenv("ZRENGINE_FORCE_STRIP", strip, 1) : unsetenv("ZRENGINE_FORCE_STRIP");
        const std::vector<planned> kinds = plan_masks();
        const ssize_t wrote = write(channel[1], kinds.data(), kinds.size() * sizeof(planned));
        _exit(wrote == ssize_t(kinds.size() * sizeof(planned)) ? 0 : 1);
    }
    close(channel[1]);
    std::vector<planned> kinds(6);
    const size_t got = switches_test::read_child_report(channel[0], child, reinterpret_cast<char *>(kinds.data()),
                                         kinds.size() * sizeof(planned));
    EXPECT_EQ(got, kinds.size() * sizeof(planned));
    return kinds;
}

TEST(TestSwitches, ValidValuesAreTakenAndEmptyOnesAreUnset) {
    const std::vector<planned> clean = plans_with(nullptr, nullptr);
    bool any_other_than_runs = false;
    for (const planned &p : clean) any_other_than_runs |= p.kind != zrengine::path::runs;
    ASSERT_TRUE(any_other_than_runs) << "the masks must not all take the runs path by default";

    for (const planned &p : plans_with("runs", nullptr)) EXPECT_EQ(p.kind, zrengine::path::runs);
    for (const planned &p : plans_with(nullptr, "37")) EXPECT_LE(p.strip_width, 37);
    EXPECT_EQ(plans_with("", ""), clean);
}

TEST(TestSwitches, AForcedTargetRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ZRENGINE_FORCE_TARGET", "scalar", 1);
            plan_masks();
            std::_Exit(std::strcmp(zrengine::active_target(), "scalar") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// `text` as a regular expression that matches only itself.
std::string literally(const std::string &text) {
    std::string pattern;
    for (const char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

TEST(TestSwitches, UnknownValuesStopTheProcessSayingWhatIsAccepted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string targets = "scalar, sse2, avx2", paths = "runs, separable, line, columns, direct, pairs";
    const std::string strips = "a whole number of columns from 1 to 2147483647";
    const struct {
        const char *variable;
        const char *value;
        const std::string &accepted;
    } refused[] = {
        {"ZRENGINE_FORCE_TARGET", "bogus", targets}, {"ZRENGINE_FORCE_TARGET", "AVX2", targets},
        {"ZRENGINE_FORCE_TARGET", "sse2 ", targets}, {"ZRENGINE_FORCE_PATH", "bogus", paths},
        {"ZRENGINE_FORCE_PATH", "RUNS", paths},      {"ZRENGINE_FORCE_PATH", "runs ", paths},
        {"ZRENGINE_FORCE_PATH", "empty", paths},     {"ZRENGINE_FORCE_STRIP", "37x", strips},
        {"ZRENGINE_FORCE_STRIP", "-5", strips},      {"ZRENGINE_FORCE_STRIP", "0", strips},
        {"ZRENGINE_FORCE_STRIP", "abc", strips},     {"ZRENGINE_FORCE_STRIP", "99999999999", strips},
    };
    for (const auto &r : refused) {
        const std::string message = std::string(r.variable) + "=\"" + r.value + "\" is not accepted; " + r.variable +
                                    " takes " + r.accepted;
        EXPECT_DEATH(
            {
                setenv(r.variable, r.value, 1);
                plan_masks();
            },
            literally(message))
            << r.variable << "=" << r.value;
    }
}

TEST(TestSwitches, AreReadOncePerProcess) {
    unsetenv("ZRENGINE_FORCE_PATH");
    unsetenv("ZRENGINE_FORCE_STRIP");
    const std::vector<planned> first = plan_masks();
    setenv("ZRENGINE_FORCE_PATH", "runs", 1);
    setenv("ZRENGINE_FORCE_STRIP", "37", 1);
    EXPECT_EQ(plan_masks(), first);
}

}  // namespace
