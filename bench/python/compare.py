#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Times zrmorphop's dilation through Python against OpenCV (cv2, its default threads), scipy.ndimage and
scikit-image, on square 3, square 15, disk 7 and disk 15, uint8 and float32, 2048 x 2048 and 8192 x 8192.

The contenders of a case run in rounds, one call each per round (interleaved, so a busy machine shifts them
alike), and the median round counts; a contender whose first call takes longer than --slow seconds is
timed by that call alone. Ours runs with mode='ignore' (the border OpenCV's dilate uses by default) against
cv2, and with mode='reflect' (scipy's and scikit-image's default) against those two; each pair's results
are compared, and a difference is reported instead of a figure. Our threads: 0 (every core this process
may use, the Python default), auto (-1: the library picks by image size) and 1. Writes JSON for bench/python/table.py.

    compare.py [--sizes 2048 8192] [--rounds 5] [--slow 2] [--out FILE]
"""
import argparse
import json
import os
import platform
import statistics
import sys
import time

import numpy as np

import zrmorphop

FOOTPRINTS = {"square3": zrmorphop.square(3), "square15": zrmorphop.square(15), "disk7": zrmorphop.disk(7),
              "disk15": zrmorphop.disk(15)}


def contenders(image, footprint):
    """name -> (call, the name of the call whose result it must equal)."""
    import cv2
    import scipy.ndimage as ndi
    import skimage.morphology as skm
    return {
        "ours_t0": (lambda: zrmorphop.dilation(image, footprint, mode="ignore", threads=0), "cv2"),
        "ours_auto": (lambda: zrmorphop.dilation(image, footprint, mode="ignore", threads=-1), "cv2"),
        "ours_t1": (lambda: zrmorphop.dilation(image, footprint, mode="ignore", threads=1), "cv2"),
        "ours_reflect_t0": (lambda: zrmorphop.dilation(image, footprint, mode="reflect", threads=0), "scipy"),
        "cv2": (lambda: cv2.dilate(image, footprint), None),
        "scipy": (lambda: ndi.grey_dilation(image, footprint=footprint.astype(bool)), None),
        "skimage": (lambda: skm.dilation(image, footprint), "scipy"),
    }


def timed(call):
    start = time.perf_counter()
    result = call()
    return time.perf_counter() - start, result


def run_case(image, footprint, rounds, slow):
    calls = contenders(image, footprint)
    samples, results = {}, {}
    for name, (call, _) in calls.items():
        seconds, results[name] = timed(call)
        samples[name] = [seconds]
    fast = [name for name in calls if samples[name][0] <= slow]
    for _ in range(rounds - 1):
        for name in fast:
            samples[name].append(timed(calls[name][0])[0])
    mismatches = [f"{name} differs from {reference}" for name, (_, reference) in calls.items()
                  if reference and not np.array_equal(results[name], results[reference])]
    return {name: {"seconds": statistics.median(values), "calls": len(values)} for name, values in samples.items()}, \
        mismatches


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[2048, 8192])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--slow", type=float, default=2.0)
    parser.add_argument("--out", default="build-bench/python_bench.json")
    args = parser.parse_args()
    import cv2
    import scipy
    import skimage
    rng = np.random.default_rng(2026)
    report = {"context": {"cpu_count": len(os.sched_getaffinity(0)), "cv2": cv2.__version__,
                          "cv2_threads": cv2.getNumThreads(), "scipy": scipy.__version__,
                          "skimage": skimage.__version__, "numpy": np.__version__, "zrmorphop": zrmorphop.__version__,
                          "python": platform.python_version(), "rounds": args.rounds, "slow": args.slow,
                          "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                          "load_before": os.getloadavg()}, "cases": []}
    for size in args.sizes:
        for dtype in (np.uint8, np.float32):
            image = rng.integers(0, 256, (size, size)).astype(dtype)
            for mask, footprint in FOOTPRINTS.items():
                times, mismatches = run_case(image, footprint, args.rounds, args.slow)
                report["cases"].append({"size": size, "dtype": np.dtype(dtype).name, "mask": mask, "times": times,
                                        "mismatches": mismatches})
                line = ", ".join(f"{name} {entry['seconds'] * 1e3:.1f} ms" for name, entry in times.items())
                print(f"{size} {np.dtype(dtype).name} {mask}: {line}" + (f" MISMATCH {mismatches}" if mismatches else ""),
                      flush=True)
    report["context"]["load_after"] = os.getloadavg()
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as out:
        json.dump(report, out, indent=1)
    print(f"written to {args.out}")
    return 1 if any(case["mismatches"] for case in report["cases"]) else 0


if __name__ == "__main__":
    sys.exit(main())
