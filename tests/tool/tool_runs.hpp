// SPDX-License-Identifier: BSD-3-Clause
// Support for the tests that run the built tool: its path and the test's folder, one run in the
// folder with its exit status and output, the folder's files, refusals checked from a table, and the
// programs' main.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// Whether this build runs under a sanitizer, whose shadow memory and reservations a memory limit or
// measure would count as the tool's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZRMORPHOP_TOOL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(ZRMORPHOP_TOOL_TEST_SANITIZED)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

namespace tool_test {

inline std::string tool_path;
inline std::filesystem::path folder;

struct outcome {
    int status;
    std::string output;  // stdout and stderr together
};

// The tool run in the folder with the arguments (shell words).
inline outcome run(const std::string &arguments) {
    const std::string command = "cd '" + folder.string() + "' && '" + tool_path + "' " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), got);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// What a child writes to read_end until it ends, and its exit status; closes read_end.
inline outcome collected(pid_t child, int read_end) {
    std::string output;
    std::array<char, 4096> buffer;
    ssize_t got;
    while ((got = read(read_end, buffer.data(), buffer.size())) > 0) output.append(buffer.data(), size_t(got));
    close(read_end);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Every file of the folder by name, with its contents.
inline std::map<std::string, std::string> folder_files() {
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            files[entry.path().filename().string()] = text.str();
        }
    return files;
}

// A refused run: its arguments, exit status and a piece of its one line of output.
struct error_case {
    const char *arguments;
    int status;
    const char *message;
};

// Each case run and refused as it says, in one line; then after(case) checks what else it must leave.
template <size_t N, class After>
void expect_refused(const error_case (&cases)[N], After after) {
    for (const error_case &c : cases) {
        const outcome done = run(c.arguments);
        EXPECT_EQ(done.status, c.status) << c.arguments << ": " << done.output;
        EXPECT_NE(done.output.find(c.message), std::string::npos) << c.arguments << ": " << done.output;
        EXPECT_EQ(std::count(done.output.begin(), done.output.end(), '\n'), 1) << c.arguments << ": " << done.output;
        after(c);
    }
}
template <size_t N>
void expect_refused(const error_case (&cases)[N]) {
    expect_refused(cases, [](const error_case &) {});
}

// A test program's main: the tool's path is its one argument.
inline int run_tests(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH-OF-ZRMORPHOP\n", argv[0]);
        return 2;
    }
    tool_path = std::filesystem::absolute(argv[1]).string();
    return RUN_ALL_TESTS();
}

}  // namespace tool_test
