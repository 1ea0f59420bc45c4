// SPDX-License-Identifier: BSD-3-Clause
// The engine's binary hole filling on bit-packed rows (engine/binary/packed.hpp), for arrays of
// rank 1 to 8: the work it needs and the filling itself. Nothing here allocates.
//
// Element x reads the elements x + d for the offsets d of a step plan prepared for erosion (d =
// cell - anchor). The background (false elements) reached from outside is the least set holding
// every background element that reads a position outside the array or a reached element; the
// filled image is its complement. The method: the reached set starts as the background that reads
// outside; a raster and an anti-raster sweep over the rows, in turn, add to each row the
// background its neighbour rows reach (a shifted word per offset) and then close the row along
// itself: runs of background are filled from a reached bit upward by one add (the carry runs
// through the run) and downward by six shifted steps; the sweeps go on while they change many
// words. What is left is a first-in first-out propagation of words: a word taken from the queue
// adds to each word that reads it what it reaches there, and the words that change are queued
// (each at most once at a time) but the first of them, which is spread at once, so that a long
// path (a spiral, a maze) is followed word by word without the queue, and costs a visit of a word
// per change of it, not a sweep.
#pragma once

#include <cstdint>

#include "packed.hpp"

namespace zrengine {
namespace binary {

// The words of work fill_holes needs for a plan: the reached background, a queue of one index
// per word, a flag byte per word (2.13 words per packed word), three rows and three words per
// structure row.
ZRENGINE_API int64_t fill_work_words(const step_plan &plan);

// Called after each sweep with the rows swept so far, of a total that counts one more pair of
// sweeps (so it grows while sweeps go on), and every 2^16 words of the propagation with done =
// total; a nonzero return stops the filling.
typedef int (*fill_progress)(int64_t done, int64_t total, void *user);

// What a filling did: its sweeps, and the words its propagation took from the queue.
struct fill_counts {
    int64_t sweeps = 0, words = 0;
};

// Fills the holes of image (packed rows of plan.shape, true elements set, the bits past each
// row's end anything) in place; plan from prepare_step with erode set, work fill_work_words
// words. Returns false when progress asked to stop, image then undefined; counts (when not null)
// receives what it did. most_sweeps, when positive, ends the sweeps after that many (the queue
// takes what is left), else they go on while they change more than a quarter of the words.
ZRENGINE_API bool fill_holes(const step_plan &plan, word *image, word *work, fill_progress progress, void *user,
                             fill_counts *counts = nullptr, int64_t most_sweeps = 0);

}  // namespace binary
}  // namespace zrengine
