// SPDX-License-Identifier: BSD-3-Clause
// Run-time choice of the engine: the widest vectors the CPU has, unless a test switch asks for less.
#include <cstring>

#include "engine_table.hpp"
#include "test_switches.hpp"

namespace zripp {

int usable_engines(const engine **out, int capacity) {
    int count = 0;
    auto add = [&](const engine &e) {
        if (count < capacity) out[count++] = &e;
    };
#if ZRIPP_HAVE_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) add(avx2_engine());
    add(sse2_engine());
#endif
    add(scalar_engine());
    return count;
}

const engine &active_engine() {
    // Only engines at or below the best one are safe to run on this CPU.
    struct engine_list {
        const engine *items[3];
        int count;
    };
    static const engine_list usable = [] {
        engine_list list{};
        list.count = usable_engines(list.items, 3);
        return list;
    }();
    if (const char *name = switches_in_force().target; name != nullptr)
        for (int i = 0; i < usable.count; ++i)
            if (std::strcmp(usable.items[i]->name, name) == 0) return *usable.items[i];
    return *usable.items[0];
}

}  // namespace zripp
