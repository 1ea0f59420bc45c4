# SPDX-License-Identifier: BSD-3-Clause
"""scipy.ndimage's grey morphology and minimum and maximum filters on libzrmorph, on arrays of rank 0 to 8: the same
signatures and, on arrays without NaN (and without -0.0, whose order against 0.0 scipy leaves to the order it
visits cells), the same results, bit for bit, for every mode, origin, size, footprint and output.

Beyond scipy: `mode` may be one name per axis for every footprint (scipy takes a sequence only for a size or an
all-on footprint); `nan_policy` 'omit' leaves NaNs out of each neighbourhood (a neighbourhood of NaNs alone gives
NaN; 'propagate', the default, makes any NaN in it the result); a keyword-only `threads` (-1, the default: the
library's rule, which wakes other threads only where the image and footprint make it pay; 0: every core this
process may use; 1: the calling thread alone; N: at most N; results are identical for every count).

Differences from scipy 1.10 that remain:
  - morphological_gradient with a dtype as `output` returns that dtype, the dilation minus the erosion each cast to
    it and subtracted in it (scipy ignores the dtype and returns the input's type); with an array it is scipy's.
  - A non-flat `structure` adds its value to every cell exactly, in doubles (scipy adds the structure converted to
    the input's integer type at every cell but the first it visits, so on integer inputs its result depends on its
    order of cells where values are negative or not whole, and on float32 where they are not float32 values).
    Sums beyond an integer type's range saturate, and bool is the range 0 to 1 (True + 1 is True, False - 1 is
    False), where scipy's cast is undefined in C (it wraps, and stores bools of byte 2 and 255). A structure
    holding NaN is refused; its cells of value -inf are outside it. A structure costs one flat pass per distinct
    value (see zrmorphop._grey).
  - A result cast to bool is numpy's cast (nonzero is True), where scipy stores the value's low byte.
  - A cval outside an integer input's range stands for that type's nearest value (scipy's cast of it is undefined).
  - A box (a size, or a footprint of every cell) into a narrower integer output is the result in the input's type
    cast once (scipy casts after each axis, where C leaves a cast out of range undefined).
  - Errors: ValueError for arguments whose count or shape does not fit the input (scipy raises RuntimeError);
    sizes must be positive and origins fit every axis, of size 1 too; a structure's shape must be the
    footprint's; complex arrays and dtypes libzrmorph does not serve raise TypeError.
  - On a 0-d input every function returns a 0-d array (scipy's morphological_gradient returns a scalar); bool
    inputs' gradients are the exclusive or (scipy's subtraction of bools fails).
  - An output array that shares the input's memory receives the result computed from the input as it was (scipy's
    top-hats then read their own output).
  - A new result array is in native byte order.
"""
import warnings
from typing import Callable, Optional, Sequence, Tuple, TypeVar, Union

import numpy as np
from numpy.typing import ArrayLike, DTypeLike

from . import _grey, _zrmorph
from ._arguments import array_cells, borders, per_axis
from ._arguments import direct_grey as _direct
from ._binary import binary_closing, binary_dilation, binary_erosion, binary_opening, binary_propagation
from ._reconstruct import binary_fill_holes
from ._zrmorph import library_path

__all__ = ["grey_dilation", "grey_erosion", "grey_opening", "grey_closing", "morphological_gradient",
           "white_tophat", "black_tophat", "minimum_filter", "maximum_filter", "binary_erosion", "binary_dilation", "binary_opening", "binary_closing",
           "binary_propagation", "binary_fill_holes", "library_path"]

# One integer for every axis, or one per axis.
PerAxis = Union[int, Sequence[int]]
Size = Optional[PerAxis]
# One mode for every axis, or one per axis.
Mode = Union[str, Sequence[str]]
# An array to write the result into, or the result's dtype (None: the input's).
Output = Union[np.ndarray, DTypeLike]
_Function = TypeVar("_Function", bound=Callable[..., np.ndarray])
_NAN_POLICIES = ("propagate", "omit")


def _anchors(shape: Tuple[int, ...], origin: PerAxis, mirrored: bool) -> Tuple[int, ...]:
    """The library's anchor per axis for scipy's origin o over extents n: the cell n // 2 + o, which scipy keeps
    inside the footprint; (n - 1) // 2 - o for a footprint mirrored to serve a filter by a reflecting dilation."""
    anchor = []
    for extent, shift in zip(shape, per_axis(origin, len(shape), "origin")):
        if not -(extent // 2) <= shift <= (extent - 1) // 2:
            raise ValueError(f"invalid origin {origin!r} for a footprint of shape {tuple(shape)}")
        anchor.append((extent - 1) // 2 - shift if mirrored else extent // 2 + shift)
    return tuple(anchor)


def _box(size: Size, rank: int) -> Tuple[int, ...]:
    if size is None:
        raise ValueError("size, footprint, or structure must be specified")
    extents = per_axis(size, rank, "size")
    if any(extent < 1 for extent in extents):
        raise ValueError(f"size must be positive, got {size!r}")
    return extents


def _structure(structure: ArrayLike, footprint: Optional[ArrayLike],
               rank: int) -> Tuple[np.ndarray, Optional[np.ndarray]]:
    """The cells and, unless it is zero at every cell, the values of a structure (scipy's doubles)."""
    values = np.asarray(structure, dtype=np.float64)
    cells = np.ones(values.shape, dtype=bool) if footprint is None else np.asarray(footprint, dtype=bool)
    if values.shape != cells.shape:
        raise ValueError(f"structure has shape {values.shape}, footprint {cells.shape}")
    if np.isnan(values[cells]).any():
        raise ValueError("structure must not hold NaN at a footprint cell")
    # A cell of value -inf never gives a dilation's maximum or an erosion's minimum: it is outside the structure,
    # and left out, so that an input of inf meets no -inf + inf (NaN) there.
    cells = array_cells(cells & (values != -np.inf), rank)
    return cells, (values if np.any(values[cells] != 0) else None)


def _apply(operation: str, input: ArrayLike, size: Size, footprint: Optional[ArrayLike],
           structure: Optional[ArrayLike], output: Output, mode: Mode, cval: float, origin: PerAxis,
           nan_policy: str, threads: int, mirrored: bool = False) -> np.ndarray:
    if structure is None:
        result = _direct(operation, input, size, footprint, output, mode, cval, origin, nan_policy, threads,
                         mirrored)
        if result is not None:
            return result
    image = np.asarray(input)
    if size is not None and footprint is not None:
        warnings.warn("ignoring size because footprint is set", UserWarning, stacklevel=3)
    if nan_policy not in _NAN_POLICIES:
        raise ValueError(f"nan_policy must be 'propagate' or 'omit', got {nan_policy!r}")
    _check_output(output)
    given, scalar = output, image.ndim == 0
    if scalar:
        # One element and no axis: the footprint's one cell reads it; sizes and origins have nothing to act on.
        image, size, origin = image.reshape(1), 1, 0
        footprint = None if footprint is None else _zero_rank(footprint, "footprint")
        structure = None if structure is None else _zero_rank(structure, "structure")
        if isinstance(output, np.ndarray):
            _zrmorph.check_output(output, (), output.dtype.newbyteorder("="))
            output = output.reshape(1)
    if not 1 <= image.ndim <= _zrmorph.MAX_RANK:
        _zrmorph.check_image(image, ranks=(1, _zrmorph.MAX_RANK))  # raises, saying why
    values = None
    if structure is not None:
        cells, values = _structure(structure, footprint, image.ndim)
    elif footprint is not None:
        cells = array_cells(footprint, image.ndim)
    else:
        cells = None
    if cells is None:
        shape: Tuple[int, ...] = _box(size, image.ndim)
        footprint_argument: Union[np.ndarray, Tuple[int, ...]] = shape
    else:
        shape = cells.shape
        if mirrored:
            cells = np.flip(cells)
        footprint_argument = cells
    step = _grey.Pass(footprint_argument, _anchors(shape, origin, mirrored), borders(mode, image.ndim), float(cval),
                      threads, nan_policy)
    result = _grey.run(operation, image, step, values, output)
    if isinstance(given, np.ndarray):
        return given
    return result.reshape(()) if scalar else result


def _zero_rank(argument: ArrayLike, name: str) -> np.ndarray:
    """A 0-D footprint or structure as one of one cell, for a 0-D input."""
    value = np.asarray(argument)
    if value.ndim != 0:
        raise ValueError(f"{name} must be 0-D as the input is, got {value.ndim}-D with shape {value.shape}")
    return value.reshape(1)


def _check_output(output: Output) -> None:
    """Refuses outputs that are neither an array, a real or bool dtype nor None."""
    if output is None:
        return
    dtype = output.dtype if isinstance(output, np.ndarray) else None
    if dtype is None:
        try:
            dtype = np.dtype(output)
        except TypeError:
            raise TypeError(f"output must be an array, a dtype or None, got {output!r}") from None
    if dtype.kind not in "biuf":
        raise TypeError(f"output dtype {dtype} is not supported: it must be bool, an integer or a real type")


_PARAMETERS = """input: an array of rank 0 to 8 of uint8, int8, int16, uint16, int32, int64, float32, float64 or
    bool, any strides and byte order (a copy is made for layouts the library cannot view and for byte-swapped data).
    size (an int or one per axis) stands for a box footprint when footprint and structure are None; footprint's
    nonzero cells are the neighbourhood; structure (scipy's non-flat structuring element) adds its values, the cells
    being footprint's or, without one, all; origin is an int or one per axis. mode is one of 'reflect',
    'constant', 'nearest', 'mirror', 'wrap', 'grid-mirror', 'grid-constant', 'grid-wrap', or one per axis. output,
    when an array (writable, the input's shape, any dtype and layout), receives the result and is returned; when
    a dtype, the result has it. nan_policy: 'propagate' (the default) or 'omit'. threads: -1 (the default) the
    library's rule, which wakes other threads only where they pay, 0 every core this process may use, 1 the calling
    thread, N at most N; the GIL is released during the call, and Ctrl-C stops a long call on a 1-D or 2-D
    array with one mode and NaN propagating (KeyboardInterrupt; an output array may then be partly written). A
    size or footprint larger than needed to reach across the input costs no more than one that just does."""


def _documented(function: _Function) -> _Function:
    """The function with the arguments every function here shares written into its docstring."""
    function.__doc__ = (function.__doc__ or "").replace("{parameters}", _PARAMETERS)
    return function


@_documented
def grey_dilation(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                  structure: Optional[ArrayLike] = None, output: Output = None, mode: Mode = "reflect",
                  cval: float = 0.0, origin: PerAxis = 0, *, nan_policy: str = "propagate",
                  threads: int = -1) -> np.ndarray:
    """Greyscale dilation: the maximum over the footprint reflected about its origin (plus the structure's values),
    as scipy.ndimage.grey_dilation.

    {parameters}

    >>> grey_dilation(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), size=(1, 2)).tolist()
    [[0, 0, 0], [5, 5, 0], [0, 0, 0]]
    """
    return _apply("dilate", input, size, footprint, structure, output, mode, cval, origin, nan_policy, threads)


@_documented
def grey_erosion(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: Mode = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, nan_policy: str = "propagate",
                 threads: int = -1) -> np.ndarray:
    """Greyscale erosion: the minimum over the footprint (minus the structure's values), as
    scipy.ndimage.grey_erosion.

    {parameters}

    >>> grey_erosion(np.array([[9, 9, 9], [9, 1, 9], [9, 9, 9]], np.uint8), size=3, mode='nearest').tolist()
    [[1, 1, 1], [1, 1, 1], [1, 1, 1]]
    """
    return _apply("erode", input, size, footprint, structure, output, mode, cval, origin, nan_policy, threads)


@_documented
def grey_opening(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: Mode = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, nan_policy: str = "propagate",
                 threads: int = -1) -> np.ndarray:
    """Erosion then dilation by the same footprint and origin, as scipy.ndimage.grey_opening: the erosion in the
    input's type, the dilation cast to the output's.

    {parameters}

    >>> grey_opening(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), size=2).tolist()
    [[0, 0, 0], [0, 0, 0], [0, 0, 0]]
    """
    return _apply("open", input, size, footprint, structure, output, mode, cval, origin, nan_policy, threads)


@_documented
def grey_closing(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: Mode = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, nan_policy: str = "propagate",
                 threads: int = -1) -> np.ndarray:
    """Dilation then erosion by the same footprint and origin, as scipy.ndimage.grey_closing: the dilation in the
    input's type, the erosion cast to the output's.

    {parameters}

    >>> grey_closing(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), size=2).tolist()
    [[5, 5, 5], [5, 5, 5], [5, 5, 5]]
    """
    return _apply("close", input, size, footprint, structure, output, mode, cval, origin, nan_policy, threads)


@_documented
def morphological_gradient(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                           structure: Optional[ArrayLike] = None, output: Output = None, mode: Mode = "reflect",
                           cval: float = 0.0, origin: PerAxis = 0, *, nan_policy: str = "propagate",
                           threads: int = -1) -> np.ndarray:
    """Dilation minus erosion, as scipy.ndimage.morphological_gradient; integers wrap as numpy's subtraction does,
    bool gives the exclusive or. For a dtype as output, the difference is taken in that dtype.

    {parameters}

    >>> morphological_gradient(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), size=(1, 2)).tolist()
    [[0, 0, 0], [5, 5, 0], [0, 0, 0]]
    """
    return _apply("gradient", input, size, footprint, structure, output, mode, cval, origin, nan_policy, threads)


@_documented
def white_tophat(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: Mode = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, nan_policy: str = "propagate",
                 threads: int = -1) -> np.ndarray:
    """The input minus its opening, as scipy.ndimage.white_tophat: subtracted in the output's type (so it may be
    negative for a signed or real one); integers wrap as numpy's subtraction does, bool gives the exclusive or.

    {parameters}

    >>> white_tophat(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), size=2).tolist()
    [[0, 0, 0], [0, 5, 0], [0, 0, 0]]
    """
    return _apply("tophat", input, size, footprint, structure, output, mode, cval, origin, nan_policy, threads)


@_documented
def black_tophat(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: Mode = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, nan_policy: str = "propagate",
                 threads: int = -1) -> np.ndarray:
    """The closing minus the input, as scipy.ndimage.black_tophat: subtracted in the output's type; integers wrap
    as numpy's subtraction does, bool gives the exclusive or.

    {parameters}

    >>> black_tophat(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), size=2).tolist()
    [[0, 0, 0], [0, 5, 0], [0, 0, 0]]
    """
    return _apply("blackhat", input, size, footprint, structure, output, mode, cval, origin, nan_policy, threads)


@_documented
def minimum_filter(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None, output: Output = None,
                   mode: Mode = "reflect", cval: float = 0.0, origin: PerAxis = 0, *, nan_policy: str = "propagate",
                   threads: int = -1) -> np.ndarray:
    """The minimum over the footprint placed at its origin, as scipy.ndimage.minimum_filter (grey_erosion's
    result).

    {parameters}

    >>> minimum_filter(np.array([4, 1, 7, 5, 2], np.int16), size=2).tolist()
    [4, 1, 1, 5, 2]
    """
    return _apply("erode", input, size, footprint, None, output, mode, cval, origin, nan_policy, threads)


@_documented
def maximum_filter(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None, output: Output = None,
                   mode: Mode = "reflect", cval: float = 0.0, origin: PerAxis = 0, *, nan_policy: str = "propagate",
                   threads: int = -1) -> np.ndarray:
    """The maximum over the footprint placed at its origin, not reflected, as scipy.ndimage.maximum_filter.

    {parameters}

    >>> maximum_filter(np.array([4, 1, 7, 5, 2], np.int16), size=2).tolist()
    [4, 4, 7, 7, 5]
    """
    return _apply("dilate", input, size, footprint, None, output, mode, cval, origin, nan_policy, threads,
                  mirrored=True)
