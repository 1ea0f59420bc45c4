# SPDX-License-Identifier: BSD-3-Clause
"""scipy.ndimage's grey morphology on libzrmorph: same signatures and, on 2-D uint8, int8, int16, uint16,
int32, int64, float32, float64 (and bool) arrays without NaN, the same results, bit for bit, for every mode, origin, size and footprint.

Beyond scipy: a keyword-only `threads` (-1, the default: the library's rule, which wakes other threads only
where the image and footprint make it pay; 0: every core this process may use; 1: the calling thread alone;
N: at most N; results are identical for every count). Differences: only flat morphology
(a `structure` that is not all zero raises NotImplementedError), only 2-D arrays (ValueError), only these
dtypes (TypeError), `mode` is one name for both axes, and the result of a new array is native byte order.
"""
import numbers
from typing import Any, Callable, Optional, Sequence, Tuple, TypeVar, Union

import numpy as np
from numpy.typing import ArrayLike, DTypeLike

from . import _crop, _zrmorph
from ._arguments import SCIPY_MODES, cells, check_mode
from ._binary import binary_closing, binary_dilation, binary_erosion, binary_opening, binary_propagation
from ._zrmorph import library_path

__all__ = ["grey_dilation", "grey_erosion", "grey_opening", "grey_closing", "morphological_gradient",
           "white_tophat", "black_tophat", "library_path", "binary_erosion", "binary_dilation", "binary_opening",
           "binary_closing", "binary_propagation"]

# One integer for both axes, or (rows, columns).
PerAxis = Union[int, Sequence[int]]
Size = Optional[PerAxis]
# An array to write the result into, or the result's dtype (the input's), or None.
Output = Union[np.ndarray, DTypeLike]
_Function = TypeVar("_Function", bound=Callable[..., np.ndarray])


def _per_axis(value: Any, name: str) -> Tuple[int, int]:
    if isinstance(value, numbers.Integral):
        return (int(value),) * 2
    try:
        values = tuple(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer or two integers (rows, columns), got {value!r}") from None
    if len(values) != 2 or not all(isinstance(v, numbers.Integral) for v in values):
        raise ValueError(f"{name} must be an integer or two integers (rows, columns), got {value!r}")
    return int(values[0]), int(values[1])


def _box(size: Size) -> Tuple[int, int]:
    """The (rows, cols) of the box that size stands for."""
    if size is None:
        raise ValueError("size, footprint, or structure must be specified")
    rows, cols = _per_axis(size, "size")
    if rows < 1 or cols < 1:
        raise ValueError(f"size must be positive, got {size!r}")
    return rows, cols


def _anchor(shape: Tuple[int, ...], origin: PerAxis) -> Tuple[int, ...]:
    """The footprint cell (row, col) under each output pixel: scipy's origin o over an extent n is the cell
    n // 2 + o, which scipy keeps inside the footprint."""
    anchor = []
    for extent, shift in zip(shape, _per_axis(origin, "origin")):
        if not -(extent // 2) <= shift <= (extent - 1) // 2:
            raise ValueError(f"invalid origin {origin!r} for a footprint of shape {tuple(shape)}")
        anchor.append(extent // 2 + shift)
    return tuple(anchor)


def _output(output: Output, image: np.ndarray) -> Optional[np.ndarray]:
    """None or an array for the library, from scipy's output argument (an array, a dtype or None)."""
    if output is None or isinstance(output, np.ndarray):
        return output
    try:
        dtype = np.dtype(output)
    except TypeError:
        raise TypeError(f"output must be an array, a dtype or None, got {output!r}") from None
    native = image.dtype.newbyteorder("=")
    if dtype.newbyteorder("=") != native:
        raise TypeError(f"output dtype {dtype} differs from the input's {image.dtype}; libzrmorph writes the "
                        f"input's dtype: convert the input first")
    return None


_PARAMETERS = """input: a 2-D uint8, int8, int16, uint16, int32, int64, float32, float64 or bool array, any
    strides and byte order (a copy is made for rows not laid out forward with adjacent columns and for
    byte-swapped data). size (an int or (rows, cols)) stands for a box footprint when footprint is None; origin is
    an int or (rows, cols). output, when an array (writable, the input's shape and dtype, any layout),
    receives the result and is returned. threads: -1 (the default) the library's rule, which wakes other
    threads only where they pay, 0 every core this process may use, 1 the calling thread, N at most N; the
    GIL is released during the call, and Ctrl-C stops a long call (KeyboardInterrupt; an output array may
    then be partly written). A size or footprint larger than needed to reach across the image costs no more
    than one that just does."""


def _documented(function: _Function) -> _Function:
    """The function with the arguments every function here shares written into its docstring."""
    function.__doc__ = (function.__doc__ or "").replace("{parameters}", _PARAMETERS)
    return function


def _apply(operation: str, input: ArrayLike, size: Size, footprint: Optional[ArrayLike],
           structure: Optional[ArrayLike], output: Output, mode: str, cval: float, origin: PerAxis,
           threads: int) -> np.ndarray:
    image = _zrmorph.check_image(input)
    border = check_mode(mode, SCIPY_MODES)
    on = cells(footprint, structure)
    if on is None:
        # The box is cut before it becomes an array: a size far beyond the image costs what the image needs.
        shape: Tuple[int, ...] = _box(size)
        shape, anchor = _crop.box(shape, _anchor(shape, origin), image.shape, border)
        on = np.ones(shape, dtype=bool)
    else:
        anchor = _anchor(on.shape, origin)
    return _zrmorph.run(operation, image, on, anchor, border, cval, _output(output, image), threads)


@_documented
def grey_dilation(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                  structure: Optional[ArrayLike] = None, output: Output = None, mode: str = "reflect",
                  cval: float = 0.0, origin: PerAxis = 0, *, threads: int = -1) -> np.ndarray:
    """Greyscale dilation: the maximum over the footprint reflected about its origin, as scipy.ndimage.grey_dilation.

    {parameters}

    >>> grey_dilation(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), size=(1, 2)).tolist()
    [[0, 0, 0], [5, 5, 0], [0, 0, 0]]
    """
    return _apply("dilate", input, size, footprint, structure, output, mode, cval, origin, threads)


@_documented
def grey_erosion(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: str = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, threads: int = -1) -> np.ndarray:
    """Greyscale erosion: the minimum over the footprint, as scipy.ndimage.grey_erosion.

    {parameters}

    >>> grey_erosion(np.array([[9, 9, 9], [9, 1, 9], [9, 9, 9]], np.uint8), size=3, mode='nearest').tolist()
    [[1, 1, 1], [1, 1, 1], [1, 1, 1]]
    """
    return _apply("erode", input, size, footprint, structure, output, mode, cval, origin, threads)


@_documented
def grey_opening(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: str = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, threads: int = -1) -> np.ndarray:
    """Erosion then dilation by the same footprint and origin, as scipy.ndimage.grey_opening.

    {parameters}

    >>> grey_opening(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), size=2).tolist()
    [[0, 0, 0], [0, 0, 0], [0, 0, 0]]
    """
    return _apply("open", input, size, footprint, structure, output, mode, cval, origin, threads)


@_documented
def grey_closing(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: str = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, threads: int = -1) -> np.ndarray:
    """Dilation then erosion by the same footprint and origin, as scipy.ndimage.grey_closing.

    {parameters}

    >>> grey_closing(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), size=2).tolist()
    [[5, 5, 5], [5, 5, 5], [5, 5, 5]]
    """
    return _apply("close", input, size, footprint, structure, output, mode, cval, origin, threads)


@_documented
def morphological_gradient(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                           structure: Optional[ArrayLike] = None, output: Output = None, mode: str = "reflect",
                           cval: float = 0.0, origin: PerAxis = 0, *, threads: int = -1) -> np.ndarray:
    """Dilation minus erosion, as scipy.ndimage.morphological_gradient; integers wrap as numpy's subtraction does.

    {parameters}

    >>> morphological_gradient(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), size=(1, 2)).tolist()
    [[0, 0, 0], [5, 5, 0], [0, 0, 0]]
    """
    return _apply("gradient", input, size, footprint, structure, output, mode, cval, origin, threads)


@_documented
def white_tophat(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: str = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, threads: int = -1) -> np.ndarray:
    """The input minus its opening, as scipy.ndimage.white_tophat; integers wrap as numpy's subtraction does.

    {parameters}

    >>> white_tophat(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), size=2).tolist()
    [[0, 0, 0], [0, 5, 0], [0, 0, 0]]
    """
    return _apply("tophat", input, size, footprint, structure, output, mode, cval, origin, threads)


@_documented
def black_tophat(input: ArrayLike, size: Size = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: str = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, threads: int = -1) -> np.ndarray:
    """The closing minus the input, as scipy.ndimage.black_tophat; integers wrap as numpy's subtraction does.

    {parameters}

    >>> black_tophat(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), size=2).tolist()
    [[0, 0, 0], [0, 5, 0], [0, 0, 0]]
    """
    return _apply("blackhat", input, size, footprint, structure, output, mode, cval, origin, threads)
