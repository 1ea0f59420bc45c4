// SPDX-License-Identifier: BSD-3-Clause
// A target's kernels, written once against its vector interface and instantiated per CPU target by
// targets/<target>.cpp: the strip loop over the image that runs the plan's path kernel, and the
// passes over results.
// Internal linkage throughout, so that no target's code is merged into another's.
#pragma once

#include "../passes/clamp_chain.hpp"
#include "../passes/combine.hpp"
#include "../passes/extremes.hpp"
#include "../passes/infinities.hpp"
#include "../paths/columns.hpp"
#include "../paths/direct.hpp"
#include "../paths/line.hpp"
#include "../paths/pairs.hpp"
#include "../paths/row_kernels.hpp"
#include "../paths/runs.hpp"
#include "../paths/separable.hpp"
#include "targets.hpp"

namespace zrengine {
namespace {

template <class Target, class E, operation Op, nan_policy Nan>
struct morphology_kernel {
    ZRENGINE_KERNEL_NAMES(Target, E, Op, Nan);
    // The strip goes by value: a copy no store can alias, so that kernels keep its fields in
    // registers across their stores.
    using kernel = void (*)(const plan &, const unsigned char *, strip, int64_t);

    static kernel kernel_of(path kind) {
#define ZRENGINE_KERNEL_CASE(name) \
    case path::name: return &name##_path<Target, E, Op, Nan>::run;
        switch (kind) {
            ZRENGINE_PATHS(ZRENGINE_KERNEL_CASE)
            case path::empty: break;
        }
#undef ZRENGINE_KERNEL_CASE
        return nullptr;
    }

    static void fill_image(const operation_args &a, E value) {
        const L lane = K::to_lane(value);
        for (int y = a.first_row; y < a.end_row; ++y) {
            E *row = reinterpret_cast<E *>(static_cast<unsigned char *>(a.dst) + y * a.dst_step);
            for (int x = 0; x < a.roi.width; ++x) K::store_lane(row + x, lane);
        }
    }

    // On-cells beyond reach read the border for every pixel: unless it is the lanes' identity, it
    // takes part in every result (for the reals under omit even the identity border does, as it
    // wins over NaN).
    static void merge_border(const operation_args &a, L border) {
        for (int y = a.first_row; y < a.end_row; ++y) {
            E *row = reinterpret_cast<E *>(static_cast<unsigned char *>(a.dst) + y * a.dst_step);
            for (int x = 0; x < a.roi.width; ++x) K::store_lane(row + x, K::op_lane(K::to_lane(row[x]), border));
        }
    }

    static void operate(const operation_args &a) {
        const plan &p = *a.planned;
        E border_value;
        std::memcpy(&border_value, a.border_value, sizeof border_value);
        const kernel run = kernel_of(p.kind);
        if (run == nullptr) {
            // A maximum over nothing is the lowest value, infinities counted; a minimum the
            // highest. On-cells beyond reach read only the border.
            fill_image(a, p.beyond_reach ? border_value : K::is_max ? lowest_value<E>() : highest_value<E>());
            return;
        }
        const box_anchor anchor = K::is_max ? p.dilate_anchor : p.erode_anchor;

        strip s;
        s.src = static_cast<const unsigned char *>(a.src);
        s.src_step = a.src_step;
        s.dst = static_cast<unsigned char *>(a.dst);
        s.dst_step = a.dst_step;
        s.width = a.roi.width;
        s.height = a.roi.height;
        s.y_begin = a.first_row;
        s.y_end = a.end_row;
        s.border = K::to_lane(border_value);
        s.col_mode = p.border.col;
        s.row_mode = p.border.row;
        // An image larger than this cannot share the caches with its result. The paths that run
        // at the speed of memory (columns, direct) read its source past the caches, so that the
        // result stays cached for the caller (and for a clean-up pass over it).
        constexpr int64_t large_image_bytes = int64_t(8) << 20;
        s.large = int64_t(s.height) * s.src_step > large_image_bytes;
        s.slots = reinterpret_cast<L *>((reinterpret_cast<uintptr_t>(a.work) + 63) & ~uintptr_t(63));
        s.stride = p.slot_stride;
        // The detail is read from an aligned copy after the slots, placed by the size query's
        // layout whatever stride the path uses.
        auto *detail = reinterpret_cast<unsigned char *>(s.slots + slot_elements(p.geometry));
        std::memcpy(detail, a.detail, size_t(p.detail_bytes));

        // Counted in 64 bits: the strip after the last may start past 2^31 - 1.
        const int strip_width = min_int(p.strip_width, s.width);
        for (int64_t x0 = 0; x0 < s.width; x0 += strip_width) {
            s.x0 = int(x0);
            s.w = int(s.width - x0 < strip_width ? s.width - x0 : strip_width);
            s.c0 = x0 - anchor.col;
            s.n_pad = round_up(s.w, N) + p.mask.width - 1 + N;
            s.n_read = s.w + p.mask.width - 1;
            K::map_edges(s);
            run(p, detail, s, anchor.row);
        }
        if (p.beyond_reach && s.border != K::identity) merge_border(a, s.border);
    }
};

// The table's entry for E and Op: the reals have kernels for each NaN policy, chosen by the plan;
// the integer types, which have no NaN, one set.
template <class Target, class E, operation Op>
void operate(const operation_args &a) {
    if constexpr (element_traits<E>::is_real)
        if (a.planned->nan == nan_policy::omit) return morphology_kernel<Target, E, Op, nan_policy::omit>::operate(a);
    morphology_kernel<Target, E, Op, nan_policy::propagate>::operate(a);
}

template <class Target, class... E>
void fill_table(kernel_entry (*table)[2], type_list<E...>) {
    ((table[type_index(element_traits<E>::id)][int(operation::erode)] = &operate<Target, E, operation::erode>,
      table[type_index(element_traits<E>::id)][int(operation::dilate)] = &operate<Target, E, operation::dilate>),
     ...);
}

template <class Target, class E>
void combine_entry_of(const combine_args &a) {
    combine_pass<Target, E>::run(a.dst, a.dst_step, a.other, a.other_step, a.width, a.rows, a.order, a.saturate);
}

template <class Target, class... E>
void fill_combine(combine_entry *table, type_list<E...>) {
    ((table[type_index(element_traits<E>::id)] = &combine_entry_of<Target, E>), ...);
}

// The elementwise extremes of E, and their chains, under each NaN policy; the integer types have
// one set.
template <class Target, class E, operation Op>
void fill_extremes_for(extremes_entry *entry, chain_entry *chain) {
    constexpr nan_policy omit = element_traits<E>::is_real ? nan_policy::omit : nan_policy::propagate;
    using propagating = extremes_pass<Target, E, Op, nan_policy::propagate>;
    using omitting = extremes_pass<Target, E, Op, omit>;
    entry[int(nan_policy::propagate)] = &propagating::run;
    entry[int(nan_policy::omit)] = &omitting::run;
    chain[int(nan_policy::propagate)] = &propagating::chain;
    chain[int(nan_policy::omit)] = &omitting::chain;
}
template <class Target, class E>
void fill_extremes_of(extremes_entry (*entry)[2], chain_entry (*chain)[2]) {
    fill_extremes_for<Target, E, operation::erode>(entry[int(operation::erode)], chain[int(operation::erode)]);
    fill_extremes_for<Target, E, operation::dilate>(entry[int(operation::dilate)], chain[int(operation::dilate)]);
}

template <class Target, class... E>
void fill_extremes(target_kernels &made, type_list<E...>) {
    (fill_extremes_of<Target, E>(made.extremes[type_index(element_traits<E>::id)],
                                 made.chains[type_index(element_traits<E>::id)]),
     ...);
}

template <class Target, class... L>
void fill_clamp_chains(clamp_chain_entry (*table)[2]) {
    int width = 0;
    ((table[width][0] = &clamp_chain<Target, L, false>::run, table[width++][1] = &clamp_chain<Target, L, true>::run), ...);
}

template <class Target>
const target_kernels &make_kernels() {
    static const target_kernels table = [] {
        target_kernels made{Target::name, {}, &infinities_pass<Target>::run, {}, {}, {}, {}};
        fill_table<Target>(made.run, element_types{});
        fill_combine<Target>(made.combine, element_types{});
        fill_extremes<Target>(made, element_types{});
        fill_clamp_chains<Target, uint8_t, uint16_t, int32_t, int64_t>(made.clamp_chains);
        return made;
    }();
    return table;
}

}  // namespace
}  // namespace zrengine
