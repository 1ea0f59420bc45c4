#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Reconstruction and what is built on it: ours (zrmorphop.morphology, zrmorphop.ndimage) against
scikit-image 0.19 and scipy.ndimage on one thread, and ours alone across image sizes.

Cases: reconstruction by dilation of a smooth 2048^2 uint16 image from its border (the seed is the image on
the border and its least value inside) and by erosion (hole filling: the greatest value inside), the same on
a smooth 128^3 volume, h_maxima(image, 500) of the 2048^2 image, and binary_fill_holes (scipy) of random
bool images at 50 % (2048^2 and 128^3) and of two 2048^2 walls with a single one-wide corridor winding
through them: a spiral round 512 rings, and a serpentine of 1023 runs across the rows. Round by round, in a new random order of the cases and the contenders of a case
in turn, each call is timed once; figures are medians over the rounds with the range over the median as
the spread. Every result is compared with the peer's first. Then ns per pixel of ours at 512^2, 2048^2 and
8192^2 on the smooth image, one plateau reached from a corner, and a staircase climbed from its foot and
from its top, every image and size once per round in a new random order (--size-rounds). --only NAME times
the cases whose name holds NAME alone (no sizes table); --out writes the
markdown tables.
"""
import argparse
import random
import statistics
import time

import numpy as np
import scipy.ndimage as ndi
import skimage.morphology as sm

from zrmorphop import morphology as zm
from zrmorphop import ndimage as zn


def smooth(shape, seed=0):
    field = ndi.gaussian_filter(np.random.default_rng(seed).random(shape), 8 if len(shape) == 2 else 4)
    return ((field - field.min()) / (field.max() - field.min()) * 60000).astype(np.uint16)


def from_border(image, method):
    seed = image.copy()
    seed[(slice(1, -1),) * image.ndim] = image.min() if method == "dilation" else image.max()
    return seed


def spiral(size):
    """Concentric square walls two apart, each opened on alternate sides: one path round every ring."""
    wall = np.zeros((size, size), bool)
    for k in range(0, size // 2, 2):
        wall[k, k:size - k] = wall[size - 1 - k, k:size - k] = True
        wall[k:size - k, k] = wall[k:size - k, size - 1 - k] = True
        if k:
            wall[k + 1 if (k // 2) % 2 else size - 2 - k, k] = False
    wall[1, 0] = False
    return wall


def serpentine(size):
    """One-wide runs across the rows, joined alternately at the top and the bottom: one path."""
    wall = np.ones((size, size), bool)
    for x in range(1, size - 1, 2):
        wall[1:size - 1, x] = False
        if x + 2 < size - 1:
            wall[1 if (x // 2) % 2 else size - 2, x + 1] = False
    wall[0, 1] = False
    return wall


def cases():
    """[(name, ours, peer's name, peer)] of calls without arguments."""
    flat, volume = smooth((2048, 2048)), smooth((128, 128, 128))
    holes = np.random.default_rng(1).random((2048, 2048)) < 0.5
    pores = np.random.default_rng(2).random((128, 128, 128)) < 0.5
    out = []
    for label, image in (("2048^2 uint16", flat), ("128^3 uint16", volume)):
        for method in ("dilation", "erosion"):
            seed = from_border(image, method)
            out.append((f"reconstruction by {method}, {label}",
                        lambda s=seed, m=image, k=method: zm.reconstruction(s, m, k), "scikit-image",
                        lambda s=seed, m=image, k=method: sm.reconstruction(s, m, k)))
    out.append(("h_maxima(h=500), 2048^2 uint16", lambda: zm.h_maxima(flat, 500), "scikit-image",
                lambda: sm.h_maxima(flat, 500)))
    for label, image in (("2048^2 bool 50 %", holes), ("128^3 bool 50 %", pores), ("2048^2 spiral", spiral(2048)),
                         ("2048^2 serpentine", serpentine(2048))):
        out.append((f"binary_fill_holes, {label}", lambda i=image: zn.binary_fill_holes(i), "scipy",
                    lambda i=image: ndi.binary_fill_holes(i)))
    return out


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def sizes_table(rounds):
    """ns per pixel of each image at each size: round by round, every (image, size) once in a new random
    order, medians over the rounds."""
    makers = (("smooth", lambda n: (from_border(smooth((n, n)), "dilation"), smooth((n, n)))),
              ("plateau from a corner", plateau),
              ("staircase from its foot", lambda n: staircase(n, True)),
              ("staircase from its top", lambda n: staircase(n, False)))
    sizes = (512, 2048, 8192)
    inputs = {(name, n): make(n) for name, make in makers for n in sizes}
    samples = {key: [] for key in inputs}
    for _ in range(rounds):
        for key in random.sample(list(inputs), len(inputs)):
            seed, mask = inputs[key]
            samples[key].append(timed(lambda: zm.reconstruction(seed, mask)) / key[1] / key[1] * 1e9)
    rows = []
    for name, _ in makers:
        figures = [statistics.median(samples[(name, n)]) for n in sizes]
        rows.append(f"| {name} | " + " | ".join(f"{f:.1f}" for f in figures) + f" | {figures[2] / figures[0]:.2f} |")
    return ["| image | 512^2 ns/px | 2048^2 | 8192^2 | 8192^2 / 512^2 |", "|---|---|---|---|---|"] + rows


def plateau(n):
    mask = np.full((n, n), 1000, np.uint16)
    seed = np.zeros_like(mask)
    seed[0, 0] = 1000
    return seed, mask


def staircase(n, foot):
    mask = (np.add.outer(np.arange(n), np.arange(n)) % 60000).astype(np.uint16)
    seed = np.zeros_like(mask)
    corner = (0, 0) if foot else (-1, -1)
    seed[corner] = mask[corner]
    return seed, mask


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", help="time only the cases whose name holds this")
    parser.add_argument("--size-rounds", type=int, default=7, help="rounds of the table across image sizes")
    parser.add_argument("--out", help="write the markdown tables here")
    args = parser.parse_args()
    table = [case for case in cases() if args.only is None or args.only in case[0]]
    for name, ours, _, peer in table:
        got, want = ours(), peer()
        if not np.array_equal(np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64)):
            raise SystemExit(f"{name}: ours differs from the peer's")
    samples = {name: ([], []) for name, *_ in table}
    for _ in range(args.rounds):
        for name, ours, _, peer in random.sample(table, len(table)):
            pair = [(0, ours), (1, peer)]
            random.shuffle(pair)
            for index, call in pair:
                samples[name][index].append(timed(call))
    lines = ["| case | ours ms | peer | peer ms | peer / ours |", "|---|---|---|---|---|"]
    for name, _, peer_name, _ in table:
        ours, theirs = (statistics.median(s) for s in samples[name])
        spread = (max(samples[name][0]) - min(samples[name][0])) / ours
        lines.append(f"| {name} | {ours * 1e3:.1f} (±{spread * 50:.0f} %) | {peer_name} | {theirs * 1e3:.0f} | "
                     f"{theirs / ours:.1f} |")
    if args.only is None:
        lines += [""] + sizes_table(args.size_rounds)
    text = "\n".join(lines) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
