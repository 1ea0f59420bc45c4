# SPDX-License-Identifier: BSD-3-Clause
"""Non-flat structures through zrmorphop.ndimage against scipy.ndimage: grey_opening of float64 images and volumes
by rolling balls (sqrt(r^2 - |d|^2) on the disc or ball of radius r) and a paraboloid, each result checked
bit-equal to scipy's, and of a uint8 image, checked against scipy's opening of doubles with each pass cut to uint8
(scipy's own uint8 result adds the structure cut to uint8 at most cells); rounds interleaved, medians printed with
the structure's distinct values and chords.

    PYTHONPATH=python ZRMORPHOP_ZRMORPH_LIBRARY=$PWD/build/zrmorph/libzrmorph.so \
        /usr/bin/python3 bench/python/structure_bench.py [--rounds 3] [--quick]
"""
import argparse
import os
import statistics
import time

import numpy as np
import scipy.ndimage as ndi

import zrmorphop.ndimage as zn
from zrmorphop import _grey


def rolling_ball(radius, rank):
    grid = np.indices((2 * radius + 1,) * rank) - radius
    inside = radius ** 2 - (grid ** 2).sum(axis=0)
    return np.sqrt(np.maximum(inside, 0)), inside >= 0


def paraboloid(radius, rank):
    grid = np.indices((2 * radius + 1,) * rank) - radius
    return -(grid ** 2).sum(axis=0) / (2.0 * radius), np.ones((2 * radius + 1,) * rank, bool)


def uint8_opening(image, structure, footprint):
    """scipy's exact opening of a uint8 image: each pass on doubles, cut toward zero and saturated to uint8."""
    def cut(values):
        return np.clip(np.trunc(values), 0, 255).astype(np.uint8)
    eroded = cut(ndi.grey_erosion(image.astype(np.float64), structure=structure, footprint=footprint))
    return cut(ndi.grey_dilation(eroded.astype(np.float64), structure=structure, footprint=footprint))


def timed(call):
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="small sizes only")
    arguments = parser.parse_args()
    rng = np.random.default_rng(0)
    side = 256 if arguments.quick else 1024
    cases = [("ball 5", (side, side), rolling_ball(5, 2)), ("ball 10", (side, side), rolling_ball(10, 2)),
             ("ball 10, uint8", (side, side), rolling_ball(10, 2)),
             ("paraboloid 7", (side, side), paraboloid(7, 2)), ("ball 3, 3-D", (side // 8,) * 3, rolling_ball(3, 3))]
    if not arguments.quick:
        cases.append(("ball 25", (side, side), rolling_ball(25, 2)))
    print(f"load {os.getloadavg()[0]:.1f}; grey_opening, float64 unless named; times in ms (median of "
          f"{arguments.rounds})")
    print("case | image | values | chords (exact, at least) | scipy | ours, 1 thread | ours, threads=-1 | speed-up (1)")
    for name, shape, (structure, footprint) in cases:
        image = rng.random(shape) * 100
        if "uint8" in name:
            image = (image * 2.5).astype(np.uint8)
            expected = uint8_opening(image, structure, footprint)
        levels = np.unique(structure[footprint])
        chords = _grey._chords(footprint, structure, levels)
        times = {"scipy": [], "one": [], "auto": []}
        for _ in range(arguments.rounds):
            seconds, theirs = timed(lambda: ndi.grey_opening(image, structure=structure, footprint=footprint))
            times["scipy"].append(seconds)
            for key, threads in (("one", 1), ("auto", -1)):
                seconds, ours = timed(lambda: zn.grey_opening(image, structure=structure, footprint=footprint,
                                                              threads=threads))
                assert ours.tobytes() == (expected if "uint8" in name else theirs).tobytes(), name
                times[key].append(seconds)
        medians = {key: statistics.median(values) * 1e3 for key, values in times.items()}
        print(f"{name} | {'x'.join(map(str, shape))} | {len(levels)} | {chords} | {medians['scipy']:.0f} | "
              f"{medians['one']:.0f} | {medians['auto']:.0f} | {medians['scipy'] / medians['one']:.1f}")


if __name__ == "__main__":
    main()
