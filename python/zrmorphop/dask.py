# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop.morphology's functions on 2-D dask arrays, chunk by chunk, equal bit for bit to the in-memory
call on the whole image for any chunking (uneven chunks, chunks smaller than the footprint, one chunk).

Each chunk is computed with the rows and columns around it that the footprint reaches (dask's
map_overlap, asymmetric for even and off-centre footprints). Borders follow `mode` exactly as in memory:
for 'ignore' and 'constant' the library applies them at the chunks that touch the image's edge (their
outer side is the image's edge, and the sides they share with neighbours are never read by the kept
pixels), composite operations included, in one pass; for 'reflect', 'mirror', 'nearest' and 'wrap' the
image is first extended by the pixels those modes read (any width, also past a small image, and from the
far side for 'wrap'), by index, lazily, and openings, closings and top-hats run as their two passes, so
that the second pass folds the first pass's result at the borders, as the in-memory call does.

Each task runs the library with threads=1 unless asked otherwise: dask's workers are the parallelism.
Results are native byte order. Works on any dask scheduler, dask.distributed included.

>>> import dask.array as da, numpy as np, zrmorphop, zrmorphop.dask
>>> image = da.from_array(np.arange(64, dtype=np.uint8).reshape(8, 8), chunks=3)
>>> bool((zrmorphop.dask.opening(image, zrmorphop.disk(2)).compute() ==
...       zrmorphop.opening(image.compute(), zrmorphop.disk(2))).all())
True
"""
import functools
import math
from typing import List, Tuple, Union

import dask.array as da
import numpy as np
from numpy.typing import ArrayLike

from . import _zrmorph
from ._arguments import Footprint, check_mode, footprint_and_anchor

__all__ = ["dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat"]

# A dask array, or anything da.asarray takes.
Image = Union[da.Array, ArrayLike]
_FOLDING = ("reflect", "mirror", "nearest", "wrap")


def _fold(index: np.ndarray, extent: int, border: str) -> np.ndarray:
    """Image indices that positions index (any integers) read under a folding border, for an axis of extent."""
    if border == "nearest":
        return np.clip(index, 0, extent - 1)
    if border == "wrap":
        return index % extent
    if border == "mirror" and extent == 1:
        return np.zeros_like(index)
    period = 2 * extent if border == "reflect" else 2 * extent - 2
    folded = index % period
    return np.where(folded < extent, folded, period - 1 - folded if border == "reflect" else period - folded)


def _extend(image: da.Array, axis: int, before: int, after: int, border: str) -> da.Array:
    """image with before and after positions added along axis, holding what the border reads there."""
    if before == 0 and after == 0:
        return image
    extent = image.shape[axis]
    pieces = []
    if before:
        pieces.append(da.take(image, _fold(np.arange(-before, 0), extent, border), axis=axis))
    pieces.append(image)
    if after:
        pieces.append(da.take(image, _fold(np.arange(extent, extent + after), extent, border), axis=axis))
    return da.concatenate(pieces, axis=axis)


def _block(block: np.ndarray, operation: str, footprint: np.ndarray, anchor: Tuple[int, ...], border: str,
           cval: float, threads: int) -> np.ndarray:
    return _zrmorph.run(operation, block, footprint, anchor, border, cval, None, threads)


# The composite operations as their passes.
_PASSES = {"dilate": ("dilate",), "erode": ("erode",), "open": ("erode", "dilate"), "close": ("dilate", "erode"),
           "tophat": ("erode", "dilate"), "blackhat": ("dilate", "erode")}


def _reach(operation: str, footprint: np.ndarray, anchor: Tuple[int, ...]) -> List[Tuple[int, ...]]:
    """Rows and columns (before, after) of the input that one output pixel of operation depends on."""
    # Erosion at x reads x + u - anchor, dilation x - u + anchor, over the footprint's cells u; passes add up.
    reach = [[0, 0], [0, 0]]
    for single in _PASSES[operation]:
        for axis, (extent, cell) in enumerate(zip(footprint.shape, anchor)):
            before, after = (cell, extent - 1 - cell) if single == "erode" else (extent - 1 - cell, cell)
            reach[axis][0] += int(before)
            reach[axis][1] += int(after)
    return [tuple(pair) for pair in reach]


def _overlapped(operation: str, image: da.Array, footprint: np.ndarray, anchor: Tuple[int, ...], border: str,
                cval: float, threads: int) -> da.Array:
    """operation on the dask array image in one map_overlap: a dilation or erosion with any border, or a
    composite operation with the 'ignore' or 'constant' border.

    The chunks on the image's edge end at the edge (boundary 'none'), so the library's own border lands
    there, at every pass of a composite operation; at the sides chunks share, the pixels kept read only
    what the overlap holds. For a folding border the image is extended first by what the border reads."""
    reach = _reach(operation, footprint, anchor)
    folding = border in _FOLDING
    work = image
    if folding:
        for axis, (before, after) in enumerate(reach):
            work = _extend(work, axis, before, after, border)
    task = functools.partial(_block, operation=operation, footprint=footprint, anchor=anchor,
                             border="ignore" if folding else border, cval=cval, threads=threads)
    # dask takes no depth past the array; a chunk with extent - 1 on both sides holds the whole axis already.
    depth = {axis: tuple(min(side, max(extent - 1, 0)) for side in sides)
             for axis, (sides, extent) in enumerate(zip(reach, work.shape))}
    result = work.map_overlap(task, depth=depth, boundary="none", dtype=image.dtype,
                              meta=np.empty((0, 0), image.dtype))
    if folding:
        result = result[reach[0][0]:reach[0][0] + image.shape[0], reach[1][0]:reach[1][0] + image.shape[1]]
    return result.rechunk(image.chunks)


def check_chunks(image: da.Array, name: str = "image") -> None:
    """Raises unless every chunk's extent is known: the overlaps and borders are laid out by them."""
    if any(math.isnan(extent) for extents in image.chunks for extent in extents):
        raise ValueError(f"{name} has chunks of unknown size {image.chunks} (as after indexing by a dask array); "
                         f"the chunk sizes must be known: call {name}.compute_chunk_sizes() first")


def _prepare(image: Image, footprint: Footprint, mode: str) -> Tuple[da.Array, np.ndarray, Tuple[int, ...], str]:
    array = da.asarray(image)
    if array.ndim != 2:
        raise ValueError(f"image must be 2-D, got {array.ndim}-D with shape {array.shape}")
    check_chunks(array)
    dtype = _zrmorph.check_image(np.empty((0, 0), array.dtype), "image").dtype.newbyteorder("=")
    if dtype != array.dtype:
        array = array.astype(dtype)
    border = check_mode(mode)
    cells, anchor = footprint_and_anchor(footprint)
    return array, cells, tuple(int(a) for a in anchor), border


def _difference(minuend: da.Array, subtrahend: da.Array) -> da.Array:
    # Integers wrap as numpy's subtraction does; for bool the difference is the exclusive or, as in memory.
    return minuend ^ subtrahend if minuend.dtype == np.bool_ else minuend - subtrahend


def _apply(operation: str, image: Image, footprint: Footprint, mode: str, cval: float, threads: int) -> da.Array:
    image, footprint, anchor, border = _prepare(image, footprint, mode)
    passes = _PASSES[operation]
    if border not in _FOLDING or len(passes) == 1:
        return _overlapped(operation, image, footprint, anchor, border, cval, threads)
    # A folding border folds each pass's own result, so a composite operation runs as its passes.
    result = image
    for single in passes:
        result = _overlapped(single, result, footprint, anchor, border, cval, threads)
    if operation == "tophat":
        return _difference(image, result)
    if operation == "blackhat":
        return _difference(result, image)
    return result


def dilation(image: Image, footprint: Footprint = None, *, mode: str = "ignore", cval: float = 0.0,
             threads: int = 1) -> da.Array:
    """zrmorphop.dilation of a 2-D dask array (or anything da.asarray takes), lazily; threads per task.

    >>> import dask.array as da, numpy as np
    >>> dilation(da.ones((4, 4), dtype=np.uint8, chunks=2)).compute().tolist()[0]
    [1, 1, 1, 1]
    """
    return _apply("dilate", image, footprint, mode, cval, threads)


def erosion(image: Image, footprint: Footprint = None, *, mode: str = "ignore", cval: float = 0.0,
            threads: int = 1) -> da.Array:
    """zrmorphop.erosion of a 2-D dask array, lazily; arguments as for dilation.

    >>> import dask.array as da, numpy as np
    >>> erosion(da.ones((4, 4), dtype=np.uint8, chunks=2), mode="constant").compute().tolist()[0]
    [0, 0, 0, 0]
    """
    return _apply("erode", image, footprint, mode, cval, threads)


def opening(image: Image, footprint: Footprint = None, *, mode: str = "ignore", cval: float = 0.0,
            threads: int = 1) -> da.Array:
    """zrmorphop.opening of a 2-D dask array (erosion, then dilation), lazily; arguments as for dilation.

    >>> import dask.array as da, numpy as np
    >>> speck = da.from_array(np.pad(np.ones((1, 1), np.uint8), 2), chunks=2)
    >>> int(opening(speck).sum().compute())
    0
    """
    return _apply("open", image, footprint, mode, cval, threads)


def closing(image: Image, footprint: Footprint = None, *, mode: str = "ignore", cval: float = 0.0,
            threads: int = 1) -> da.Array:
    """zrmorphop.closing of a 2-D dask array (dilation, then erosion), lazily; arguments as for dilation.

    >>> import dask.array as da, numpy as np
    >>> pit = da.from_array(1 - np.pad(np.ones((1, 1), np.uint8), 2), chunks=2)
    >>> int(closing(pit).min().compute())
    1
    """
    return _apply("close", image, footprint, mode, cval, threads)


def white_tophat(image: Image, footprint: Footprint = None, *, mode: str = "ignore", cval: float = 0.0,
                 threads: int = 1) -> da.Array:
    """zrmorphop.white_tophat of a 2-D dask array (the image minus its opening), lazily.

    >>> import dask.array as da, numpy as np
    >>> speck = da.from_array(np.pad(np.full((1, 1), 9, np.uint8), 2), chunks=2)
    >>> int(white_tophat(speck).max().compute())
    9
    """
    return _apply("tophat", image, footprint, mode, cval, threads)


def black_tophat(image: Image, footprint: Footprint = None, *, mode: str = "ignore", cval: float = 0.0,
                 threads: int = 1) -> da.Array:
    """zrmorphop.black_tophat of a 2-D dask array (the closing minus the image), lazily.

    >>> import dask.array as da, numpy as np
    >>> pit = da.from_array(9 - np.pad(np.full((1, 1), 9, np.uint8), 2), chunks=2)
    >>> int(black_tophat(pit).max().compute())
    9
    """
    return _apply("blackhat", image, footprint, mode, cval, threads)
