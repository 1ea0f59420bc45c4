// The portable engine, written once against a target's vector interface and instantiated per CPU
// target by engine_<target>.cpp: the strip loop over the image and the choice of the plan's path.
// Internal linkage throughout, so that no target's code is merged into another's.
#pragma once

#include "path_columns.hpp"
#include "path_direct.hpp"
#include "path_line.hpp"
#include "path_runs.hpp"
#include "path_separable.hpp"
#include "row_kernels.hpp"

namespace zripp {
namespace {

template <class Target, class E, bool IsMax>
struct morphology_engine {
    using K = row_kernels<Target, E, IsMax>;
    using L = typename K::L;
    using strip = typename K::strip;
    static constexpr int N = K::N;

    static void fill_image(const operation_args &a, E value) {
        for (int y = 0; y < a.roi.height; ++y) {
            E *row = reinterpret_cast<E *>(static_cast<unsigned char *>(a.dst) + y * a.dst_step);
            for (int x = 0; x < a.roi.width; ++x) row[x] = value;
        }
    }

    static void operate(const operation_args &a) {
        const plan &p = *a.header;
        E border_value;
        std::memcpy(&border_value, a.border_value, sizeof border_value);
        if (p.kind == path::empty) {
            // A maximum over nothing is the lowest value, infinities counted; a minimum the highest.
            // On-cells beyond reach read only the border.
            if (p.beyond_reach)
                fill_image(a, border_value);
            else if constexpr (K::is_real)
                fill_image(a, IsMax ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity());
            else
                fill_image(a, K::identity);
            return;
        }
        const cell_at anchor = IsMax ? p.dilate_anchor : p.erode_anchor;
        const int ax = anchor.col;
        const int ay = anchor.row;

        strip s;
        s.src = static_cast<const unsigned char *>(a.src);
        s.src_step = a.src_step;
        s.dst = static_cast<unsigned char *>(a.dst);
        s.dst_step = a.dst_step;
        s.width = a.roi.width;
        s.height = a.roi.height;
        s.border = K::to_lane(border_value);
        // An image larger than this cannot share the caches with its result. The paths that run
        // at the speed of memory (columns, direct) read its source past the caches, so that the
        // result stays cached for the caller (and for a clean-up pass over it). Storing the
        // result past the caches as well measured slower: up to 1.6x for 16 MiB images.
        constexpr int64_t large_image_bytes = int64_t(8) << 20;
        s.large = int64_t(s.height) * s.src_step > large_image_bytes;
        s.slots = reinterpret_cast<L *>((reinterpret_cast<uintptr_t>(a.work) + 63) & ~uintptr_t(63));
        s.stride = p.slot_stride;
        // The scratch beyond the slot bytes is placed by the size query's layout, whatever stride the path uses.
        auto *reads = reinterpret_cast<int64_t *>(s.slots + int64_t(p.geometry.slot_count) * p.geometry.slot_stride);

        const int strip_width = min_int(p.strip_width, s.width);
        for (int x0 = 0; x0 < s.width; x0 += strip_width) {
            s.x0 = x0;
            s.w = min_int(strip_width, s.width - x0);
            s.c0 = int64_t(x0) - ax;
            s.n_pad = round_up(s.w, N) + p.mask.width - 1 + N;
            switch (p.kind) {
                case path::runs: runs_path<Target, E, IsMax>::runs_strip(p, a.runs, s, ay, reads); break;
                case path::separable:
                    if (p.band_vertical_direct)
                        separable_path<Target, E, IsMax>::separable_direct(p, a.runs, s, ay, reads);
                    else
                        separable_path<Target, E, IsMax>::separable_blocks(p, a.runs, s, ay, reads);
                    break;
                case path::line: line_path<Target, E, IsMax>::line_strip(p, s, ay); break;
                case path::columns: columns_path<Target, E, IsMax>::columns_strip(p, a.runs, s, ay); break;
                case path::direct: direct_path<Target, E, IsMax>::direct_strip(p, a.runs, s, ay); break;
                case path::empty: break;
            }
        }
        // On-cells beyond reach read the border for every pixel: unless it is the identity, it
        // takes part in every result.
        if (p.beyond_reach && s.border != K::identity) merge_border(a, s.border);
    }

    static void merge_border(const operation_args &a, L border) {
        for (int y = 0; y < a.roi.height; ++y) {
            E *row = reinterpret_cast<E *>(static_cast<unsigned char *>(a.dst) + y * a.dst_step);
            for (int x = 0; x < a.roi.width; ++x) K::store_lane(row + x, K::op_lane(K::to_lane(row[x]), border));
        }
    }
};

template <class Target>
const engine &make_engine() {
    static const engine table = {
        Target::name,
        {
            {&morphology_engine<Target, uint8_t, false>::operate, &morphology_engine<Target, uint8_t, true>::operate},
            {&morphology_engine<Target, int16_t, false>::operate, &morphology_engine<Target, int16_t, true>::operate},
            {&morphology_engine<Target, uint16_t, false>::operate, &morphology_engine<Target, uint16_t, true>::operate},
            {&morphology_engine<Target, float, false>::operate, &morphology_engine<Target, float, true>::operate},
        }};
    return table;
}

}  // namespace
}  // namespace zripp
