# SPDX-License-Identifier: BSD-3-Clause
"""The eight fixed entry points of libzrmorphop_ipp on 2-D numpy arrays: dilation, erosion, opening, closing.

Element (r, c) of the result, with the footprint's anchor a = ((rows - 1) // 2, (cols - 1) // 2) and its
on-cells (u, v):
    erode(image)[r, c]  = min of image[r + u - a0, c + v - a1]
    dilate(image)[r, c] = max of image[r - u + a0, c - v + a1]
Positions outside the image do not count (they read as the operation's identity), so opening and closing
never shift the image, also for even-sized footprints. An all-False footprint gives the lowest value of the
dtype for dilation and the highest for erosion (-inf / +inf for float32). For float32, a NaN under the
footprint gives NaN, and results equal to +-3.4028235e38 (the largest finite magnitude) come out as +-inf.
A footprint that the platform library refuses (its buffers would exceed 2**31 - 1 bytes) raises ValueError.
"""
import ctypes
from typing import Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _library

__all__ = ["dilate", "erode", "opening", "closing", "library_path", "SUPPORTED_DTYPES"]

SUPPORTED_DTYPES = (np.dtype(np.uint8), np.dtype(np.int16), np.dtype(np.uint16), np.dtype(np.float32))
_TYPE_NAMES = dict(zip(SUPPORTED_DTYPES, ("uint8", "int16", "uint16", "real32")))
_LIMIT = 2**31  # every extent, the footprint's cell count and one line in bytes must stay below this

_OVERFLOW = -8  # the platform library's status for a buffer that would not fit a signed 32-bit byte count

_path = _library.find_library()
_functions, _size_queries = _library.load(_path)


def library_path() -> str:
    """The file that the functions run in."""
    return _path


def _check_image(image: ArrayLike) -> Tuple[np.ndarray, np.dtype]:
    image = np.asarray(image)
    if image.ndim != 2:
        raise ValueError(f"image must be 2-D, got {image.ndim}-D with shape {image.shape}")
    native = image.dtype.newbyteorder("=")
    if native not in _TYPE_NAMES:
        names = ", ".join(str(dtype) for dtype in SUPPORTED_DTYPES)
        raise TypeError(f"image dtype {image.dtype} is not supported; use one of {names}")
    return image, native


def _check_footprint(footprint: ArrayLike) -> np.ndarray:
    footprint = np.asarray(footprint)
    if footprint.ndim != 2:
        raise ValueError(f"footprint must be 2-D, got {footprint.ndim}-D with shape {footprint.shape}")
    if footprint.dtype != np.bool_:
        if footprint.dtype.kind not in "biuf":
            raise TypeError(f"footprint must be boolean or 0/1 numbers, got dtype {footprint.dtype}")
        if not np.all((footprint == 0) | (footprint == 1)):
            raise ValueError("footprint must hold only 0 and 1 (or False and True)")
    if footprint.size >= _LIMIT or max(footprint.shape) >= _LIMIT:
        raise ValueError(f"footprint of shape {footprint.shape} is too large")
    return footprint.astype(np.uint8)


def _platform_size_status(type_name: str, image_extents: Tuple[int, ...], mask_extents: Tuple[int, ...]) -> int:
    """The platform library's size query for these (width, height) extents: 0 when it serves them."""
    spec_bytes, buffer_bytes = ctypes.c_int(), ctypes.c_int()
    return _size_queries[type_name](_library.Size(*image_extents), _library.Size(*mask_extents),
                                    ctypes.byref(spec_bytes), ctypes.byref(buffer_bytes))


def _check_platform_serves(type_name: str, image_extents: Tuple[int, ...], mask_extents: Tuple[int, ...],
                           image_shape: Tuple[int, ...], footprint_shape: Tuple[int, ...]) -> None:
    """Raises ValueError when the platform library would refuse these (width, height) extents.

    The entry points cannot report a refusal: they then compute nothing and the result would be memory
    that nobody wrote. They ask the size query with the extents handed to them, so this asks the same."""
    status = _platform_size_status(type_name, image_extents, mask_extents)
    if status == _OVERFLOW:
        raise ValueError(f"footprint of shape {footprint_shape} is too large for an image of shape {image_shape}: "
                         f"the platform library's specification or work buffer would exceed 2**31 - 1 bytes")
    if status != 0:
        raise ValueError(f"the platform library refuses a footprint of shape {footprint_shape} on an image of "
                         f"shape {image_shape} (status {status})")


def _apply(operation: str, image: ArrayLike, footprint: ArrayLike) -> np.ndarray:
    image, native = _check_image(image)
    mask = _check_footprint(footprint)
    # The library's first extent is the contiguous one. An F-ordered array is that already; any other
    # array is made C-ordered and handed over transposed, which keeps the formulas above per axis.
    transposed = not image.flags.f_contiguous
    line = image.shape[1] if transposed else image.shape[0]
    if max(image.shape) >= _LIMIT or line * image.itemsize >= _LIMIT:
        raise ValueError(f"image of shape {image.shape} is too large")
    # An all-zero mask is answered without the size query (the identity everywhere), and so is no image.
    if image.size and mask.any():
        order = slice(None, None, -1 if transposed else 1)
        _check_platform_serves(_TYPE_NAMES[native], image.shape[order], mask.shape[order], image.shape, mask.shape)
    work = np.ascontiguousarray(image, dtype=native).T if transposed else np.asfortranarray(image, dtype=native)
    mask = np.asfortranarray(mask.T if transposed else mask)
    result = np.empty(work.shape, dtype=native, order="F")
    if result.size:
        element = ctypes.POINTER(_library.C_TYPES[_TYPE_NAMES[native]])
        image_size = (ctypes.c_double * 2)(*work.shape)
        mask_size = (ctypes.c_double * 2)(*mask.shape)
        _functions[operation, _TYPE_NAMES[native]](
            work.ctypes.data_as(element), image_size, mask.ctypes.data_as(ctypes.POINTER(ctypes.c_uint8)),
            mask_size, result.ctypes.data_as(element))
    result = result.T if transposed else result
    return result if native == image.dtype else result.astype(image.dtype)


def dilate(image: ArrayLike, footprint: ArrayLike) -> np.ndarray:
    """Grayscale dilation of a 2-D uint8, int16, uint16 or float32 array; same dtype and shape out.

    >>> dilate(np.array([[0, 7, 0]], np.uint8), np.ones((1, 3), bool)).tolist()
    [[7, 7, 7]]
    """
    return _apply("dilate", image, footprint)


def erode(image: ArrayLike, footprint: ArrayLike) -> np.ndarray:
    """Grayscale erosion of a 2-D uint8, int16, uint16 or float32 array; same dtype and shape out.

    >>> erode(np.array([[5, 1, 5]], np.uint8), np.ones((1, 3), bool)).tolist()
    [[1, 1, 1]]
    """
    return _apply("erode", image, footprint)


def opening(image: ArrayLike, footprint: ArrayLike) -> np.ndarray:
    """Erosion then dilation by the same footprint: removes bright details smaller than it, never shifts."""
    return dilate(erode(image, footprint), footprint)


def closing(image: ArrayLike, footprint: ArrayLike) -> np.ndarray:
    """Dilation then erosion by the same footprint: fills dark details smaller than it, never shifts."""
    return erode(dilate(image, footprint), footprint)
