#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Volumes through Python: zrmorphop.morphology.dilation (one thread, the ignore border, into an out= array made
once) against the same call
through the C API (zrm_morph_array in bench/volume_timer.cpp) and against scipy.ndimage.grey_dilation and
scikit-image's dilation, on 128^3 uint8 and float32 volumes by balls of radius 3, 7 and 15 and a cube of 15.

Round by round, in a new random order of the cases and of the contenders of a case, each contender is timed
once (the median of --calls calls); the peers, whose calls take seconds, once per case in the first round
(their per-call figure is that one call). Figures are medians over the rounds; ours is checked against
scipy's (constant border at the type's lowest value, which is the ignore border for dilation) first.
"""
import argparse
import os
import random
import statistics
import sys
import tempfile
import time

import numpy as np
import scipy.ndimage as ndi
import skimage.morphology as sm

import zrmorphop.morphology as zm

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from volume_bench import Timer  # noqa: E402


def cases(side):
    rng = np.random.default_rng(3)
    volumes = {"uint8": rng.integers(0, 256, (side,) * 3, dtype=np.uint8),
               "float32": rng.random((side,) * 3, dtype=np.float32)}
    footprints = [(f"ball{r}", sm.ball(r).astype(bool), False) for r in (3, 7, 15)]
    footprints.append(("cube15", np.ones((15, 15, 15), bool), True))
    return [(t, v, f, fp, box) for t, v in volumes.items() for f, fp, box in footprints]


def median_call(call, calls):
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--timer", required=True, help="the built zrmorph_volume_timer")
    parser.add_argument("--side", type=int, default=128)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls", type=int, default=3)
    parser.add_argument("--peers", action="store_true", help="also time scipy and scikit-image (minutes)")
    args = parser.parse_args()
    table = cases(args.side)
    with tempfile.TemporaryDirectory() as workdir:
        timer = Timer(args.timer, workdir)
        names = {}
        for tname, volume, fname, fp, box in table:
            names[(tname, fname)] = (timer.volume(f"{tname}", volume), timer.mask(fname, fp, box))
            small = volume[:24, :24, :24]
            lowest = float(np.iinfo(small.dtype).min if small.dtype.kind == "u" else -np.inf)
            want = ndi.grey_dilation(small, footprint=fp, mode="constant", cval=lowest)
            if not np.array_equal(zm.dilation(small, fp, threads=1), want):
                raise SystemExit(f"{tname} {fname}: ours differs from scipy's")
        samples = {(t, f): {"python": [], "c api": []} for t, _, f, _, _ in table}
        peers = {}
        for round_index in range(args.rounds):
            for tname, volume, fname, fp, box in random.sample(table, len(table)):
                footprint = (fp.shape if box else fp)
                # Into a destination made once, as the C API's contender writes its own.
                out = np.empty_like(volume)
                contenders = [("python", lambda: zm.dilation(volume, fp, out=out, threads=1)),
                              ("c api", lambda: statistics.median(
                                  timer.time("nd", *names[(tname, fname)], 1, args.calls)))]
                random.shuffle(contenders)
                for name, call in contenders:
                    figure = call() if name == "c api" else median_call(call, args.calls)
                    samples[(tname, fname)][name].append(figure)
                if args.peers and round_index == 0:
                    peers[(tname, fname)] = (median_call(lambda: ndi.grey_dilation(volume, footprint=fp), 1),
                                             median_call(lambda: sm.dilation(volume, fp), 1))
                del footprint
        timer.close()
    voxels = args.side ** 3
    print(f"| type | footprint | Python ms | C API ms | Python / C API |" + (" scipy ms | scikit-image ms |"
                                                                              if args.peers else ""))
    print("|---|---|---|---|---|" + ("---|---|" if args.peers else ""))
    for tname, _, fname, _, _ in table:
        python, c_api = (statistics.median(samples[(tname, fname)][k]) for k in ("python", "c api"))
        row = f"| {tname} | {fname} | {python * 1e3:.1f} | {c_api * 1e3:.1f} | {python / c_api:.3f} |"
        if args.peers:
            scipy_time, skimage_time = peers[(tname, fname)]
            row += f" {scipy_time * 1e3:.0f} | {skimage_time * 1e3:.0f} |"
        print(row)
    print(f"\n{voxels} voxels; load average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
