// Run-time choice of the engine: the widest vectors the CPU has, unless ZRIPP_TARGET asks for less.
#include <cstdlib>
#include <cstring>

#include "engine.hpp"

namespace zripp {

namespace {

const engine &best_engine() {
#if ZRIPP_HAVE_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return avx2_engine();
    return sse2_engine();
#else
    return scalar_engine();
#endif
}

const engine &choose_engine() {
    const engine &best = best_engine();
    const char *forced = std::getenv("ZRIPP_TARGET");
    if (forced == nullptr) return best;
    const engine *candidates[] = {
#if ZRIPP_HAVE_X86
        &avx2_engine(), &sse2_engine(),
#endif
        &scalar_engine()};
    // Only engines at or below the best one are safe to run on this CPU.
    bool reachable = false;
    for (const engine *candidate : candidates) {
        if (candidate == &best) reachable = true;
        if (reachable && std::strcmp(candidate->name, forced) == 0) return *candidate;
    }
    return best;
}

}  // namespace

const engine &active_engine() {
    static const engine &chosen = choose_engine();
    return chosen;
}

}  // namespace zripp
