# SPDX-License-Identifier: BSD-3-Clause
"""scikit-image's grey morphology on libzrmorph: dilation, erosion, opening, closing and the top-hats of 2-D
uint8, int16, uint16, int32, int64, float32, float64 (and bool) arrays, with scikit-image's footprint builders.

The footprint's centre is cell (rows // 2, cols // 2), and dilation takes the maximum over the footprint
reflected about it, as scipy.ndimage.grey_dilation. For footprints that are symmetric about the centre
(every odd disk, square, rectangle, diamond) the results equal scikit-image's; for other footprints
scikit-image 0.19 reflects the footprint before dilating (and pads even ones), and the results differ.
Integer top-hats wrap as numpy's subtraction does.
"""
import numpy as np

from . import _zrmorph
from .ndimage import _MODES, _footprint
from ._zrmorph import library_path

__all__ = ["dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat",
           "disk", "square", "rectangle", "diamond", "library_path"]

# scikit-image's default: the cross of the four neighbours and the centre.
_CROSS = np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], dtype=bool)


def _apply(operation, image, footprint, out, mode, cval, threads):
    image = _zrmorph.check_image(image, "image")
    if not isinstance(mode, str) or mode not in _MODES:
        raise ValueError(f"mode must be one of {', '.join(map(repr, _MODES))}, got {mode!r}")
    footprint = _footprint(None, _CROSS if footprint is None else footprint, None)
    if out is None:
        # scikit-image's results keep the image's dtype, byte order included.
        out = np.empty(image.shape, dtype=image.dtype)
    else:
        _zrmorph.check_output(out, image.shape, image.dtype.newbyteorder("="), "out")
    anchor = [extent // 2 for extent in footprint.shape]
    return _zrmorph.run(operation, image, footprint, anchor, _MODES[mode], cval, out, threads)


def dilation(image, footprint=None, out=None, *, mode="reflect", cval=0.0, threads=0):
    """Greyscale dilation: the maximum over the footprint reflected about its centre.

    image: a 2-D uint8, int16, uint16, int32, int64, float32, float64 or bool array, any strides and byte order; footprint: a 2-D
    array whose nonzero cells are on (default: the 3 x 3 cross); out, when given, receives the result and
    is returned. mode and cval are scipy.ndimage's; threads: 0 every core, 1 the calling thread, N at most N.

    >>> dilation(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8)).tolist()
    [[0, 5, 0], [5, 5, 5], [0, 5, 0]]
    """
    return _apply("dilate", image, footprint, out, mode, cval, threads)


def erosion(image, footprint=None, out=None, *, mode="reflect", cval=0.0, threads=0):
    """Greyscale erosion: the minimum over the footprint; arguments as for dilation.

    >>> erosion(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), square(1)).tolist()
    [[5, 5, 5], [5, 0, 5], [5, 5, 5]]
    """
    return _apply("erode", image, footprint, out, mode, cval, threads)


def opening(image, footprint=None, out=None, *, mode="reflect", cval=0.0, threads=0):
    """Erosion then dilation: removes bright details smaller than the footprint; arguments as for dilation.

    >>> opening(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), square(3)).tolist()
    [[0, 0, 0], [0, 0, 0], [0, 0, 0]]
    """
    return _apply("open", image, footprint, out, mode, cval, threads)


def closing(image, footprint=None, out=None, *, mode="reflect", cval=0.0, threads=0):
    """Dilation then erosion: fills dark details smaller than the footprint; arguments as for dilation.

    >>> closing(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), square(3)).tolist()
    [[5, 5, 5], [5, 5, 5], [5, 5, 5]]
    """
    return _apply("close", image, footprint, out, mode, cval, threads)


def white_tophat(image, footprint=None, out=None, *, mode="reflect", cval=0.0, threads=0):
    """The image minus its opening: the bright details smaller than the footprint.

    >>> white_tophat(np.array([[0, 0, 0], [0, 5, 0], [0, 0, 0]], np.uint8), square(3)).tolist()
    [[0, 0, 0], [0, 5, 0], [0, 0, 0]]
    """
    return _apply("tophat", image, footprint, out, mode, cval, threads)


def black_tophat(image, footprint=None, out=None, *, mode="reflect", cval=0.0, threads=0):
    """The closing minus the image: the dark details smaller than the footprint.

    >>> black_tophat(np.array([[5, 5, 5], [5, 0, 5], [5, 5, 5]], np.uint8), square(3)).tolist()
    [[0, 0, 0], [0, 5, 0], [0, 0, 0]]
    """
    return _apply("blackhat", image, footprint, out, mode, cval, threads)


def square(width, dtype=np.uint8):
    """A width x width footprint of ones.

    >>> square(2).tolist()
    [[1, 1], [1, 1]]
    """
    return np.ones((width, width), dtype=dtype)


def rectangle(nrows, ncols, dtype=np.uint8):
    """An nrows x ncols footprint of ones.

    >>> rectangle(1, 3).tolist()
    [[1, 1, 1]]
    """
    return np.ones((nrows, ncols), dtype=dtype)


def diamond(radius, dtype=np.uint8):
    """The cells within city-block distance radius of the centre, in a (2 radius + 1) square.

    >>> diamond(1).tolist()
    [[0, 1, 0], [1, 1, 1], [0, 1, 0]]
    """
    rows, cols = np.ogrid[-radius:radius + 1, -radius:radius + 1]
    return (np.abs(rows) + np.abs(cols) <= radius).astype(dtype)


def disk(radius, dtype=np.uint8):
    """The cells within Euclidean distance radius of the centre, in a (2 radius + 1) square.

    >>> disk(1).tolist()
    [[0, 1, 0], [1, 1, 1], [0, 1, 0]]
    """
    rows, cols = np.ogrid[-radius:radius + 1, -radius:radius + 1]
    return (rows * rows + cols * cols <= radius * radius).astype(dtype)
