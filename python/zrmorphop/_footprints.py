# SPDX-License-Identifier: BSD-3-Clause
"""scikit-image's footprint builders of any rank (2-D: square, rectangle, diamond, disk, ellipse, octagon, star;
3-D: cube, ball, octahedron; any rank: footprint_rectangle, ellipsoid), their decompositions into sequences of
(footprint, repeats), the helpers mirror_footprint and pad_footprint, and the footprint argument as cells.

A sequence of (footprint, repeats) stands for the footprint it composes to: the Minkowski sum of its parts, each
taken repeats times, centred on the sum of the parts' centres (extent // 2 per axis). Every decomposition here
composes exactly to the builder's footprint; see _decompose for how they are found.
"""
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union, cast

import numpy as np
from numpy.typing import ArrayLike, DTypeLike

from ._decompose import Decomposition, boxes, compose, peel, repeat_cross

# A footprint or a sequence of (footprint, repeats).
Built = Union[np.ndarray, Decomposition]
# A footprint: cells (nonzero is on), a sequence of (cells, repeats) as the builders' decomposition= gives, or
# None (the cross of the image's rank).
Footprint = Union[ArrayLike, Sequence[Tuple[Any, int]], None]


def _offsets(radii: Sequence[int]) -> List[np.ndarray]:
    """Offsets from the centre of a (2 r + 1) extent per axis, as broadcasting int64 arrays."""
    return list(np.ogrid[tuple(slice(-r, r + 1) for r in radii)])


def _decomposed(cells: np.ndarray, decomposition: Optional[str], dtype: DTypeLike, allowed: Tuple[str, ...],
                exact: Optional[Decomposition] = None) -> Built:
    """cells as dtype, or as the sequence decomposition names (one of allowed): exact when the builder knows one,
    else the parts peel finds."""
    if decomposition is None:
        return cells.astype(dtype)
    if decomposition not in allowed:
        raise ValueError(f"decomposition must be None or one of {', '.join(map(repr, allowed))}, "
                         f"got {decomposition!r}")
    parts = exact if exact is not None else peel(cells, crosses_only=decomposition == "crosses")
    return tuple((part.astype(dtype), repeats) for part, repeats in parts)


def footprint_rectangle(shape: Sequence[int], *, dtype: DTypeLike = np.uint8,
                        decomposition: Optional[str] = None) -> Built:
    """All ones of shape (any rank); decomposition 'separable' gives one line per axis, 'sequence' 3-wide boxes
    repeated and the lines left over.

    >>> footprint_rectangle((2, 3)).tolist()
    [[1, 1, 1], [1, 1, 1]]
    """
    shape = tuple(int(n) for n in shape)
    if any(n < 1 for n in shape):
        raise ValueError(f"a rectangle's extents must be positive, got {shape}")
    exact = None if decomposition is None else boxes(shape, decomposition == "separable")
    return _decomposed(np.ones(shape, dtype=bool), decomposition, dtype, ("separable", "sequence"), exact)


def square(width: int, dtype: DTypeLike = np.uint8, *, decomposition: Optional[str] = None) -> Built:
    """A width x width footprint of ones (decomposition as footprint_rectangle's).

    >>> square(2).tolist()
    [[1, 1], [1, 1]]
    """
    return footprint_rectangle((width, width), dtype=dtype, decomposition=decomposition)


def rectangle(nrows: int, ncols: int, dtype: DTypeLike = np.uint8, *, decomposition: Optional[str] = None) -> Built:
    """An nrows x ncols footprint of ones (decomposition as footprint_rectangle's).

    >>> rectangle(1, 3).tolist()
    [[1, 1, 1]]
    """
    return footprint_rectangle((nrows, ncols), dtype=dtype, decomposition=decomposition)


def cube(width: int, dtype: DTypeLike = np.uint8, *, decomposition: Optional[str] = None) -> Built:
    """A width x width x width footprint of ones (decomposition as footprint_rectangle's).

    >>> cube(2).shape
    (2, 2, 2)
    """
    return footprint_rectangle((width,) * 3, dtype=dtype, decomposition=decomposition)


def diamond(radius: int, dtype: DTypeLike = np.uint8, *, decomposition: Optional[str] = None) -> Built:
    """The cells within city-block distance radius of the centre, in a (2 radius + 1) square; decomposition
    'sequence': the 3 x 3 cross, radius times.

    >>> diamond(1).tolist()
    [[0, 1, 0], [1, 1, 1], [0, 1, 0]]
    """
    rows, cols = _offsets((radius, radius))
    exact = repeat_cross(2, radius) if decomposition == "sequence" else None
    return _decomposed(np.abs(rows) + np.abs(cols) <= radius, decomposition, dtype, ("sequence",), exact)


def octahedron(radius: int, dtype: DTypeLike = np.uint8, *, decomposition: Optional[str] = None) -> Built:
    """The cells within city-block distance radius of the centre, in a (2 radius + 1) cube; decomposition
    'sequence': the 3 x 3 x 3 cross, radius times.

    >>> int(octahedron(1).sum())
    7
    """
    planes, rows, cols = _offsets((radius,) * 3)
    exact = repeat_cross(3, radius) if decomposition == "sequence" else None
    return _decomposed(np.abs(planes) + np.abs(rows) + np.abs(cols) <= radius, decomposition, dtype,
                       ("sequence",), exact)


def _round(radius: int, rank: int, strict_radius: bool) -> np.ndarray:
    """The cells within Euclidean distance radius (radius + 1/2 unless strict_radius) of the centre."""
    total = sum(offset * offset for offset in _offsets((radius,) * rank))
    # (radius + 1/2)**2 = radius**2 + radius + 1/4, and the sum is an integer.
    return total <= radius * radius + (0 if strict_radius else radius)


def disk(radius: int, dtype: DTypeLike = np.uint8, *, strict_radius: bool = True,
         decomposition: Optional[str] = None) -> Built:
    """The cells within Euclidean distance radius of the centre (radius + 1/2 when strict_radius is False), in a
    (2 radius + 1) square; decomposition 'sequence' or 'crosses': parts that compose to exactly this disk.

    >>> disk(1).tolist()
    [[0, 1, 0], [1, 1, 1], [0, 1, 0]]
    """
    return _decomposed(_round(radius, 2, strict_radius), decomposition, dtype, ("sequence", "crosses"))


def ball(radius: int, dtype: DTypeLike = np.uint8, *, strict_radius: bool = True,
         decomposition: Optional[str] = None) -> Built:
    """The cells within Euclidean distance radius of the centre (radius + 1/2 when strict_radius is False), in a
    (2 radius + 1) cube; decomposition 'sequence': parts that compose to exactly this ball.

    >>> ball(1).sum(axis=0).tolist()
    [[0, 1, 0], [1, 3, 1], [0, 1, 0]]
    """
    return _decomposed(_round(radius, 3, strict_radius), decomposition, dtype, ("sequence",))


def ellipsoid(radii: Sequence[int], dtype: DTypeLike = np.uint8) -> np.ndarray:
    """The cells x (offsets from the centre) with sum((x / r)**2) <= 1 over the axes, an extent 2 r + 1 per axis
    (radii: one non-negative integer per axis, any rank; an axis of radius 0 has the one offset 0). Equal radii
    give ball (3-D) or disk (2-D); computed in integers.

    >>> ellipsoid((1, 2)).tolist()
    [[0, 0, 1, 0, 0], [1, 1, 1, 1, 1], [0, 0, 1, 0, 0]]
    """
    radii = tuple(int(r) for r in radii)
    if not radii or any(r < 0 for r in radii):
        raise ValueError(f"ellipsoid radii must be non-negative integers, one per axis, got {radii}")
    offsets = _offsets(radii)
    scale = int(np.prod([r * r for r in radii if r > 0], dtype=object))
    # sum(x**2 * scale / r**2) <= scale over the axes of positive radius, exact in integers.
    total = sum(offset * offset * (scale // (r * r)) for offset, r in zip(offsets, radii) if r > 0)
    cells = np.broadcast_to(np.asarray(total <= scale), tuple(2 * r + 1 for r in radii))
    return cells.astype(dtype)


def ellipse(width: int, height: int, dtype: DTypeLike = np.uint8) -> np.ndarray:
    """An ellipse of half-axes width (columns) and height (rows) in a (2 height + 1) x (2 width + 1) array:
    the cells (r, c) from the centre with (r / (height + 1))**2 + (c / (width + 1))**2 < 1, the cells of
    scikit-image's ellipse (which draws an ellipse of half-axes one larger), computed in integers.

    >>> ellipse(3, 2).tolist()[0]
    [0, 1, 1, 1, 1, 1, 0]
    """
    rows, cols = np.ogrid[-height:height + 1, -width:width + 1]
    row_scale, col_scale = (width + 1) ** 2, (height + 1) ** 2
    return (rows * rows * row_scale + cols * cols * col_scale < row_scale * col_scale).astype(dtype)


def octagon(m: int, n: int, dtype: DTypeLike = np.uint8, *, decomposition: Optional[str] = None) -> Built:
    """An octagon in an (m + 2 n) square: sides of m cells along the axes, slanted sides over n cells.

    Each corner loses the cells less than n (city-block) from it; for m = 0, less than n - 1, as
    scikit-image's octagon gives. decomposition 'sequence': parts that compose to exactly this octagon.

    >>> octagon(1, 1).tolist()
    [[0, 1, 0], [1, 1, 1], [0, 1, 0]]
    """
    size = m + 2 * n
    rows, cols = np.ogrid[0:size, 0:size]
    back_rows, back_cols = size - 1 - rows, size - 1 - cols
    cut = n - 1 if m == 0 else n
    cells = ((rows + cols >= cut) & (rows + back_cols >= cut) & (back_rows + cols >= cut) &
             (back_rows + back_cols >= cut))
    return _decomposed(cells, decomposition, dtype, ("sequence",))


def star(a: int, dtype: DTypeLike = np.uint8) -> np.ndarray:
    """An eight-pointed star: a (2 a + 1) square and the diamond of radius a + a // 2 over it, in a
    (2 (a + a // 2) + 1) square, as scikit-image's star.

    >>> star(1).tolist()
    [[1, 1, 1], [1, 1, 1], [1, 1, 1]]
    """
    half = a + a // 2
    rows, cols = _offsets((half, half))
    return ((np.maximum(np.abs(rows), np.abs(cols)) <= a) | (np.abs(rows) + np.abs(cols) <= half)).astype(dtype)


def _is_sequence(footprint: object) -> bool:
    """True for a sequence of (footprint, repeats) pairs, as opposed to a nested list of cells."""
    return (isinstance(footprint, (tuple, list)) and len(footprint) > 0 and
            all(isinstance(pair, tuple) and len(pair) == 2 and isinstance(pair[1], (int, np.integer))
                and not isinstance(pair[1], (bool, np.bool_)) and np.ndim(pair[0]) > 0 for pair in footprint))


def mirror_footprint(footprint: Union[ArrayLike, Decomposition]) -> Union[np.ndarray, Decomposition]:
    """footprint with every axis reversed (each part of a sequence of (footprint, repeats) reversed).

    >>> mirror_footprint(np.array([[0, 1, 1]])).tolist()
    [[1, 1, 0]]
    """
    if _is_sequence(footprint):
        return tuple((np.asarray(mirror_footprint(part)), repeats) for part, repeats in cast(Decomposition, footprint))
    cells = np.asarray(footprint)
    return cells[(slice(None, None, -1),) * cells.ndim]


def pad_footprint(footprint: Union[ArrayLike, Decomposition], *,
                  pad_end: bool = True) -> Union[np.ndarray, Decomposition]:
    """footprint with a row of zeros added at the end (pad_end) or the start of every axis of even extent, so
    each becomes odd (each part of a sequence padded).

    >>> pad_footprint(np.ones((1, 2), np.uint8)).tolist()
    [[1, 1, 0]]
    """
    if _is_sequence(footprint):
        return tuple((np.asarray(pad_footprint(part, pad_end=pad_end)), repeats)
                     for part, repeats in cast(Decomposition, footprint))
    cells = np.asarray(footprint)
    widths = [((0, 1) if pad_end else (1, 0)) if n % 2 == 0 else (0, 0) for n in cells.shape]
    return np.pad(cells, widths) if any(n % 2 == 0 for n in cells.shape) else cells


# The default footprints by rank, made once.
_CROSSES: Dict[int, Tuple[np.ndarray, Sequence[int]]] = {}


def _cross(rank: int) -> Tuple[np.ndarray, Sequence[int]]:
    if rank not in _CROSSES:
        offsets = np.indices((3,) * rank) - 1
        _CROSSES[rank] = (np.abs(offsets).sum(axis=0) <= 1, (1,) * rank)
    return _CROSSES[rank]


def cross(rank: int) -> np.ndarray:
    """The default footprint's cells on an image of rank: the centre and its face neighbours (made once)."""
    return _cross(rank)[0]


def _shifted(cells: np.ndarray, shifts: Tuple[Optional[bool], Optional[bool]]) -> np.ndarray:
    """A 2-D footprint with a row of zeros added to each even axis of a given shift: at the end for True, at the
    start for False (scikit-image 0.19's shift_x for rows, shift_y for columns)."""
    widths = []
    for extent, shift in zip(cells.shape, shifts):
        if shift is not None and not isinstance(shift, (bool, np.bool_)):
            raise TypeError(f"shift_x and shift_y must be True, False or None, got {shift!r}")
        widths.append((0, 0) if shift is None or extent % 2 else ((0, 1) if shift else (1, 0)))
    return np.pad(cells, widths)


def argument(footprint: Footprint, rank: int, shifts: Optional[Tuple[Optional[bool], Optional[bool]]] = None
             ) -> Tuple[np.ndarray, Sequence[int]]:
    """The boolean cells a footprint argument of morphology stands for on an image of rank, and the cell at its
    centre; shifts (shift_x, shift_y) pad a 2-D footprint's even axes first."""
    if footprint is None:
        return _cross(rank)
    anchor: Optional[Sequence[int]] = None
    if _is_sequence(footprint):
        cells, centre = compose(cast(Decomposition, footprint), rank)
        anchor = [int(a) for a in centre]
    else:
        cells = np.asarray(footprint, dtype=bool)
        if cells.ndim != rank:
            raise ValueError(f"footprint must have the image's rank {rank}, got {cells.ndim}-D with shape "
                             f"{cells.shape}")
        if not cells.any():
            raise ValueError("All-zero footprint is not supported.")
    if shifts is not None and rank == 2 and (shifts[0] is not None or shifts[1] is not None):
        cells = _shifted(cells, shifts)
        anchor = None
    return cells, tuple(n // 2 for n in cells.shape) if anchor is None else anchor
