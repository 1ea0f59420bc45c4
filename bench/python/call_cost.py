#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Times what one call costs through Python: small images (8 x 8 and 64 x 64 uint8 by a 3 x 3 square), where
the binding and the wrappers' argument handling are the cost, against cv2.dilate (the 3 x 3 box by size=, by
footprint= and by square(3), and morphology's default footprint, the cross); and large ones, where the
call through the package must cost what the library's own call does (zrm_morph_array through ctypes on the
same arrays, from tests/api/zrmorph_ctypes.py, and for 2-D images zrm_morph, the 2-D call the package made
before).

Contenders of a case run in rounds, interleaved (a batch of calls each per round, so that a busy machine shifts
them alike); a contender's figure is the median round's time per call. Prints a table and writes JSON.

    call_cost.py [--rounds 15] [--batch 2000] [--large-rounds 5] [--small] [--out FILE]
"""
import argparse
import ctypes
import json
import os
import pathlib
import platform
import statistics
import sys
import time

import numpy as np

import zrmorphop
import zrmorphop.morphology as morphology
import zrmorphop.ndimage as ndimage
from zrmorphop import _arrays

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "api"))
import zrmorph_ctypes as raw  # noqa: E402


def small_contenders(image):
    import cv2
    kernel, cells, square = np.ones((3, 3), np.uint8), np.ones((3, 3), bool), zrmorphop.square(3)
    out = np.empty_like(image)
    return {
        "cv2.dilate": lambda: cv2.dilate(image, kernel),
        "ndimage.grey_dilation": lambda: ndimage.grey_dilation(image, size=3),
        "ndimage footprint=": lambda: ndimage.grey_dilation(image, footprint=cells),
        "morphology.dilation": lambda: morphology.dilation(image, square),
        "morphology default": lambda: morphology.dilation(image),
        "binding (_arrays.run)": lambda: _arrays.run("dilate", image, cells, None, "reflect", 0.0, None, -1),
        "binding into out": lambda: _arrays.run("dilate", image, cells, None, "reflect", 0.0, out, -1),
    }


def library_call(operation, image, footprint, mode, threads):
    """zrm_morph_array on image (C-contiguous) by the boolean footprint, through ctypes, the views made once."""
    out = np.empty_like(image)
    codes = {np.dtype(np.uint8): 1, np.dtype(np.float32): 4}

    def view(array):
        extent = raw.Array(array.ctypes.data, codes[array.dtype], array.ndim)
        for k, (n, stride) in enumerate(zip(array.shape, array.strides)):
            extent.extent[k], extent.stride[k] = n, stride
        return extent

    cells = np.ascontiguousarray(footprint, dtype=np.uint8)
    mask = raw.ArrayMask(cells.ctypes.data, 0, cells.ndim)
    for k, n in enumerate(cells.shape):
        mask.extent[k] = n
    options = raw.ArrayOptions()
    raw.LIB.zrm_array_options_init(ctypes.byref(options))
    for k in range(image.ndim):
        options.border[k] = zrmorphop._zrmorph.BORDERS[mode]
    options.threads, options.arithmetic = threads, 1
    source, target = view(image), view(out)
    code = zrmorphop._zrmorph.OPERATIONS[operation]
    arguments = (code, ctypes.byref(source), ctypes.byref(target), ctypes.byref(mask), ctypes.byref(options))

    def call(cells=cells, image=image):  # the arrays the views point into stay alive with the call
        assert raw.LIB.zrm_morph_array(*arguments) == 0
        return out
    return call


def library_2d_call(operation, image, footprint, mode, threads):
    """zrm_morph, the library's 2-D call, on the same 2-D image, through ctypes: what the package called before
    its 2-D calls went through zrm_morph_array."""
    out = np.empty_like(image)
    codes = {np.dtype(np.uint8): 1, np.dtype(np.float32): 4}
    cells = np.ascontiguousarray(footprint, dtype=np.uint8)
    source = raw.Image(image.ctypes.data, image.shape[1], image.shape[0], image.strides[0], codes[image.dtype])
    target = raw.Image(out.ctypes.data, out.shape[1], out.shape[0], out.strides[0], codes[out.dtype])
    mask = raw.Mask(cells.ctypes.data, cells.shape[1], cells.shape[0])
    options = raw.Options()
    raw.LIB.zrm_options_init(ctypes.byref(options))
    options.border = zrmorphop._zrmorph.BORDERS[mode]
    options.threads, options.arithmetic = threads, 1
    arguments = (zrmorphop._zrmorph.OPERATIONS[operation], ctypes.byref(source), ctypes.byref(target),
                 ctypes.byref(mask), ctypes.byref(options))

    def call(cells=cells, image=image):  # the arrays the views point into stay alive with the call
        assert raw.LIB.zrm_morph(*arguments) == 0
        return out
    return call


def ball(radius):
    z, y, x = np.ogrid[-radius:radius + 1, -radius:radius + 1, -radius:radius + 1]
    return x * x + y * y + z * z <= radius * radius


def large_contenders(image, footprint, threads):
    contenders = {
        "package": lambda: _arrays.run("dilate", image, footprint, None, "reflect", 0.0, None, threads),
        "library": library_call("dilate", image, footprint, "reflect", threads),
    }
    if image.ndim == 2:
        contenders["library 2-D call"] = library_2d_call("dilate", image, footprint, "reflect", threads)
    return contenders


def interleaved(contenders, rounds, batch):
    """name -> median seconds per call over rounds, each round a batch of calls per contender in turn."""
    samples = {name: [] for name in contenders}
    for _ in range(rounds):
        for name, call in contenders.items():
            start = time.perf_counter()
            for _ in range(batch):
                call()
            samples[name].append((time.perf_counter() - start) / batch)
    return {name: statistics.median(values) for name, values in samples.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--batch", type=int, default=2000)
    parser.add_argument("--large-rounds", type=int, default=5)
    parser.add_argument("--small", action="store_true", help="time the small images only")
    parser.add_argument("--out", default="call_cost.json")
    args = parser.parse_args()
    rng = np.random.default_rng(2026)
    report = {"context": {"cpu_count": len(os.sched_getaffinity(0)), "python": platform.python_version(),
                          "zrmorphop": zrmorphop.__version__, "rounds": args.rounds, "batch": args.batch,
                          "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
                          "load_before": os.getloadavg()}, "small": [], "large": []}
    for size in (8, 64):
        image = rng.integers(0, 256, (size, size), dtype=np.uint8)
        times = interleaved(small_contenders(image), args.rounds, args.batch)
        report["small"].append({"size": size, "seconds": times})
        cv2_time = times["cv2.dilate"]
        for name, seconds in times.items():
            print(f"{size} x {size} uint8 square 3  {name:24s} {seconds * 1e6:7.2f} us  "
                  f"({seconds / cv2_time:.2f} x cv2)")
    large = [("2048^2 uint8 disk 7", rng.integers(0, 256, (2048, 2048), dtype=np.uint8), zrmorphop.disk(7) > 0),
             ("2048^2 float32 disk 15", rng.random((2048, 2048), dtype=np.float32), zrmorphop.disk(15) > 0),
             ("4096^2 uint8 square 15", rng.integers(0, 256, (4096, 4096), dtype=np.uint8), np.ones((15, 15), bool)),
             ("128^3 float32 ball 7", rng.random((128, 128, 128), dtype=np.float32), ball(7)),
             ("128^3 uint8 cube 15", rng.integers(0, 256, (128, 128, 128), dtype=np.uint8), np.ones((15,) * 3, bool))
             ] if not args.small else []
    for name, image, footprint in large:
        for threads in (1, -1):
            contenders = large_contenders(image, footprint, threads)
            expected = contenders["package"]()
            for other in contenders:
                np.testing.assert_array_equal(contenders[other](), expected, err_msg=other)
            times = interleaved(contenders, args.large_rounds, 1)
            report["large"].append({"case": name, "threads": threads, "seconds": times})
            line = ", ".join(f"{other} {seconds * 1e3:.2f} ms ({seconds / times['package']:.3f} x)"
                             for other, seconds in times.items())
            print(f"{name} threads {threads:2d}: {line}")
    report["context"]["load_after"] = os.getloadavg()
    with open(args.out, "w") as out:
        json.dump(report, out, indent=1)
    print(f"load {report['context']['load_before']} -> {report['context']['load_after']}; written to {args.out}")


if __name__ == "__main__":
    main()
