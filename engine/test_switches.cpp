// SPDX-License-Identifier: BSD-3-Clause
// The test switches of the engine's test build: the environment's, read once per process, or
// those a test sets in-process. The shipped build compiles none of this.
#include "test_switches.hpp"

#ifdef ZRENGINE_TEST_SWITCHES__NOT_FOR_SHIPPING

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zrengine {

namespace {

// These spellings must equal the targets' own names, which active_kernels compares with strcmp. A
// listed target that the CPU cannot run is accepted here, and active_kernels then falls back to
// the best one.
const char *const target_names[] = {"scalar", "sse2", "avx2"};

// A value the test build does not know: the process stops before it runs anything it was not asked to.
[[noreturn]] void refuse(const char *variable, const char *value, const std::string &accepted) {
    std::fprintf(stderr, "zrmorph engine (test build): %s=\"%s\" is not accepted; %s takes %s\n", variable, value,
                 variable, accepted.c_str());
    std::abort();
}

test_switches read_environment() {
    test_switches switches{nullptr, false, path::runs, 0};
    if (const char *name = std::getenv("ZRENGINE_FORCE_TARGET"); name != nullptr && *name != 0) {
        std::string accepted;
        for (const char *target : target_names) {
            // Keeps the pointer to the static literal, not getenv's buffer, which a later change
            // to the environment may invalidate.
            if (std::strcmp(name, target) == 0) switches.target = target;
            accepted += std::string(accepted.empty() ? "" : ", ") + target;
        }
        if (switches.target == nullptr) refuse("ZRENGINE_FORCE_TARGET", name, accepted);
    }
    if (const char *name = std::getenv("ZRENGINE_FORCE_PATH"); name != nullptr && *name != 0) {
        std::string accepted;
        for (const path kind : all_paths) {
            if (std::strcmp(name, path_name(kind)) == 0) {
                // A separate flag is needed because forced already holds a real path, runs, when
                // nothing is set.
                switches.path_forced = true;
                switches.forced = kind;
            }
            accepted += std::string(accepted.empty() ? "" : ", ") + path_name(kind);
        }
        if (!switches.path_forced) refuse("ZRENGINE_FORCE_PATH", name, accepted);
    }
    if (const char *text = std::getenv("ZRENGINE_FORCE_STRIP"); text != nullptr && *text != 0) {
        char *end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old error would otherwise
        // reject a good number.
        errno = 0;
        const long columns = std::strtol(text, &end, 10);
        // "abc" leaves end at text and "64px" leaves it at 'p'; the upper bound keeps the cast to
        // int32_t exact where long has 64 bits.
        if (end == text || *end != 0 || errno != 0 || columns <= 0 || columns > INT32_MAX)
            refuse("ZRENGINE_FORCE_STRIP", text, "a whole number of columns from 1 to 2147483647");
        switches.strip_limit = int32_t(columns);
    }
    return switches;
}

std::atomic<bool> in_process{false};
test_switches in_process_switches{};

}  // namespace

test_switches switches_in_force() {
    if (in_process.load(std::memory_order_acquire)) return in_process_switches;
    // Initialised on the first call that finds no in-process switches; later changes to the
    // environment have no effect.
    static const test_switches environment = read_environment();
    return environment;
}

void set_test_switches(const test_switches *switches) {
    in_process.store(false, std::memory_order_release);
    if (switches == nullptr) return;
    // Copies the target pointer, not its characters, so the name must outlive its use here. The
    // release store below publishes the copy to the acquire load in switches_in_force.
    in_process_switches = *switches;
    in_process.store(true, std::memory_order_release);
}

}  // namespace zrengine

#endif
