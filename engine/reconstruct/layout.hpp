// SPDX-License-Identifier: BSD-3-Clause
// Reconstruction's keys and layout (reconstruct.cpp): keys whose integer order is the element type's,
// the array with a margin of the footprint's reach, the footprint's offsets in it, and the parts of the
// work buffer. Internal linkage: only reconstruct.cpp includes it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "../reconstruct.hpp"
#include "queue.hpp"

namespace zrengine {
namespace {

// Keys are the lanes of the targets' vectors of the element's width: unsigned for 1 and 2 bytes,
// signed for 4 and 8 (an unsigned order moved by the sign bit).
template <class E>
using key_t = std::conditional_t<sizeof(E) == 1, uint8_t,
                                 std::conditional_t<sizeof(E) == 2, uint16_t,
                                                    std::conditional_t<sizeof(E) == 4, int32_t, int64_t>>>;

template <class E, class K = key_t<E>>
K key_of(E value, bool complement) {
    using U = std::make_unsigned_t<K>;
    constexpr U sign = U(U(1) << (8 * sizeof(U) - 1));
    U bits;
    std::memcpy(&bits, &value, sizeof bits);
    U key = bits;
    if constexpr (std::is_floating_point_v<E>)
        key = (bits & sign) ? U(~bits) : U(bits | sign);
    else if constexpr (std::is_signed_v<E>)
        key = U(bits ^ sign);
    if (complement) key = U(~key);
    return K(std::is_signed_v<K> ? U(key ^ sign) : key);
}

template <class E, class K = key_t<E>>
E value_of(K k, bool complement) {
    using U = std::make_unsigned_t<K>;
    constexpr U sign = U(U(1) << (8 * sizeof(U) - 1));
    U key = std::is_signed_v<K> ? U(U(k) ^ sign) : U(k);
    if (complement) key = U(~key);
    U bits = key;
    if constexpr (std::is_floating_point_v<E>)
        bits = (key & sign) ? U(key & ~sign) : U(~key);
    else if constexpr (std::is_signed_v<E>)
        bits = U(key ^ sign);
    E value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The array with its margin: extents, margins and element strides per axis, and its positions.
struct margin_layout {
    int32_t rank = 0;
    int64_t extent[max_rank] = {}, margin[max_rank] = {}, stride[max_rank] = {};
    int64_t positions = 1;  // of the array with its margin
    int64_t rows = 1;       // of the array itself: the product of its outer extents
    int64_t offsets = 0;    // footprint cells other than the anchor
};

bool make_layout(const reconstruct_problem &p, margin_layout *out) {
    const volume_extents &a = p.array, &f = p.footprint.size;
    if (a.rank < 1 || a.rank > max_rank || f.rank != a.rank || element_bytes(p.element) == 0) return false;
    if (p.op != operation::erode && p.op != operation::dilate) return false;
    if (p.footprint.kind != mask_kind::box && (p.footprint.kind != mask_kind::cells || !p.footprint.cells)) return false;
    margin_layout l;
    l.rank = a.rank;
    int64_t cells = 1;
    for (int32_t k = 0; k < a.rank; ++k) {
        if (a.extent[k] < 1 || f.extent[k] < 1 || p.anchor[k] < 0 || p.anchor[k] >= f.extent[k]) return false;
        l.extent[k] = a.extent[k];
        l.margin[k] = std::max<int64_t>(p.anchor[k], f.extent[k] - 1 - p.anchor[k]);
        cells *= f.extent[k];
        if (cells > (int64_t(1) << 31)) return false;
    }
    for (int32_t k = a.rank - 1; k >= 0; --k) {
        l.stride[k] = l.positions;
        const int64_t padded = l.extent[k] + 2 * l.margin[k];
        if (l.positions > (int64_t(1) << 57) / padded) return false;  // so the work bytes fit in 63 bits
        l.positions *= padded;
        if (k < a.rank - 1) l.rows *= l.extent[k];
    }
    if (p.footprint.kind == mask_kind::box)
        l.offsets = cells - 1;
    else
        for (int64_t c = 0; c < cells; ++c) l.offsets += p.footprint.cells[c] != 0;
    if (p.footprint.kind == mask_kind::cells) {
        int64_t anchor_cell = 0;
        for (int32_t k = 0; k < a.rank; ++k) anchor_cell = anchor_cell * f.extent[k] + p.anchor[k];
        l.offsets -= p.footprint.cells[anchor_cell] != 0;
    }
    *out = l;
    return true;
}

// The footprint's offsets in the array with its margin, by class: those before the position in raster
// order first, [0, ends[0]) moving to an earlier row and [ends[0], ends[1]) staying in the row; then
// [ends[1], ends[2]) the row's later positions and the rest later rows. Returns their count.
int64_t footprint_offsets(const reconstruct_problem &p, const margin_layout &l, int64_t *offset, int64_t ends[3]) {
    const volume_extents &f = p.footprint.size;
    int64_t cells = 1;
    for (int32_t k = 0; k < l.rank; ++k) cells *= f.extent[k];
    // The class of a cell's offset: 0 earlier rows, 1 earlier in the row, 2 later in the row, 3
    // later rows; -1 for the anchor and cells that are off.
    auto class_of = [&](int64_t c, int64_t *flat) {
        if (p.footprint.kind == mask_kind::cells && !p.footprint.cells[c]) return -1;
        int64_t rest = c;
        bool same_row = true;
        *flat = 0;
        for (int32_t k = l.rank - 1; k >= 0; --k) {
            const int64_t d = rest % f.extent[k] - p.anchor[k];
            rest /= f.extent[k];
            *flat += d * l.stride[k];
            if (k < l.rank - 1 && d != 0) same_row = false;
        }
        if (*flat == 0) return -1;
        return *flat < 0 ? (same_row ? 1 : 0) : (same_row ? 2 : 3);
    };
    int64_t n = 0;
    for (int wanted = 0; wanted < 4; ++wanted) {
        for (int64_t c = 0, flat; c < cells; ++c)
            if (class_of(c, &flat) == wanted) offset[n++] = flat;
        if (wanted < 3) ends[wanted] = n;
    }
    return n;
}

// The work's parts, in the order of their alignment: the offsets, the queue's chunks and their links,
// the result's and the mask's keys, a row of keys, and the flags of the queued entries.
struct work_parts {
    int64_t offsets, queue, links, keys, row, flags, total;
};

// The queue's indices (queue.hpp): two entries per position and the chunks' numbers, 4 bytes each
// while they fit.
int64_t index_bytes_of(const margin_layout &l) { return l.positions < (int64_t(1) << 31) ? 4 : 8; }

work_parts parts_of(const margin_layout &l, int32_t key_bytes) {
    const int64_t index_bytes = index_bytes_of(l), chunks = chunks_for(l.positions, key_bytes);
    auto aligned = [](int64_t bytes) { return (bytes + 7) / 8 * 8; };  // each part starts 8-byte aligned
    work_parts w;
    w.offsets = 0;
    w.queue = w.offsets + 8 * l.offsets;
    w.links = w.queue + index_bytes * chunk_size * chunks;
    w.keys = w.links + aligned(index_bytes * chunks);
    w.row = w.keys + aligned(2 * key_bytes * l.positions);
    w.flags = w.row + aligned(key_bytes * l.extent[l.rank - 1]);
    w.total = w.flags + l.positions + 7;  // and room to align the start
    return w;
}

}  // namespace
}  // namespace zrengine
