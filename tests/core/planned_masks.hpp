// SPDX-License-Identifier: BSD-3-Clause
// What the platform library plans for masks of every path's shape (the path and the strips), for
// the tests of the test switches in the engine's test build and in the shipped one.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/engine.hpp"
#include "zripp.h"

namespace switches_test {

struct planned {
    zrengine::path kind;
    int32_t strip_width;
    bool operator==(const planned &other) const { return kind == other.kind && strip_width == other.strip_width; }
};

// Masks of every path's shape, on an image wide enough for several strips.
inline std::vector<planned> plan_masks() {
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


// Reads what a child planning in its own environment writes to `from` (size bytes at most into
// bytes), closes it and waits for the child, expecting a clean exit; returns the bytes read.
inline size_t read_child_report(int from, pid_t child, char *bytes, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(from, bytes + got, size - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(from);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return got;
}

}  // namespace switches_test
