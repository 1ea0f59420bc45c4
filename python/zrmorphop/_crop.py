# SPDX-License-Identifier: BSD-3-Clause
"""Footprints cut to what can reach the image: a footprint that gives every output pixel the same values as
the given one under the borders (one per axis), at most about twice the image's extents, so that a footprint far
larger than the image costs no more than that. Each axis is cut by its own border, at any rank.

Along each axis an output pixel x in [0, n) reads x + d over the footprint's offsets d from its anchor (the
reflected offsets for dilation, which the rules below treat alike, being symmetric). Offsets that read the same
position for every x are one offset:
  - ignore, constant: every d >= n reads outside for every x, as does n; so offsets clip to [-n, n];
  - nearest: every d >= n - 1 reads row n - 1 for every x; offsets clip to [-(n - 1), n - 1];
  - wrap, reflect, mirror: the border repeats with period n, 2 n and 2 n - 2 (1 when n is 1), so offsets
    fold modulo the period into one period's window, which holds the anchor.
Each pass of a composite operation reads by the same rule, so the cut footprint serves them too.
"""
from typing import Sequence, Tuple, Union

import numpy as np

# A footprint cell, one index per axis: integers, or an integer array.
Cell = Union[Sequence[int], np.ndarray]
# One border for every axis, or one per axis.
Borders = Union[str, Sequence[str]]

# Per border: whether offsets clip (else fold), and the limit or period a n + b along an axis of extent n.
_RULES = {"ignore": (True, 1, 0), "constant": (True, 1, 0), "nearest": (True, 1, -1),
          "wrap": (False, 1, 0), "reflect": (False, 2, 0), "mirror": (False, 2, -2)}


def _limit(border: str, extent: int) -> Tuple[bool, int]:
    """(clips, limit): offsets clip to [-limit, limit], else fold modulo limit, along an axis of extent (an
    empty axis counts as one)."""
    clips, scale, shift = _RULES[border]
    return clips, max(scale * max(extent, 1) + shift, 0 if clips else 1)


def _beyond(shape: Tuple[int, ...], image_shape: Tuple[int, ...]) -> bool:
    """False when no border can need less than a footprint of shape (no extent beyond the image's): the usual case,
    told at once."""
    for extent, length in zip(shape, image_shape):
        if extent > length:
            return True
    return False


def _per_axis(borders: Borders, rank: int) -> Sequence[str]:
    return [borders] * rank if isinstance(borders, str) else borders


def _reaches(extent: int, cell: int, clips: bool, limit: int) -> bool:
    """True when a footprint axis of extent with the anchor at cell holds offsets beyond what the border needs."""
    return (cell > limit or extent - 1 - cell > limit) if clips else extent > limit


def box(shape: Tuple[int, ...], anchor: Tuple[int, ...], image_shape: Tuple[int, ...],
        borders: Borders) -> Tuple[Tuple[int, ...], Tuple[int, ...]]:
    """The (shape, anchor) of the cut footprint of an all-on box of shape with anchor, under one border or one per
    axis; no array is made."""
    if not _beyond(shape, image_shape):
        return shape, anchor
    cut_shape, cut_anchor = [], []
    for extent, cell, length, border in zip(shape, anchor, image_shape, _per_axis(borders, len(shape))):
        clips, limit = _limit(border, length)
        if _reaches(extent, cell, clips, limit):
            if clips:
                first, last = max(-cell, -limit), min(extent - 1 - cell, limit)
                extent, cell = last - first + 1, -first
            else:
                # A run of more than a period holds every offset modulo the period.
                extent, cell = limit, min(cell, limit - 1)
        cut_shape.append(extent)
        cut_anchor.append(cell)
    return tuple(cut_shape), tuple(cut_anchor)


def _clip_rows(footprint: np.ndarray, cell: int, limit: int) -> Tuple[np.ndarray, int]:
    """footprint's rows with offsets beyond +-limit merged into the rows at +-limit."""
    if cell > limit:
        merged = footprint[:cell - limit + 1].any(axis=0, keepdims=True)
        footprint, cell = np.concatenate([merged, footprint[cell - limit + 1:]]), limit
    if footprint.shape[0] - 1 - cell > limit:
        merged = footprint[cell + limit:].any(axis=0, keepdims=True)
        footprint = np.concatenate([footprint[:cell + limit], merged])
    return footprint, cell


def _fold_rows(footprint: np.ndarray, cell: int, period: int) -> Tuple[np.ndarray, int]:
    """footprint's rows folded modulo period into period rows, the anchor's row at min(cell, period - 1)."""
    extent = footprint.shape[0]
    if extent <= period:
        return footprint, cell
    folded_cell = min(cell, period - 1)
    # Row i lands at (i - cell + folded_cell) mod period: placed after shift rows, in whole periods.
    shift = (folded_cell - cell) % period
    periods = -(-(shift + extent) // period)
    laid = np.zeros((periods * period,) + footprint.shape[1:], dtype=bool)
    laid[shift:shift + extent] = footprint
    return laid.reshape((periods, period) + footprint.shape[1:]).any(axis=0), folded_cell


def footprint(cells: np.ndarray, anchor: Cell, image_shape: Tuple[int, ...],
              borders: Borders) -> Tuple[np.ndarray, Cell]:
    """The (footprint, anchor) of the cut footprint of the boolean cells with anchor, of the image's rank, under one
    border or one per axis; cells itself when nothing reaches beyond what the borders need (checked without
    touching the cells)."""
    if not _beyond(cells.shape, image_shape):
        return cells, anchor
    limits = [_limit(border, length) for length, border in zip(image_shape, _per_axis(borders, len(image_shape)))]
    if not any(_reaches(extent, cell, *limit) for extent, cell, limit in zip(cells.shape, anchor, limits)):
        return cells, anchor
    cut, cut_anchor = cells, []
    for axis, (cell, (clips, limit)) in enumerate(zip(anchor, limits)):
        rows = np.moveaxis(cut, axis, 0)
        rows, cell = (_clip_rows if clips else _fold_rows)(rows, int(cell), limit)
        cut = np.moveaxis(rows, 0, axis)
        cut_anchor.append(cell)
    return cut, tuple(cut_anchor)
