// SPDX-License-Identifier: BSD-3-Clause
// Run-time choice of the target: the widest vectors the CPU has, unless a test switch asks for less.
#include <cstring>

#include "../test_switches.hpp"
#include "targets.hpp"

namespace zrengine {

int usable_targets(const target_kernels **out, int capacity) {
    int count = 0;
    auto add = [&](const target_kernels &t) {
        if (count < capacity) out[count++] = &t;
    };
#if ZRENGINE_HAVE_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) add(avx2_kernels());
    add(sse2_kernels());
#endif
    add(scalar_kernels());
    return count;
}

const target_kernels &active_kernels() {
    // Only targets at or below the best one are safe to run on this CPU.
    struct target_list {
        const target_kernels *items[3];
        int count;
    };
    static const target_list usable = [] {
        target_list list{};
        list.count = usable_targets(list.items, 3);
        return list;
    }();
    if (const char *name = switches_in_force().target; name != nullptr)
        for (int i = 0; i < usable.count; ++i)
            if (std::strcmp(usable.items[i]->name, name) == 0) return *usable.items[i];
    return *usable.items[0];
}

}  // namespace zrengine
