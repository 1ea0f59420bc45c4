# SPDX-License-Identifier: BSD-3-Clause
"""scikit-image's grey morphology on libzrmorph: dilation, erosion, opening, closing and the top-hats of 2-D
uint8, int8, int16, uint16, int32, int64, float32, float64 and bool arrays, with scikit-image's footprint
builders (disk, square, rectangle, diamond, ellipse, octagon, star).

The footprint's centre is cell (rows // 2, cols // 2), and dilation takes the maximum over the footprint
reflected about it, as scipy.ndimage.grey_dilation. For footprints that are symmetric about the centre
(every odd disk, square, rectangle, diamond, ellipse, octagon, star) the results equal scikit-image's;
for other footprints scikit-image 0.19 reflects the footprint before dilating (and pads even ones), and
the results differ. A footprint may also be a sequence of (footprint, repeats) pairs, as newer
scikit-image's builders give with `decomposition=`: it stands for the footprint they compose to (each
applied repeats times), and the result is that footprint's, at the borders too. Integer top-hats wrap as
numpy's subtraction does.

mode is 'ignore' (the default: positions outside the image never change a result) or scipy.ndimage's
border (reflect, as scikit-image 0.19 calls scipy, constant with cval, nearest, mirror, wrap). For
footprints that hold every cell between the centre and each of their cells along each axis (disks, squares,
rectangles, diamonds, ellipses, octagons, stars) 'ignore' and 'reflect' give the same results; for others
(rings, crosses of corners) mode='reflect' gives scikit-image's.
"""
from typing import Optional, Sequence

import numpy as np
from numpy.typing import ArrayLike, DTypeLike

from . import _zrmorph
# MODES and Footprint stay importable from here: the modes and the footprint argument this module takes.
from ._arguments import MODES, Footprint, check_mode, footprint_and_anchor  # noqa: F401
from ._reconstruct import fill_holes, h_maxima, h_minima, local_maxima, local_minima, reconstruction
from ._zrmorph import library_path

__all__ = ["dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat",
           "disk", "square", "rectangle", "diamond", "ellipse", "octagon", "star", "library_path",
           "reconstruction", "h_maxima", "h_minima", "local_maxima", "local_minima", "fill_holes"]


def _apply(operation: str, image: ArrayLike, footprint: Footprint, out: Optional[np.ndarray], mode: str,
           cval: float, threads: int) -> np.ndarray:
    image = _zrmorph.check_image(image, "image")
    border = check_mode(mode)
    footprint, anchor = footprint_and_anchor(footprint)
    if out is None:
        # scikit-image's results keep the image's dtype, byte order included.
        out = np.empty(image.shape, dtype=image.dtype)
    else:
        _zrmorph.check_output(out, image.shape, image.dtype.newbyteorder("="), "out")
    return _zrmorph.run(operation, image, footprint, anchor, border, cval, out, threads)


def dilation(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
             mode: str = "ignore", cval: float = 0.0, threads: int = -1) -> np.ndarray:
    """Greyscale dilation: the maximum over the footprint reflected about its centre.

    image: a 2-D uint8, int8, int16, uint16, int32, int64, float32, float64 or bool array, any strides and
    byte order (a copy is made for rows not laid out forward with adjacent columns, and for byte-swapped
    data). footprint: a 2-D array whose nonzero cells are on (default: the 3 x 3 cross), or a
    sequence of (footprint, repeats). out, when given, is a writable array of the image's shape and dtype
    (any layout; the result goes through a scratch array when the library cannot write it directly), which
    receives the result and is returned; it may be the image itself. mode and cval: see the module; threads:
    -1 (the default) the library's rule, which wakes other threads only where they pay, 0 every core this
    process may use, 1 the calling thread, N at most N; results are the same for every count. The GIL is
    released during the call, and Ctrl-C stops a long call (KeyboardInterrupt; out may then be partly
    written).

    >>> dilation(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8)).tolist()
    [[0, 5, 0], [5, 5, 5], [0, 5, 0]]
    """
    return _apply("dilate", image, footprint, out, mode, cval, threads)


def erosion(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
            mode: str = "ignore", cval: float = 0.0, threads: int = -1) -> np.ndarray:
    """Greyscale erosion: the minimum over the footprint; arguments as for dilation.

    >>> erosion(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), square(1)).tolist()
    [[5, 5, 5], [5, 0, 5], [5, 5, 5]]
    """
    return _apply("erode", image, footprint, out, mode, cval, threads)


def opening(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
            mode: str = "ignore", cval: float = 0.0, threads: int = -1) -> np.ndarray:
    """Erosion then dilation: removes bright details smaller than the footprint; arguments as for dilation.

    >>> opening(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), square(3)).tolist()
    [[0, 0, 0], [0, 0, 0], [0, 0, 0]]
    """
    return _apply("open", image, footprint, out, mode, cval, threads)


def closing(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
            mode: str = "ignore", cval: float = 0.0, threads: int = -1) -> np.ndarray:
    """Dilation then erosion: fills dark details smaller than the footprint; arguments as for dilation.

    >>> closing(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), square(3)).tolist()
    [[5, 5, 5], [5, 5, 5], [5, 5, 5]]
    """
    return _apply("close", image, footprint, out, mode, cval, threads)


def white_tophat(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
                 mode: str = "ignore", cval: float = 0.0, threads: int = -1) -> np.ndarray:
    """The image minus its opening: the bright details smaller than the footprint.

    >>> white_tophat(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), square(3)).tolist()
    [[0, 0, 0], [0, 5, 0], [0, 0, 0]]
    """
    return _apply("tophat", image, footprint, out, mode, cval, threads)


def black_tophat(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
                 mode: str = "ignore", cval: float = 0.0, threads: int = -1) -> np.ndarray:
    """The closing minus the image: the dark details smaller than the footprint.

    >>> black_tophat(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), square(3)).tolist()
    [[0, 0, 0], [0, 5, 0], [0, 0, 0]]
    """
    return _apply("blackhat", image, footprint, out, mode, cval, threads)


def square(width: int, dtype: DTypeLike = np.uint8) -> np.ndarray:
    """A width x width footprint of ones.

    >>> square(2).tolist()
    [[1, 1], [1, 1]]
    """
    return np.ones((width, width), dtype=dtype)


def rectangle(nrows: int, ncols: int, dtype: DTypeLike = np.uint8) -> np.ndarray:
    """An nrows x ncols footprint of ones.

    >>> rectangle(1, 3).tolist()
    [[1, 1, 1]]
    """
    return np.ones((nrows, ncols), dtype=dtype)


def _centred(radius: int) -> Sequence[np.ndarray]:
    """Row and column offsets from the centre of a (2 radius + 1) square, as broadcasting int64 arrays."""
    return np.ogrid[-radius:radius + 1, -radius:radius + 1]


def diamond(radius: int, dtype: DTypeLike = np.uint8) -> np.ndarray:
    """The cells within city-block distance radius of the centre, in a (2 radius + 1) square.

    >>> diamond(1).tolist()
    [[0, 1, 0], [1, 1, 1], [0, 1, 0]]
    """
    rows, cols = _centred(radius)
    return (np.abs(rows) + np.abs(cols) <= radius).astype(dtype)


def disk(radius: int, dtype: DTypeLike = np.uint8) -> np.ndarray:
    """The cells within Euclidean distance radius of the centre, in a (2 radius + 1) square.

    >>> disk(1).tolist()
    [[0, 1, 0], [1, 1, 1], [0, 1, 0]]
    """
    rows, cols = _centred(radius)
    return (rows * rows + cols * cols <= radius * radius).astype(dtype)


def ellipse(width: int, height: int, dtype: DTypeLike = np.uint8) -> np.ndarray:
    """An ellipse of half-axes width (columns) and height (rows) in a (2 height + 1) x (2 width + 1) array:
    the cells (r, c) from the centre with (r / (height + 1))**2 + (c / (width + 1))**2 < 1, the cells of
    newer scikit-image's ellipse (0.19 has none), computed in integers.

    >>> ellipse(3, 2).tolist()[0]
    [0, 1, 1, 1, 1, 1, 0]
    """
    rows, cols = np.ogrid[-height:height + 1, -width:width + 1]
    row_scale, col_scale = (width + 1) ** 2, (height + 1) ** 2
    return (rows * rows * row_scale + cols * cols * col_scale < row_scale * col_scale).astype(dtype)


def octagon(m: int, n: int, dtype: DTypeLike = np.uint8) -> np.ndarray:
    """An octagon in an (m + 2 n) square: sides of m cells along the axes, slanted sides over n cells.

    Each corner loses the cells less than n (city-block) from it; for m = 0, less than n - 1, as
    scikit-image's octagon gives.

    >>> octagon(1, 1).tolist()
    [[0, 1, 0], [1, 1, 1], [0, 1, 0]]
    """
    size = m + 2 * n
    rows, cols = np.ogrid[0:size, 0:size]
    back_rows, back_cols = size - 1 - rows, size - 1 - cols
    cut = n - 1 if m == 0 else n
    return ((rows + cols >= cut) & (rows + back_cols >= cut) & (back_rows + cols >= cut) &
            (back_rows + back_cols >= cut)).astype(dtype)


def star(a: int, dtype: DTypeLike = np.uint8) -> np.ndarray:
    """An eight-pointed star: a (2 a + 1) square and the diamond of radius a + a // 2 over it, in a
    (2 (a + a // 2) + 1) square, as scikit-image's star.

    >>> star(1).tolist()
    [[1, 1, 1], [1, 1, 1], [1, 1, 1]]
    """
    half = a + a // 2
    rows, cols = _centred(half)
    return ((np.maximum(np.abs(rows), np.abs(cols)) <= a) | (np.abs(rows) + np.abs(cols) <= half)).astype(dtype)
