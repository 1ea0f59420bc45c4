# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop: fast, exact grey morphology of 2-D numpy arrays by flat footprints of any shape and size.

Three ways in, each a drop-in for the field's names (change the import, keep the call):

    zrmorphop.morphology   scikit-image's dilation, erosion, opening, closing, white_tophat, black_tophat
                           (image, footprint=None, out=None, *, mode, cval, threads) and footprint builders
                           disk, square, rectangle, diamond, ellipse, octagon, star; re-exported here.
    zrmorphop.ndimage      scipy.ndimage's grey_dilation, grey_erosion, grey_opening, grey_closing,
                           morphological_gradient, white_tophat, black_tophat, bit-equal to scipy's.
    zrmorphop.dask         the morphology functions on dask arrays, chunk by chunk, equal to the in-memory
                           result for any chunking (needs dask; imported only when asked for).

Arrays: 2-D of any numpy integer type, float16, float32, float64 or bool, any strides and byte order.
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
from .morphology import (black_tophat, closing, diamond, dilation, disk, ellipse, erosion, octagon, opening,
                         rectangle, square, star, white_tophat)

__all__ = ["dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat", "disk", "square",
           "rectangle", "diamond", "ellipse", "octagon", "star", "morphology", "ndimage", "__version__"]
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
