# SPDX-License-Identifier: BSD-3-Clause
"""libzrmorph's zrm_binary_array through ctypes: binary erosion, dilation, opening and closing of bool arrays
of rank 1 to 8 on the library's packed rows, with iterations and a step mask."""
import ctypes
from typing import Optional, Sequence, Tuple

import numpy as np

from . import _arrays, _zrmorph


class _Options(ctypes.Structure):
    """zrm_binary_options."""
    _fields_ = [("border_value", ctypes.c_int), ("explicit_anchor", ctypes.c_int),
                ("anchor", ctypes.c_int64 * _zrmorph.MAX_RANK), ("iterations", ctypes.c_int64),
                ("step_mask", ctypes.POINTER(_zrmorph._Array)), ("threads", ctypes.c_int)]


_zrmorph._lib.zrm_binary_options_init.argtypes = (ctypes.POINTER(_Options),)
_zrmorph._lib.zrm_binary_options_init.restype = None
_zrmorph._lib.zrm_binary_array.argtypes = (ctypes.c_int, ctypes.POINTER(_zrmorph._Array),
                                           ctypes.POINTER(_zrmorph._Array), ctypes.POINTER(_zrmorph._ArrayMask),
                                           ctypes.POINTER(_Options))
_zrmorph._lib.zrm_binary_array.restype = ctypes.c_int
# The library's operations by the steps they take.
OPERATIONS = {("erode",): "erode", ("dilate",): "dilate", ("erode", "dilate"): "open", ("dilate", "erode"): "close"}
_UINT8 = np.dtype(np.uint8)


def _view(array: np.ndarray) -> "_zrmorph._Array":
    """The library's view of a uint8 array: C-ordered ones directly, others as _arrays views them."""
    if not array.flags.c_contiguous:
        return _arrays._view(array, _zrmorph._TYPES[_UINT8])
    view = _zrmorph._Array(array.__array_interface__["data"][0], _zrmorph._TYPES[_UINT8], array.ndim)
    stride = 1
    for k in range(array.ndim - 1, -1, -1):
        view.extent[k], view.stride[k] = array.shape[k], stride
        stride *= max(array.shape[k], 1)
    return view


def _bytes(array: np.ndarray) -> np.ndarray:
    """A bool array as the uint8 array the library reads: its own bytes when it can view them, else a copy."""
    if not _arrays._usable(array):
        array = np.ascontiguousarray(array)
    return array.view(np.uint8)


def run(operations: Tuple[str, ...], image: np.ndarray, cells: np.ndarray, anchor: Sequence[int], border: bool,
        iterations: int, mask: Optional[np.ndarray], out: Optional[np.ndarray],
        threads: int) -> Tuple[np.ndarray, bool]:
    """The steps of operations (('erode',), ('dilate',), ('erode', 'dilate') or ('dilate', 'erode')), each
    repeated iterations times (< 1: until nothing changes, which needs the anchor's cell on), of the non-empty
    bool image by the bool cells placed at anchor, the outside border, only elements where the bool mask is True
    changing: the result as a bool array, and whether it was written into out itself (a bool or uint8 array the
    library can view), else it is a new array."""
    source = _bytes(image)
    if out is not None and out.dtype in (_UINT8, np.bool_) and out.ndim and _arrays._usable(out):
        target, direct = out.view(np.uint8), True
    else:
        target, direct = np.empty(image.shape, np.uint8), False
    options = _Options()
    _zrmorph._lib.zrm_binary_options_init(ctypes.byref(options))
    options.border_value = int(border)
    options.explicit_anchor = 1
    for k, a in enumerate(anchor):
        options.anchor[k] = a
    # Steps stop once one changes nothing, so counts beyond any array's are all alike.
    options.iterations = max(-1, min(iterations, 2**62))
    options.threads = threads
    step_mask = None if mask is None else _bytes(mask)
    if step_mask is not None:
        options.step_mask = ctypes.pointer(_view(step_mask))
    structure, held = _arrays._mask(cells, cells.ndim)
    status = _zrmorph._lib.zrm_binary_array(_zrmorph.OPERATIONS[OPERATIONS[operations]],
                                            ctypes.byref(_view(source)), ctypes.byref(_view(target)),
                                            ctypes.byref(structure), ctypes.byref(options))
    del held, step_mask, source  # referenced until the call has returned
    if status != 0:
        raise _zrmorph.status_error(status, f"binary {operations} of {image.shape}, structure {cells.shape}")
    return target.view(np.bool_), direct
