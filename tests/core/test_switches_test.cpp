// SPDX-License-Identifier: BSD-3-Clause
// The platform library's test switches (ZRIPP_PATH, ZRIPP_STRIP): read once per process, and
// unknown or malformed values change nothing. Each setting is planned in a child process forked
// before this process plans anything, so that every child reads its environment afresh.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "zripp.h"

namespace {

struct planned {
    zrengine::path kind;
    int32_t strip_width;
    bool operator==(const planned &other) const { return kind == other.kind && strip_width == other.strip_width; }
};

// Masks of every path's shape, on an image wide enough for several strips.
std::vector<planned> plan_masks() {
    const zripp_size roi{600, 40};
    const struct {
        zripp_size size;
        std::vector<uint8_t> cells;
    } masks[] = {
        {{3, 3}, std::vector<uint8_t>(9, 1)},                  // square
        {{1, 2}, {1, 1}},                                      // two cells
        {{5, 1}, {1, 0, 1, 0, 1}},                             // dotted line
        {{15, 15}, std::vector<uint8_t>(225, 1)},              // large square
        {{3, 3}, {1, 0, 1, 0, 1, 0, 1, 0, 1}},                 // checker
        {{9, 9}, std::vector<uint8_t>(81, 1)},
    };
    std::vector<planned> kinds;
    for (const auto &mask : masks) {
        int spec_size = 0, buffer_size = 0;
        EXPECT_EQ(ippiMorphologyBorderGetSize_8u_C1R(roi, mask.size, &spec_size, &buffer_size), zripp_ok);
        std::vector<unsigned char> spec(static_cast<size_t>(spec_size)), work(static_cast<size_t>(buffer_size));
        EXPECT_EQ(ippiMorphologyBorderInit_8u_C1R(roi, mask.cells.data(), mask.size,
                                                  reinterpret_cast<zripp_morph_spec *>(spec.data()), work.data()),
                  zripp_ok);
        zrengine::plan header;
        std::memcpy(&header, spec.data(), sizeof header);
        kinds.push_back(planned{header.kind, header.strip_width});
    }
    return kinds;
}

// The plans a child process makes with the given switches (null: unset).
std::vector<planned> plans_with(const char *path, const char *strip) {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        path ? setenv("ZRIPP_PATH", path, 1) : unsetenv("ZRIPP_PATH");
        strip ? setenv("ZRIPP_STRIP", strip, 1) : unsetenv("ZRIPP_STRIP");
        const std::vector<planned> kinds = plan_masks();
        const ssize_t wrote = write(channel[1], kinds.data(), kinds.size() * sizeof(planned));
        _exit(wrote == ssize_t(kinds.size() * sizeof(planned)) ? 0 : 1);
    }
    close(channel[1]);
    std::vector<planned> kinds(6);
    size_t got = 0;
    while (got < kinds.size() * sizeof(planned)) {
        const ssize_t n = read(channel[0], reinterpret_cast<char *>(kinds.data()) + got, kinds.size() * sizeof(planned) - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, kinds.size() * sizeof(planned));
    return kinds;
}

TEST(TestSwitches, UnknownValuesChangeNothingAndValidOnesAreTaken) {
    const std::vector<planned> clean = plans_with(nullptr, nullptr);
    bool any_other_than_runs = false;
    for (const planned &p : clean) any_other_than_runs |= p.kind != zrengine::path::runs;
    ASSERT_TRUE(any_other_than_runs) << "the masks must not all take the runs path by default";

    for (const char *unknown : {"bogus", "", "RUNS", "runs ", "empty"}) EXPECT_EQ(plans_with(unknown, nullptr), clean) << unknown;
    for (const char *malformed : {"37x", "-5", "0", "", "abc", "99999999999"})
        EXPECT_EQ(plans_with(nullptr, malformed), clean) << malformed;

    for (const planned &p : plans_with("runs", nullptr)) EXPECT_EQ(p.kind, zrengine::path::runs);
    for (const planned &p : plans_with(nullptr, "37")) EXPECT_LE(p.strip_width, 37);
}

TEST(TestSwitches, AreReadOncePerProcess) {
    unsetenv("ZRIPP_PATH");
    unsetenv("ZRIPP_STRIP");
    const std::vector<planned> first = plan_masks();
    setenv("ZRIPP_PATH", "runs", 1);
    setenv("ZRIPP_STRIP", "37", 1);
    EXPECT_EQ(plan_masks(), first);
}

}  // namespace
