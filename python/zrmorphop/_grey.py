# SPDX-License-Identifier: BSD-3-Clause
"""The passes of scipy.ndimage's grey functions on arrays of any rank: flat ones in libzrmorph, non-flat ones (a
structure of values) as flat passes over the structure's level sets, and the casts between passes as scipy makes
them.

A non-flat dilation is the maximum over the footprint's cells d of (the input read through d) + s(d). Grouped by
value, it is the maximum over the distinct values u of (the flat dilation by the cells of value u) + u; it is also
the maximum over u of (the flat dilation by the cells of value at least u) + u, since a cell of a larger value adds
less than its own value there and so never exceeds the true maximum. Erosion is the same with minima and - u. Both
groupings are exact; the one with fewer chords (runs of cells along the last axis, which is what a flat pass
costs) is taken. A non-flat pass costs one flat pass per distinct value, by that value's cells, plus two array
operations per value on doubles: for a rolling ball of radius 10 (44 values, 317 chords) some 2 x faster than
scipy's cell-by-cell loop on one thread (the structure benchmark).

Casts, as scipy makes them: a pass computes in doubles (the values, the structure, and the outside value cval: as a
double for a box, cast to the input's type for other footprints and structures) and casts to its target type, the
input's type for the first pass of an opening or closing and the output's for the last. A flat pass computes in the
input's type, which is the same, except for a box whose outside is a cval that type cannot hold, into another type:
that pass reads the input as doubles. A non-flat pass's sums cast to
integers and bool (0 and 1) toward zero and saturate: C leaves scipy's cast of a value out of the type's range
undefined (Debian's scipy wraps 250 + 10 to 4 in uint8 and stores bools of byte 2 and 255).
"""
import functools
from typing import Callable, Dict, Iterator, NamedTuple, Optional, Tuple, Union

import numpy as np
from numpy.typing import DTypeLike

from . import _arrays, _crop, _zrmorph

_BOOL = np.dtype(np.bool_)
# Boxes of at most this many cells keep their cells for the next call (64 of them at most).
_CACHED_BOX = 4096
_FIRST_PASS = {"open": ("erode", "dilate"), "close": ("dilate", "erode"),
               "tophat": ("erode", "dilate"), "blackhat": ("dilate", "erode")}
# How the terms of a non-flat pass combine, per operation and NaN policy.
_COMBINE: Dict[Tuple[str, str], Callable[..., np.ndarray]] = {
    ("dilate", "propagate"): np.maximum, ("dilate", "omit"): np.fmax,
    ("erode", "propagate"): np.minimum, ("erode", "omit"): np.fmin}


class Pass(NamedTuple):
    """A flat pass's arguments: the footprint (boolean cells or a box's extents), the library's anchor (the cell
    under each output element) and border per axis, the outside value, threads and NaN policy."""
    footprint: Union[np.ndarray, Tuple[int, ...]]
    anchor: Tuple[int, ...]
    borders: Tuple[str, ...]
    cval: float
    threads: int
    nan_policy: str


@functools.lru_cache(maxsize=64)
def _box_cells(shape: Tuple[int, ...]) -> np.ndarray:
    """The cells of a small box, made once (read-only) for the calls that name it."""
    cells = np.ones(shape, dtype=bool)
    cells.flags.writeable = False
    return cells


def flat(operation: str, image: np.ndarray, step: Pass, out: Optional[np.ndarray] = None) -> np.ndarray:
    """operation by step's footprint in the library, in image's type: 2-D arrays with one border and NaN propagating
    through the 2-D call, the others through the array call; the footprint first cut to what reaches the image."""
    if image.ndim == 2 and step.nan_policy == "propagate" and step.borders[0] == step.borders[1]:
        cells, anchor = step.footprint, step.anchor
        if isinstance(cells, tuple):
            shape, anchor = _crop.box(cells, anchor, image.shape, step.borders[0])
            cells = _box_cells(shape) if shape[0] * shape[1] <= _CACHED_BOX else np.ones(shape, dtype=bool)
        return _zrmorph.run(operation, image, cells, anchor, step.borders[0], step.cval, out, step.threads)
    footprint: Union[np.ndarray, Tuple[int, ...]]
    if isinstance(step.footprint, tuple):
        footprint, anchor = _crop.box(step.footprint, step.anchor, image.shape, step.borders)
    else:
        footprint, cut_anchor = _crop.footprint(step.footprint, step.anchor, image.shape, step.borders)
        anchor = tuple(int(a) for a in cut_anchor)
    return _arrays.run(operation, image, footprint, anchor, step.borders, step.cval, out, step.threads,
                       step.nan_policy)


def _holds(dtype: np.dtype, value: float) -> bool:
    """True when dtype holds value exactly."""
    if dtype.kind == "f":
        return bool(np.isfinite(value)) and float(dtype.type(value)) == value
    if dtype == _BOOL:
        return value in (0.0, 1.0)
    info = np.iinfo(dtype)
    return float(value).is_integer() and info.min <= value <= info.max


def _double_cval(dtype: np.dtype, step: Pass) -> bool:
    """True when a pass must read image as doubles for the outside value to be step's cval: scipy filters a box
    (a size, or a footprint of every cell) axis by axis with cval as a double, and casts cval to the input's type
    for other footprints and for structures."""
    if "constant" not in step.borders or dtype == np.float64 or _holds(dtype, step.cval):
        return False
    return isinstance(step.footprint, tuple) or bool(step.footprint.all())


def _cast_into(result: np.ndarray, out: np.ndarray) -> np.ndarray:
    """result written into out as numpy casts; 64-bit integers reach narrower reals through doubles, as in scipy."""
    if result.dtype.kind in "iu" and result.itemsize == 8 and out.dtype.kind == "f" and out.itemsize < 8:
        result = result.astype(np.float64)
    with np.errstate(invalid="ignore"):
        np.copyto(out, result, casting="unsafe")
    return out


def _converted(result: np.ndarray, target: np.dtype) -> np.ndarray:
    return result if result.dtype == target else _cast_into(result, np.empty(result.shape, target))


def cast_sums(values: np.ndarray, target: np.dtype) -> np.ndarray:
    """Doubles cast to target as scipy's results are: reals rounded to nearest, integers and bool (0 and 1) toward
    zero, saturated where scipy's cast is undefined (C leaves the conversion of an out-of-range value undefined)."""
    if target.kind == "f":
        return values.astype(target)
    low, high = (0.0, 1.0) if target == _BOOL else (float(np.iinfo(target).min), float(np.iinfo(target).max))
    # The 64-bit types' highest values round up to a power of two as doubles: the double below it is the last.
    high = np.nextafter(high, 0.0) if high >= 2.0 ** 63 else high
    with np.errstate(invalid="ignore"):
        return np.clip(np.trunc(values), low, high).astype(target)


def _chords(cells: np.ndarray, values: np.ndarray, levels: np.ndarray) -> Tuple[int, int]:
    """The chords the flat passes of each grouping take in all: (exactly u, at least u)."""
    filled = np.where(cells, values, -np.inf)
    before = np.concatenate([np.full(filled.shape[:-1] + (1,), -np.inf), filled[..., :-1]], axis=-1)
    exact = int(np.count_nonzero(cells & (before != filled)))
    # A run of cells of value at least u starts at every cell whose value reaches u and whose predecessor's doesn't.
    reached = np.searchsorted(levels, filled[cells], side="right")
    before_reached = np.searchsorted(levels, before[cells], side="right")
    return exact, int(np.maximum(reached - before_reached, 0).sum())


def level_sets(cells: np.ndarray, values: np.ndarray) -> Iterator[Tuple[np.ndarray, float]]:
    """(flat footprint, value) pairs whose flat passes plus their values combine to the non-flat pass."""
    levels = np.unique(values[cells])
    if len(levels) == 1:
        yield cells, float(levels[0])
        return
    exact, at_least = _chords(cells, values, levels)
    for level in levels:
        yield (cells & (values == level)) if exact <= at_least else (cells & (values >= level)), float(level)


def nonflat(operation: str, image: np.ndarray, step: Pass, values: np.ndarray, target: np.dtype) -> np.ndarray:
    """Dilation or erosion by the structure of values at step's cells, cast to target."""
    sign = 1.0 if operation == "dilate" else -1.0
    combine = _COMBINE[operation, step.nan_policy]
    total: Optional[np.ndarray] = None
    term: Optional[np.ndarray] = None
    for cells, value in level_sets(np.asarray(step.footprint), values):
        passed = flat(operation, image, step._replace(footprint=cells))
        if total is None:
            total = np.add(passed, sign * value, dtype=np.float64)
            continue
        term = np.add(passed, sign * value, out=term, dtype=np.float64)
        combine(total, term, out=total)
    assert total is not None
    return cast_sums(total, target)


def _single(operation: str, image: np.ndarray, step: Pass, values: Optional[np.ndarray],
            target: np.dtype) -> np.ndarray:
    """Dilation or erosion of image into a new array of target."""
    if values is not None:
        return nonflat(operation, image, step, values, target)
    if target == image.dtype.newbyteorder("="):
        return flat(operation, image, step)
    source = image.astype(np.float64) if _double_cval(image.dtype, step) else image
    return _converted(flat(operation, source, step), target)


def _composite(operation: str, image: np.ndarray, step: Pass, values: Optional[np.ndarray],
               target: np.dtype) -> np.ndarray:
    """The opening (for open and tophat) or closing (close, blackhat) of image into a new array of target: the
    first pass in image's type, the second cast to target."""
    first, second = _FIRST_PASS[operation]
    if values is None and not _double_cval(image.dtype, step):
        return _converted(flat("open" if first == "erode" else "close", image, step), target)
    native = image.dtype.newbyteorder("=")
    return _single(second, _single(first, image, step, values, native), step, values, target)


def _difference(minuend: np.ndarray, subtrahend: np.ndarray, out: np.ndarray) -> np.ndarray:
    """minuend - subtrahend into out as numpy subtracts, bool minus bool as exclusive or."""
    if minuend.dtype == _BOOL and subtrahend.dtype == _BOOL:
        return np.bitwise_xor(minuend, subtrahend, out=out)
    return np.subtract(minuend, subtrahend, out=out)


def run(operation: str, image: np.ndarray, step: Pass, values: Optional[np.ndarray],
        output: Union[None, np.ndarray, DTypeLike]) -> np.ndarray:
    """operation ('dilate', 'erode', 'open', 'close', 'gradient', 'tophat' or 'blackhat') of image by step (values:
    the structure at step's cells as doubles, None when flat) as scipy.ndimage's function returns it for output (an
    array, which receives it, a dtype or None); the gradient for a dtype is the difference taken in it."""
    native = image.dtype.newbyteorder("=")
    out = output if isinstance(output, np.ndarray) else None
    if out is not None:
        _zrmorph.check_output(out, image.shape, out.dtype.newbyteorder("="))
        target = out.dtype.newbyteorder("=")
    else:
        target = native if output is None else np.dtype(output).newbyteorder("=")
    if values is None and target == native:
        # One library call, into out when given.
        return flat(operation, image, step, out)
    if out is not None and np.may_share_memory(image, out):
        image = image.copy()
    if operation in ("dilate", "erode"):
        result = _single(operation, image, step, values, target)
    elif operation in ("open", "close"):
        result = _composite(operation, image, step, values, target)
    elif operation == "tophat":
        opened = _composite(operation, image, step, values, target)
        result = _difference(image, opened, opened)
    elif operation == "blackhat":
        closed = _composite(operation, image, step, values, target)
        result = _difference(closed, image, closed)
    elif out is None:
        dilated = _single("dilate", image, step, values, target)
        result = _difference(dilated, _single("erode", image, step, values, target), dilated)
    else:
        # scipy's rule for an output array: the dilation in the input's type minus the erosion written there.
        eroded = _single("erode", image, step, values, target)
        result = _difference(_single("dilate", image, step, values, native), eroded, eroded)
    return result if out is None else _cast_into(result, out)
