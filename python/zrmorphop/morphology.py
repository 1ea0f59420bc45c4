# SPDX-License-Identifier: BSD-3-Clause
"""scikit-image's morphology on libzrmorph: dilation, erosion, opening, closing, the top-hats and the binary_*
operations of 0-D to 8-D uint8, int8, int16, uint16, int32, int64, float32, float64 and bool arrays, with
scikit-image's footprint builders (see _footprints) and its helpers mirror_footprint and pad_footprint.

The footprint's centre is cell extent // 2 on each axis, and dilation takes the maximum over the footprint
reflected about it, as scipy.ndimage.grey_dilation and scikit-image's binary_dilation do; scikit-image's grey
dilation mirrors the footprint first, so for footprints not symmetric about the centre its dilation equals
dilation(image, mirror_footprint(footprint)) here. The default footprint is the cross of the image's rank (the
centre and its face neighbours). A footprint may also be a sequence of (footprint, repeats) pairs, as the
builders give with `decomposition=`: it stands for the footprint they compose to, and the result is that
footprint's, at the borders too. Integer top-hats wrap as numpy's subtraction does.

mode is 'ignore' (the default: positions outside the image never change a result), 'max' or 'min' (outside
reads the dtype's highest or lowest finite value), or scipy.ndimage's border (reflect, as scikit-image 0.19
calls scipy, constant with cval, nearest, mirror, wrap). For footprints that hold every cell between the centre
and each of their cells along each axis (disks, balls, boxes, diamonds, ellipses, octagons, stars) 'ignore' and
'reflect' give the same dilations and erosions. docs/python.md lists where results differ from scikit-image 0.19.
"""
from typing import Callable, Optional, Sequence, Tuple, TypeVar, Union, cast

import numpy as np
from numpy.typing import ArrayLike

from . import _arrays, _zrmorph
from ._arguments import MODES, check_mode
from ._arguments import direct_morphology as _direct
from ._arguments import renamed as _renamed
from ._footprints import (Footprint, argument, ball, cube, diamond, disk, ellipse, ellipsoid, footprint_rectangle,
                          mirror_footprint, octagon, octahedron, pad_footprint, rectangle, square, star)
from ._reconstruct import fill_holes, h_maxima, h_minima, local_maxima, local_minima, reconstruction
from ._zrmorph import library_path

__all__ = ["dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat", "binary_dilation",
           "binary_erosion", "binary_opening", "binary_closing", "disk", "square", "rectangle", "diamond",
           "ellipse", "octagon", "star", "cube", "ball", "octahedron", "ellipsoid", "footprint_rectangle",
           "mirror_footprint", "pad_footprint", "reconstruction", "h_maxima", "h_minima", "local_maxima",
           "local_minima", "fill_holes", "library_path"]

_MODES = dict(MODES, max="max", min="min")
_Function = TypeVar("_Function", bound=Callable[..., np.ndarray])
def _extreme(dtype: np.dtype, mode: str) -> float:
    """The dtype's highest ('max') or lowest ('min') value, as the library's border value."""
    if dtype == np.bool_:
        return 1.0 if mode == "max" else 0.0
    info: Union[np.finfo, np.iinfo] = np.finfo(dtype) if dtype.kind == "f" else np.iinfo(dtype)
    return float(info.max if mode == "max" else info.min)


def _apply(operation: str, image: ArrayLike, footprint: Footprint, out: Optional[np.ndarray], mode: str,
           cval: float, threads: int, shifts: Optional[Tuple[Optional[bool], Optional[bool]]] = None
           ) -> np.ndarray:
    result = _direct(operation, image, footprint, out, mode, cval, threads, shifts)
    if result is not None:
        return result
    image = _zrmorph.check_image(image, "image", (0, _zrmorph.MAX_RANK))
    if image.ndim == 0:
        # A single value: its one-cell footprint reads nothing else, as a line of one by one cell.
        argument(footprint, 0)
        line = _apply(operation, image.reshape(1), None if footprint is None else np.ones(1, bool),
                      None if not isinstance(out, np.ndarray) else out.reshape(1), mode, cval, threads)
        return line.reshape(()) if out is None else cast(np.ndarray, out)
    cells, anchor = argument(footprint, image.ndim, shifts)
    border = check_mode(mode, _MODES)
    if border in ("max", "min"):
        border, cval = "constant", _extreme(image.dtype.newbyteorder("="), border)
    if out is None:
        # scikit-image's results keep the image's dtype, byte order included.
        out = np.empty(image.shape, dtype=image.dtype)
    elif not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array or None, got {type(out).__name__}")
    elif out.shape != image.shape:
        raise ValueError(f"out has shape {out.shape}, the result has shape {image.shape}")
    elif not out.flags.writeable:
        raise ValueError("out is not writable")
    elif out.dtype.newbyteorder("=") != image.dtype.newbyteorder("="):
        # As scikit-image: the result in the image's dtype, cast into out.
        result = np.empty(image.shape, dtype=image.dtype)
        np.copyto(out, _run(operation, image, cells, anchor, border, cval, result, threads), casting="unsafe")
        return out
    return _run(operation, image, cells, anchor, border, cval, out, threads)


def _run(operation: str, image: np.ndarray, cells: np.ndarray, anchor: Sequence[int], border: str, cval: float,
         out: np.ndarray, threads: int) -> np.ndarray:
    """The library's call: the 2-D one for 2-D images (footprints cut to what reaches the image), else the
    N-D one."""
    if image.ndim == 2:
        return _zrmorph.run(operation, image, cells, anchor, border, cval, out, threads)
    return _arrays.run(operation, image, cells, anchor, border, cval, out, threads)


def _binary(operation: str, image: ArrayLike, footprint: Footprint, out: Optional[np.ndarray], mode: str,
            cval: float, threads: int) -> np.ndarray:
    """operation on image's nonzero cells, as a bool result (cast into out of another dtype)."""
    image = np.asarray(image)
    bits = image if image.dtype == np.bool_ else image != 0
    return _apply(operation, bits, footprint, out, mode, cval, threads)


_PARAMETERS = """image: a 0-D to 8-D uint8, int8, int16, uint16, int32, int64, float32, float64 or bool array, any
    strides and byte order (a copy is made for layouts the library cannot read and for byte-swapped data).
    footprint: an array of the image's rank whose nonzero cells are on (default: the cross), or a sequence of
    (footprint, repeats). out, when given, is a writable array of the image's shape (any layout; the result goes
    through a scratch array when the library cannot write it directly), which receives the result and is
    returned; it may be the image itself; of another dtype it receives the result cast as numpy casts. mode and
    cval: see the module; threads: -1 (the default) the library's rule, which wakes other threads only where they
    pay, 0 every core this process may use, 1 the calling thread, N at most N; results are the same for every
    count. selem: scikit-image 0.19's deprecated name of footprint (FutureWarning). The GIL is released during
    the call, and Ctrl-C stops a long call (KeyboardInterrupt; out may then be partly written)."""


_BINARY = """image: a 0-D to 8-D array of any numeric or bool dtype, its nonzero cells on. The result is bool,
    or cast into out (any numeric dtype, any layout). mode 'ignore' reads the outside as on for erosion and off
    for dilation, as scikit-image 0.19 does; with mode='constant', cval is on when nonzero. footprint, mode,
    threads and selem as for dilation."""


def _documented(function: _Function) -> _Function:
    """The function with the arguments the functions here share written into its docstring."""
    function.__doc__ = (function.__doc__ or "").replace("{parameters}", _PARAMETERS).replace("{binary}", _BINARY)
    return function


@_documented
def dilation(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None,
             shift_x: Optional[bool] = None, shift_y: Optional[bool] = None, *, mode: str = "ignore",
             cval: float = 0.0, threads: int = -1, selem: Footprint = None) -> np.ndarray:
    """Greyscale dilation: the maximum over the footprint reflected about its centre.

    {parameters} shift_x, shift_y (2-D): None keeps the centre of an even axis at extent // 2; True or False pad
    that axis of rows (shift_x) or columns (shift_y) with zeros at the end or the start first, as scikit-image
    0.19 does.

    >>> dilation(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8)).tolist()
    [[0, 5, 0], [5, 5, 5], [0, 5, 0]]
    """
    footprint = footprint if selem is None else _renamed(footprint, selem, "dilation")
    return _apply("dilate", image, footprint, out, mode, cval, threads, (shift_x, shift_y))


@_documented
def erosion(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None,
            shift_x: Optional[bool] = None, shift_y: Optional[bool] = None, *, mode: str = "ignore",
            cval: float = 0.0, threads: int = -1, selem: Footprint = None) -> np.ndarray:
    """Greyscale erosion: the minimum over the footprint; shift_x=False, shift_y=False give scikit-image 0.19's
    default erosion by even 2-D footprints.

    {parameters} shift_x, shift_y: as for dilation.

    >>> erosion(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), square(1)).tolist()
    [[5, 5, 5], [5, 0, 5], [5, 5, 5]]
    """
    footprint = footprint if selem is None else _renamed(footprint, selem, "erosion")
    return _apply("erode", image, footprint, out, mode, cval, threads, (shift_x, shift_y))


@_documented
def opening(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
            mode: str = "ignore", cval: float = 0.0, threads: int = -1, selem: Footprint = None) -> np.ndarray:
    """Erosion then dilation: removes bright details smaller than the footprint.

    {parameters}

    >>> opening(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), square(3)).tolist()
    [[0, 0, 0], [0, 0, 0], [0, 0, 0]]
    """
    footprint = footprint if selem is None else _renamed(footprint, selem, "opening")
    return _apply("open", image, footprint, out, mode, cval, threads)


@_documented
def closing(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
            mode: str = "ignore", cval: float = 0.0, threads: int = -1, selem: Footprint = None) -> np.ndarray:
    """Dilation then erosion: fills dark details smaller than the footprint.

    {parameters}

    >>> closing(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), square(3)).tolist()
    [[5, 5, 5], [5, 5, 5], [5, 5, 5]]
    """
    footprint = footprint if selem is None else _renamed(footprint, selem, "closing")
    return _apply("close", image, footprint, out, mode, cval, threads)


@_documented
def white_tophat(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
                 mode: str = "ignore", cval: float = 0.0, threads: int = -1, selem: Footprint = None) -> np.ndarray:
    """The image minus its opening: the bright details smaller than the footprint (bool: exclusive or).

    {parameters}

    >>> white_tophat(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), square(3)).tolist()
    [[0, 0, 0], [0, 5, 0], [0, 0, 0]]
    """
    footprint = footprint if selem is None else _renamed(footprint, selem, "white_tophat")
    return _apply("tophat", image, footprint, out, mode, cval, threads)


@_documented
def black_tophat(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
                 mode: str = "ignore", cval: float = 0.0, threads: int = -1, selem: Footprint = None) -> np.ndarray:
    """The closing minus the image: the dark details smaller than the footprint (bool: exclusive or).

    {parameters}

    >>> black_tophat(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), square(3)).tolist()
    [[0, 0, 0], [0, 5, 0], [0, 0, 0]]
    """
    footprint = footprint if selem is None else _renamed(footprint, selem, "black_tophat")
    return _apply("blackhat", image, footprint, out, mode, cval, threads)


@_documented
def binary_dilation(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
                    mode: str = "ignore", cval: float = 0.0, threads: int = -1,
                    selem: Footprint = None) -> np.ndarray:
    """Binary dilation: on where the footprint reflected about its centre meets an on cell.

    {binary}

    >>> binary_dilation(np.array([0, 0, 1, 0, 0]), np.array([1, 1, 0])).astype(int).tolist()
    [0, 1, 1, 0, 0]
    """
    footprint = footprint if selem is None else _renamed(footprint, selem, "binary_dilation")
    return _binary("dilate", image, footprint, out, mode, cval, threads)


@_documented
def binary_erosion(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
                   mode: str = "ignore", cval: float = 0.0, threads: int = -1, selem: Footprint = None) -> np.ndarray:
    """Binary erosion: on where every cell under the footprint is on.

    {binary}

    >>> binary_erosion(np.array([0, 1, 1, 1, 0]), np.array([1, 1, 1])).astype(int).tolist()
    [0, 0, 1, 0, 0]
    """
    footprint = footprint if selem is None else _renamed(footprint, selem, "binary_erosion")
    return _binary("erode", image, footprint, out, mode, cval, threads)


@_documented
def binary_opening(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
                   mode: str = "ignore", cval: float = 0.0, threads: int = -1, selem: Footprint = None) -> np.ndarray:
    """Binary erosion then dilation: removes on details smaller than the footprint.

    {binary}

    >>> binary_opening(np.array([1, 1, 0, 1, 0]), np.array([1, 1])).astype(int).tolist()
    [1, 1, 0, 0, 0]
    """
    footprint = footprint if selem is None else _renamed(footprint, selem, "binary_opening")
    return _binary("open", image, footprint, out, mode, cval, threads)


@_documented
def binary_closing(image: ArrayLike, footprint: Footprint = None, out: Optional[np.ndarray] = None, *,
                   mode: str = "ignore", cval: float = 0.0, threads: int = -1, selem: Footprint = None) -> np.ndarray:
    """Binary dilation then erosion: fills off details smaller than the footprint.

    {binary}

    >>> binary_closing(np.array([1, 0, 1, 1, 0, 0, 0, 1]), np.array([1, 1, 1])).astype(int).tolist()
    [1, 1, 1, 1, 0, 0, 0, 1]
    """
    footprint = footprint if selem is None else _renamed(footprint, selem, "binary_closing")
    return _binary("close", image, footprint, out, mode, cval, threads)
