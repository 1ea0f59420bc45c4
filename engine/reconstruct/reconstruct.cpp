// SPDX-License-Identifier: BSD-3-Clause
// Geodesic reconstruction (reconstruct.hpp): the array and mask copied into keys with a margin
// (layout.hpp), pairs of raster and anti-raster scans, the propagation from the positions they leave
// able to raise a neighbour, the keys copied back.
//
// Keys are integers of the element's width whose order is the element's (the reals by their bits),
// complemented for reconstruction by erosion, so that one method, reconstruction by dilation on
// keys, serves both. The margin of the footprint's reach holds the least key in the result and the
// mask alike: a margin position never rises (its mask is reached) and never raises another, so no
// position needs a bounds check.
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "../reconstruct.hpp"
#include "../targets/targets.hpp"
#include "layout.hpp"
#include "propagate.hpp"

namespace zrengine {
namespace {

// The reconstruction of one element type E in keys K, with queue indices I.
template <class E, class I>
class reconstruction {
    using K = key_t<E>;

public:
    reconstruction(const reconstruct_problem &p, const margin_layout &l, uint8_t *work, reconstruct_progress progress,
                   void *user)
        : p_(p), l_(l), progress_(progress), user_(user) {
        uint8_t *base = work + (8 - reinterpret_cast<uintptr_t>(work) % 8) % 8;
        const work_parts w = parts_of(l, sizeof(K));
        offset_ = reinterpret_cast<int64_t *>(base + w.offsets);
        entries_ = reinterpret_cast<I *>(base + w.queue);
        links_ = reinterpret_cast<I *>(base + w.links);
        j_ = reinterpret_cast<K *>(base + w.keys);
        i_ = j_ + l.positions;
        row_ = reinterpret_cast<K *>(base + w.row);
        queued_ = base + w.flags;
        width_ = l.extent[l.rank - 1];
    }

    reconstruct_result run(const volume_view &marker, const volume_view &mask, const volume_target &dst) {
        int64_t ends[3];
        count_ = footprint_offsets(p_, l_, offset_, ends);
        before_ = ends[0], in_row_ = ends[1], after_row_ = ends[2];
        if (!load(marker, mask)) return reconstruct_result::marker_beyond_mask;
        // Scans are cheap per position and the propagation dear (a branch per neighbour that goes
        // either way), so pairs of scans run while the anti-raster scan of a pair raises an eighth
        // of the positions or more, up to 16 pairs. What it raised foretells the next pair's gain;
        // the raster scan's does not (a plateau reached from a corner rises in one raster scan).
        const int64_t elements = l_.rows * width_;
        for (int pair = 0; pair < 16; ++pair) {
            int64_t forward = 0, backward = 0;
            total_ = scanned_ + 4 * elements;
            if (!scan<false>(&forward) || !scan<true>(&backward)) return reconstruct_result::cancelled;
            if (backward * 8 < elements) break;
        }
        total_ = scanned_;
        level_queue<K, I> queue(entries_, links_, chunks_for(l_.positions, sizeof(K)));
        seed_queue(&queue);
        if (!propagate(j_, i_, queued_, offset_, count_, &queue, progress_, total_, user_))
            return reconstruct_result::cancelled;
        store(dst);
        return reconstruct_result::done;
    }

private:
    // Calls f(row index, start of the row in the array with its margin, byte offsets of the row in the
    // marker, mask and result views) for every row in raster order, or in reverse.
    template <class F>
    bool each_row(bool reverse, const int64_t *step_a, const int64_t *step_b, const int64_t *step_c, F &&f) {
        const int32_t outer = l_.rank - 1;
        for (int64_t r = 0; r < l_.rows; ++r) {
            int64_t row = reverse ? l_.rows - 1 - r : r, rest = row;
            int64_t start = l_.margin[outer], a = 0, b = 0, c = 0;
            for (int32_t k = outer - 1; k >= 0; --k) {
                const int64_t index = rest % l_.extent[k];
                rest /= l_.extent[k];
                start += (index + l_.margin[k]) * l_.stride[k];
                if (step_a) a += index * step_a[k], b += index * step_b[k], c += index * step_c[k];
            }
            f(start, a, b, c);
            if (progress_ && ((r + 1) % std::max<int64_t>(1, (int64_t(1) << 16) / width_) == 0 || r + 1 == l_.rows)) {
                if (progress_(scanned_ + (r + 1) * width_, total_, user_)) return false;
            }
        }
        scanned_ += l_.rows * width_;
        return true;
    }

    // The least key on the margin of the result's and the mask's keys; the rest is written by load.
    void fill_margins() {
        const int32_t last = l_.rank - 1;
        const int64_t padded_width = width_ + 2 * l_.margin[last], padded_rows = l_.positions / padded_width;
        const K least = std::numeric_limits<K>::lowest();
        for (K *keys : {j_, i_})
            for (int64_t r = 0; r < padded_rows; ++r) {
                K *row = keys + r * padded_width;
                bool inside = true;
                for (int64_t k = last - 1, rest = r; k >= 0; --k) {
                    const int64_t index = rest % (l_.extent[k] + 2 * l_.margin[k]) - l_.margin[k];
                    rest /= l_.extent[k] + 2 * l_.margin[k];
                    inside = inside && index >= 0 && index < l_.extent[k];
                }
                if (!inside) {
                    std::fill(row, row + padded_width, least);
                } else {
                    std::fill(row, row + l_.margin[last], least);
                    std::fill(row + l_.margin[last] + width_, row + padded_width, least);
                }
            }
    }

    bool load(const volume_view &marker, const volume_view &mask) {
        fill_margins();
        std::memset(queued_, 0, size_t(l_.positions));
        const bool complement = p_.op == operation::erode;
        bool below = true;
        const reconstruct_progress saved = progress_;
        progress_ = nullptr;
        each_row(false, marker.step, mask.step, mask.step, [&](int64_t start, int64_t a, int64_t b, int64_t) {
            const E *m = reinterpret_cast<const E *>(static_cast<const uint8_t *>(marker.data) + a);
            const E *s = reinterpret_cast<const E *>(static_cast<const uint8_t *>(mask.data) + b);
            K *j = j_ + start, *i = i_ + start;
            K beyond = 0;
            const int64_t width = width_;
            for (int64_t x = 0; x < width; ++x) {
                j[x] = key_of<E>(m[x], complement);
                i[x] = key_of<E>(s[x], complement);
                beyond |= K(j[x] > i[x]);
            }
            below = below && !beyond;
        });
        progress_ = saved;
        scanned_ = 0;
        return below;
    }

    void store(const volume_target &dst) {
        const bool complement = p_.op == operation::erode;
        progress_ = nullptr;
        each_row(false, dst.step, dst.step, dst.step, [&](int64_t start, int64_t a, int64_t, int64_t) {
            E *out = reinterpret_cast<E *>(static_cast<uint8_t *>(dst.data) + a);
            const K *j = j_ + start;
            const int64_t width = width_;
            for (int64_t x = 0; x < width; ++x) out[x] = value_of<E>(j[x], complement);
        });
    }

    // The running maximum over the offsets [first, end) that move to other rows, into row_.
    void other_rows(const K *j, int64_t first, int64_t end) {
        if (first == end) return;
        K *const row = row_;
        const int64_t width = width_, *const offset = offset_;
        const K *a = j + offset[first];
        for (int64_t x = 0; x < width; ++x) row[x] = a[x];
        for (int64_t o = first + 1; o < end; ++o) {
            const K *b = j + offset[o];
            for (int64_t x = 0; x < width; ++x) row[x] = std::max(row[x], b[x]);
        }
    }

    // One scan in raster order (Reverse: anti-raster order), each position raised to the largest of
    // the neighbours the scan has visited, under its mask; adds the positions that rose to *rose.
    template <bool Reverse>
    bool scan(int64_t *rose) {
        const int64_t rows_first = Reverse ? after_row_ : 0, rows_end = Reverse ? count_ : before_;
        const int64_t row_first = Reverse ? in_row_ : before_, row_end = Reverse ? after_row_ : in_row_;
        const bool rows = rows_end > rows_first;
        const bool one_step = row_end - row_first == 1 && offset_[row_first] == (Reverse ? 1 : -1);
        const clamp_chain_entry chain = active_kernels().clamp_chains[sizeof(K) == 1 ? 0 : sizeof(K) == 2 ? 1 : sizeof(K) == 4 ? 2 : 3][Reverse];
        int64_t count = 0;
        const bool finished = each_row(Reverse, nullptr, nullptr, nullptr, [&](int64_t start, int64_t, int64_t, int64_t) {
            // Locals: a store of byte keys may alias anything the closure or the object holds.
            const int64_t width = width_, *const offset = offset_, first = row_first, end = row_end;
            K *const row = row_;
            K *const j = j_ + start;
            const K *const i = i_ + start;
            // Without the neighbours in the row, vector wide: row = min(max(j, other rows), i).
            if (rows) {
                other_rows(j, rows_first, rows_end);
                for (int64_t x = 0; x < width; ++x) row[x] = std::min(std::max(j[x], row[x]), i[x]);
            } else {
                for (int64_t x = 0; x < width; ++x) row[x] = j[x];
            }
            int64_t changed = 0;
            if (one_step) {
                // The chain along the row, each position after the one before it, by the target.
                chain(row, i, row, width, j + (Reverse ? width : -1));
                for (int64_t x = 0; x < width; ++x) {
                    changed += row[x] != j[x];
                    j[x] = row[x];
                }
            } else {
                for (int64_t n = 0; n < width; ++n) {
                    const int64_t x = Reverse ? width - 1 - n : n;
                    K v = row[x];
                    for (int64_t o = first; o < end; ++o) v = std::max(v, std::min(j[x + offset[o]], i[x]));
                    changed += v != j[x];
                    j[x] = v;
                }
            }
            count += changed;
        });
        *rose += count;
        return finished;
    }

    // Queues every position whose value can raise an earlier one that reads it, after an
    // anti-raster scan, which left the readers after it final. row_ flags them.
    void seed_queue(level_queue<K, I> *queue) {
        const reconstruct_progress saved = progress_;
        progress_ = nullptr;
        each_row(false, nullptr, nullptr, nullptr, [&](int64_t start, int64_t, int64_t, int64_t) {
            const int64_t width = width_, *const offset = offset_, readers = in_row_;
            K *const row = row_;
            const K *const j = j_ + start, *const i = i_ + start;
            std::fill(row, row + width, K(0));
            for (int64_t o = 0; o < readers; ++o) {
                const K *jq = j - offset[o], *iq = i - offset[o];
                for (int64_t x = 0; x < width; ++x) row[x] |= K((jq[x] < j[x]) & (jq[x] < iq[x]));
            }
            uint8_t *const queued = queued_ + start;
            for (int64_t x = 0; x < width; ++x)
                if (row[x]) {
                    queued[x] = seed_queued;
                    queue->push(2 * (start + x) + 1, j[x]);
                }
        });
        progress_ = saved;
    }

    const reconstruct_problem &p_;
    const margin_layout &l_;
    reconstruct_progress progress_;
    void *user_;
    int64_t *offset_;
    I *entries_, *links_;  // the queue's chunks and their links
    K *j_, *i_, *row_;
    uint8_t *queued_;
    int64_t width_ = 0, total_ = 0, scanned_ = 0;
    int64_t before_ = 0, in_row_ = 0, after_row_ = 0, count_ = 0;  // the offsets' classes (layout.hpp)
};

}  // namespace

bool reconstruct_work_bytes(const reconstruct_problem &problem, int64_t *work_bytes) {
    margin_layout l;
    if (!make_layout(problem, &l)) return false;
    const work_parts w = parts_of(l, element_bytes(problem.element));
    if (w.total > (int64_t(1) << 62)) return false;
    *work_bytes = w.total;
    return true;
}

reconstruct_result reconstruct(const reconstruct_problem &problem, const volume_view &marker, const volume_view &mask,
                               const volume_target &dst, uint8_t *work, reconstruct_progress progress, void *user) {
    margin_layout l;
    if (!make_layout(problem, &l)) return reconstruct_result::not_served;
    reconstruct_result result = reconstruct_result::not_served;
    visit_element(problem.element, [&](auto element) {
        using E = decltype(element);
        if (index_bytes_of(l) == 4)
            result = reconstruction<E, uint32_t>(problem, l, work, progress, user).run(marker, mask, dst);
        else
            result = reconstruction<E, uint64_t>(problem, l, work, progress, user).run(marker, mask, dst);
    });
    return result;
}

}  // namespace zrengine
