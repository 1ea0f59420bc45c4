# SPDX-License-Identifier: BSD-3-Clause
"""Footprints as sequences of (footprint, repeats) and back: the Minkowski sum a sequence composes to, exact
decompositions of boxes and diamonds, and a greedy exact decomposition of any footprint into 3-wide parts.

A sequence composes to the Minkowski sum of its parts (each repeats times) with its centre at the sum of the
parts' centres (extent // 2 per axis). peel takes a 3-wide part S off a footprint A only when A equals B + S for
B = A eroded by S, so that what it returns always composes back to A exactly; a footprint whose box is tight
shrinks by 2 along the axes S spans, which keeps the centre rule (B's centre plus S's is A's) for any shape.
"""
import itertools
from typing import List, Sequence, Tuple

import numpy as np

# A sequence of (footprint, repeats).
Decomposition = Sequence[Tuple[np.ndarray, int]]


def _line(rank: int, axis: int, length: int) -> np.ndarray:
    shape = [1] * rank
    shape[axis] = length
    return np.ones(shape, dtype=bool)


def _one(rank: int) -> List[Tuple[np.ndarray, int]]:
    return [(np.ones((1,) * rank, dtype=bool), 1)]


def boxes(shape: Tuple[int, ...], separable: bool) -> Decomposition:
    """A box of shape as one line per axis (separable), or as 3-wide boxes repeated, 3-wide lines for the axes
    longer than the others, and a 2-long line for each even axis."""
    rank = len(shape)
    if separable:
        parts = [(_line(rank, axis, n), 1) for axis, n in enumerate(shape) if n > 1]
        return parts or _one(rank)
    threes = [(n - 1) // 2 for n in shape]
    common = min(threes)
    parts = [(np.ones((3,) * rank, dtype=bool), common)] if common else []
    parts += [(_line(rank, axis, 3), count - common) for axis, count in enumerate(threes) if count > common]
    parts += [(_line(rank, axis, 2), 1) for axis, n in enumerate(shape) if n % 2 == 0]
    return parts or _one(rank)


def cross(rank: int) -> np.ndarray:
    """The centre and its 2 rank face neighbours in a 3-wide box."""
    offsets = np.indices((3,) * rank) - 1
    return np.abs(offsets).sum(axis=0) <= 1


def repeat_cross(rank: int, radius: int) -> Decomposition:
    """The city-block ball of radius: the cross, radius times."""
    return [(cross(rank), radius)] if radius > 0 else _one(rank)


def _candidates(rank: int, crosses_only: bool) -> List[np.ndarray]:
    """3-wide parts over every subset of the axes, boxes (unless crosses_only) and crosses, most cells first."""
    parts = []
    for size in range(rank, 0, -1):
        for axes in itertools.combinations(range(rank), size):
            shape = tuple(3 if k in axes else 1 for k in range(rank))
            part_cross = cross(size).reshape(shape)
            if not crosses_only and size > 1:
                parts.append(np.ones(shape, dtype=bool))
            parts.append(part_cross)
    return sorted(parts, key=lambda part: -int(part.sum()))


def _shifted(cells: np.ndarray, part: np.ndarray, combine: str) -> np.ndarray:
    """cells eroded ('and') or dilated ('or') by part, whose centre is its middle; outside reads False."""
    padded = np.pad(cells, [(n // 2, n // 2) for n in part.shape])
    result = np.zeros(cells.shape, dtype=bool) if combine == "or" else np.ones(cells.shape, dtype=bool)
    for index in zip(*np.nonzero(part)):
        window = padded[tuple(slice(i, i + n) for i, n in zip(index, cells.shape))]
        if combine == "or":
            result |= window
        else:
            result &= window
    return result


def _tight(cells: np.ndarray) -> np.ndarray:
    """cells cut to the box of their on cells."""
    on = np.nonzero(cells)
    return cells[tuple(slice(int(k.min()), int(k.max()) + 1) for k in on)]


def peel(cells: np.ndarray, crosses_only: bool = False) -> Decomposition:
    """A sequence that composes exactly to cells (box tight, at least one cell on): 3-wide parts taken off while
    one fits, the rest as one part, repeats of one part counted together."""
    rest = _tight(np.asarray(cells, dtype=bool))
    if rest.shape != cells.shape:
        raise ValueError(f"a footprint to decompose must fill its box, got {cells.shape} holding {rest.shape}")
    taken: List[np.ndarray] = []
    candidates = _candidates(rest.ndim, crosses_only)
    while True:
        for part in candidates:
            if any(n < 3 for n, p in zip(rest.shape, part.shape) if p == 3):
                continue
            core = _shifted(rest, part, "and")
            if core.any() and np.array_equal(_shifted(core, part, "or"), rest):
                taken.append(part)
                rest = _tight(core)
                break
        else:
            break
    parts: List[Tuple[np.ndarray, int]] = [] if rest.size == 1 else [(rest, 1)]
    for part in taken:
        if parts and parts[-1][0] is part:
            parts[-1] = (part, parts[-1][1] + 1)
        else:
            parts.append((part, 1))
    return parts or _one(cells.ndim)


def compose(sequence: Decomposition, rank: int) -> Tuple[np.ndarray, np.ndarray]:
    """The footprint a sequence of (footprint, repeats) of rank composes to, and its centre (the parts' summed)."""
    composed, anchor = np.ones((1,) * rank, dtype=bool), np.zeros(rank, dtype=np.int64)
    for given, repeats in sequence:
        part = np.asarray(given, dtype=bool)
        if part.ndim != rank:
            raise ValueError(f"footprint has rank {part.ndim}, the image rank {rank}")
        if not part.any():
            raise ValueError("All-zero footprint is not supported.")
        if repeats < 0:
            raise ValueError(f"a footprint's repeat count must not be negative, got {repeats}")
        on = list(zip(*np.nonzero(part)))
        for _ in range(int(repeats)):
            grown = np.zeros(tuple(c + p - 1 for c, p in zip(composed.shape, part.shape)), dtype=bool)
            for index in on:
                grown[tuple(slice(i, i + n) for i, n in zip(index, composed.shape))] |= composed
            composed = grown
            anchor += np.array(part.shape) // 2
    return composed, anchor
