// SPDX-License-Identifier: BSD-3-Clause
// The test switches: the environment's, read once per process, or those a test sets in-process.
#include "test_switches.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace zrengine {

namespace {

test_switches read_environment() {
    test_switches switches{nullptr, false, path::runs, 0};
    if (const char *name = std::getenv("ZRIPP_TARGET"); name != nullptr) {
        for (const char *target : {"scalar", "sse2", "avx2"})
            if (std::strcmp(name, target) == 0) switches.target = target;
    }
    if (const char *name = std::getenv("ZRIPP_PATH"); name != nullptr) {
        for (const path kind : all_paths)
            if (std::strcmp(name, path_name(kind)) == 0) {
                switches.path_forced = true;
                switches.forced = kind;
            }
    }
    if (const char *text = std::getenv("ZRIPP_STRIP"); text != nullptr) {
        char *end = nullptr;
        const long columns = std::strtol(text, &end, 10);
        if (end != text && *end == 0 && columns > 0 && columns <= INT32_MAX) switches.strip_limit = int32_t(columns);
    }
    return switches;
}

std::atomic<bool> in_process{false};
test_switches in_process_switches{};

}  // namespace

test_switches switches_in_force() {
    if (in_process.load(std::memory_order_acquire)) return in_process_switches;
    static const test_switches environment = read_environment();
    return environment;
}

void set_test_switches(const test_switches *switches) {
    in_process.store(false, std::memory_order_release);
    if (switches == nullptr) return;
    in_process_switches = *switches;
    in_process.store(true, std::memory_order_release);
}

}  // namespace zrengine
