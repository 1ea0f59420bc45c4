#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Binary morphology: zrmorphop.ndimage's binary_* against scipy.ndimage's in the same process, in ms per call.

Cases: binary_opening by a disk of radius 5 (x² + y² <= 25) of a random 2048² bool image at 50 %, by a ball of
radius 5 of a random 128³ one, binary_dilation(iterations=10) by the default cross of a 2048² one. Contenders:
scipy; ours on the library's packed rows (zrm_binary_array) and on steps of the array engine on the bytes
(zrmorphop._binary.PACKED = False), each with one thread and the library's rule (threads=-1). Every contender's
result is first compared with scipy's. Round by round, in a new random order each round, each contender is timed
once (a sample: the median of --calls calls; scipy one call); figures are medians over --rounds rounds, with the
load average of the machine before and after. --out appends the table to a markdown file.
"""
import argparse
import os
import random
import statistics
import time

import numpy as np
import scipy.ndimage as ndi

from zrmorphop import _binary, ndimage as zn


def disk(radius):
    y, x = np.ogrid[-radius:radius + 1, -radius:radius + 1]
    return x * x + y * y <= radius * radius


def ball(radius):
    z, y, x = np.ogrid[-radius:radius + 1, -radius:radius + 1, -radius:radius + 1]
    return x * x + y * y + z * z <= radius * radius


def cases(rng):
    flat, solid = rng.random((2048, 2048)) < 0.5, rng.random((128,) * 3) < 0.5
    return {
        "opening, disk 5, 2048²": lambda f, **k: f.binary_opening(flat, disk(5), **k),
        "opening, ball 5, 128³": lambda f, **k: f.binary_opening(solid, ball(5), **k),
        "dilation x10, cross, 2048²": lambda f, **k: f.binary_dilation(flat, iterations=10, **k),
    }


def contenders():
    def ours(packed, threads):
        def run(case):
            _binary.PACKED = packed
            try:
                return case(zn, threads=threads)
            finally:
                _binary.PACKED = True
        return run
    return {"scipy": lambda case: case(ndi), "packed, 1 thread": ours(True, 1), "packed, auto": ours(True, -1),
            "bytes, 1 thread": ours(False, 1), "bytes, auto": ours(False, -1)}


def sample(run, case, calls):
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        run(case)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls", type=int, default=5)
    parser.add_argument("--out", help="a markdown file to append the table to")
    args = parser.parse_args()
    rng = np.random.default_rng(1)
    table, runs = cases(rng), contenders()
    for name, case in table.items():
        expected = runs["scipy"](case)
        for label, run in runs.items():
            assert np.array_equal(run(case), expected), f"{label} differs from scipy on {name}"
    load = os.getloadavg()[0]
    samples = {(c, r): [] for c in table for r in runs}
    order = [(c, r) for c in table for r in runs]
    for _ in range(args.rounds):
        random.shuffle(order)
        for c, r in order:
            samples[c, r].append(sample(runs[r], table[c], 1 if r == "scipy" else args.calls))
    lines = [f"Load average {load:.1f} before, {os.getloadavg()[0]:.1f} after, {os.cpu_count()} cores; medians of "
             f"{args.rounds} interleaved rounds, ms per call (scipy's time / ours in brackets).", "",
             "| case | " + " | ".join(runs) + " |", "|---" * (len(runs) + 1) + "|"]
    for c in table:
        base = statistics.median(samples[c, "scipy"])
        cells = []
        for r in runs:
            t = statistics.median(samples[c, r])
            cells.append(f"{t * 1e3:.1f}" if r == "scipy" else f"{t * 1e3:.2f} ({base / t:.0f} x)")
        lines.append(f"| {c} | " + " | ".join(cells) + " |")
    text = "\n".join(lines)
    print(text)
    if args.out:
        with open(args.out, "a") as out:
            out.write(text + "\n\n")


if __name__ == "__main__":
    main()
