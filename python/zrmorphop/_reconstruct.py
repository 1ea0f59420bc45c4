# SPDX-License-Identifier: BSD-3-Clause
"""libzrmorph's geodesic reconstruction (zrm_reconstruct) on numpy arrays of rank 1 to 8: the one call the
reconstruction functions of morphology and ndimage are built on."""
import ctypes
from typing import Optional, Sequence

import numpy as np

from . import _arrays
from . import _zrmorph as binding

_reconstruct = binding._lib.zrm_reconstruct
_reconstruct.argtypes = (ctypes.c_int, ctypes.POINTER(binding._Array), ctypes.POINTER(binding._Array),
                         ctypes.POINTER(binding._Array), ctypes.POINTER(binding._ArrayMask),
                         ctypes.POINTER(binding._ArrayOptions))
_reconstruct.restype = ctypes.c_int


def reconstruct(marker: np.ndarray, mask: np.ndarray, method: str, footprint: np.ndarray,
                anchor: Optional[Sequence[int]] = None) -> np.ndarray:
    """The reconstruction by dilation (method 'dilation': marker under mask) or erosion ('erosion': over it)
    of marker and mask, numpy arrays of one served dtype (bool as uint8) and shape, in a new array of that
    dtype. Element p reads the elements at p + cell - anchor for each cell of footprint (a boolean array of
    their rank; anchor None: its centre, (extent - 1) // 2 per axis). ValueError when the marker is on the
    wrong side of the mask. The call runs without the GIL, on one thread."""
    native = marker.dtype.newbyteorder("=")
    compute = np.dtype(np.uint8) if native == np.bool_ else native
    if compute not in binding._TYPES:
        raise TypeError(f"dtype {marker.dtype} is not served")
    marker = np.ascontiguousarray(marker, dtype=native).view(compute)
    mask = np.ascontiguousarray(mask, dtype=native).view(compute)
    result = np.empty(marker.shape, dtype=compute)
    if result.size == 0:
        return result.view(native)
    code = binding._TYPES[compute]
    cells, kept = _arrays._mask(np.asarray(footprint, dtype=bool), marker.ndim)  # kept alive for the call
    options = binding._ArrayOptions()
    binding._lib.zrm_array_options_init(ctypes.byref(options))
    if anchor is not None:
        options.explicit_anchor = 1
        for k, a in enumerate(anchor):
            options.anchor[k] = int(a)
    status = _reconstruct(binding.OPERATIONS["dilate" if method == "dilation" else "erode"],
                          ctypes.byref(_arrays._view(marker, code)), ctypes.byref(_arrays._view(mask, code)),
                          ctypes.byref(_arrays._view(result, code)), ctypes.byref(cells), ctypes.byref(options))
    del kept
    if status != 0:
        raise binding.status_error(status, f"marker and mask {marker.shape} {native}, method {method!r}")
    return result.view(native)
