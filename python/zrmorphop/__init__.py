# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop: fast, exact grey and binary morphology of numpy arrays by flat footprints of any shape and size.

Three ways in, each a drop-in for the field's names (change the import, keep the call):

    zrmorphop.morphology   scikit-image's dilation, erosion, opening, closing, white_tophat, black_tophat,
                           binary_dilation, binary_erosion, binary_opening, binary_closing
                           (image, footprint=None, out=None, *, mode, cval, threads) on 0-D to 8-D arrays,
                           and footprint builders disk, square, rectangle, diamond, ellipse, octagon, star,
                           cube, ball, octahedron, ellipsoid, footprint_rectangle; re-exported here.
    zrmorphop.ndimage      scipy.ndimage's grey_dilation, grey_erosion, grey_opening, grey_closing,
                           morphological_gradient, white_tophat, black_tophat, bit-equal to scipy's.
    zrmorphop.dask         the morphology functions on dask arrays, chunk by chunk, equal to the in-memory
                           result for any chunking (needs dask; imported only when asked for).

Arrays: 0-D to 8-D of any numpy integer type, float16, float32, float64 or bool, any strides and byte order.
Every call releases the GIL and may use threads (threads=-1, the default: the library's rule, which wakes
other threads only where they pay; 0: every core this process may use; 1: none). Results are identical for
every thread count. Ctrl-C stops a long call with KeyboardInterrupt.

>>> import numpy as np, zrmorphop
>>> image = np.zeros((5, 5), np.uint8); image[2, 2] = 7
>>> zrmorphop.dilation(image, zrmorphop.square(3))[1:4, 1:4].tolist()
[[7, 7, 7], [7, 7, 7], [7, 7, 7]]

The eight fixed entry points of libzrmorphop_ipp stay reachable as zrmorphop.dilate and zrmorphop.erode
(see zrmorphop.entry_points), loaded on first use. zrmorphop.__version__ is the loaded library's version.
"""
from typing import Any

from . import morphology, ndimage
from ._zrmorph import version as _version
from .morphology import (ball, binary_closing, binary_dilation, binary_erosion, binary_opening, black_tophat,
                         closing, cube, diamond, dilation, disk, ellipse, ellipsoid, erosion, footprint_rectangle,
                         mirror_footprint, octagon, octahedron, opening, pad_footprint, rectangle, square, star,
                         white_tophat)

__all__ = ["dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat", "binary_dilation",
           "binary_erosion", "binary_opening", "binary_closing", "disk", "square", "rectangle", "diamond",
           "ellipse", "octagon", "star", "cube", "ball", "octahedron", "ellipsoid", "footprint_rectangle",
           "mirror_footprint", "pad_footprint", "morphology", "ndimage", "__version__"]
__version__ = _version()

# Loaded on first use: the fixed entry points run in libzrmorphop_ipp, which nothing else here needs.
_ENTRY_POINTS = ("dilate", "erode", "library_path", "SUPPORTED_DTYPES")


def __getattr__(name: str) -> Any:
    if name in _ENTRY_POINTS:
        from . import entry_points
        return getattr(entry_points, name)
    if name == "dask":
        import importlib
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
