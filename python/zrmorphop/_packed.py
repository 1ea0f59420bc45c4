# SPDX-License-Identifier: BSD-3-Clause
"""libzrmorph's zrm_binary_array through the compiled binding: binary erosion, dilation, opening and closing of
bool arrays of rank 1 to 8 on the library's packed rows, with iterations and a step mask."""
from typing import Optional, Sequence, Tuple

import numpy as np

from . import _zrmorph

# The library's operations by the steps they take.
OPERATIONS = {("erode",): "erode", ("dilate",): "dilate", ("erode", "dilate"): "open", ("dilate", "erode"): "close"}
_UINT8 = np.dtype(np.uint8)


def _bytes(array: np.ndarray) -> np.ndarray:
    """A bool array as the uint8 array the library reads: its own bytes when C-ordered, else a copy."""
    return np.ascontiguousarray(array).view(np.uint8)


def run(operations: Tuple[str, ...], image: np.ndarray, cells: np.ndarray, anchor: Sequence[int], border: bool,
        iterations: int, mask: Optional[np.ndarray], out: Optional[np.ndarray],
        threads: int) -> Tuple[np.ndarray, bool]:
    """The steps of operations (('erode',), ('dilate',), ('erode', 'dilate') or ('dilate', 'erode')), each
    repeated iterations times (< 1: until nothing changes, which needs the anchor's cell on), of the non-empty
    bool image by the bool cells placed at anchor, the outside border, only elements where the bool mask is True
    changing: the result as a bool array, and whether it was written into out itself (a C-ordered bool or uint8
    array), else it is a new array."""
    source = _bytes(image)
    if out is not None and out.dtype in (_UINT8, np.bool_) and out.ndim and out.flags.c_contiguous and \
            out.flags.writeable:
        target, direct = out.view(np.uint8), True
    else:
        target, direct = np.empty(image.shape, np.uint8), False
    # Steps stop once one changes nothing, so counts beyond any array's are all alike.
    steps = max(-1, min(iterations, 2**62))
    step_mask = None if mask is None else _bytes(mask)
    failure = _zrmorph._core.binary(OPERATIONS[operations], source, target,
                                    np.ascontiguousarray(cells, dtype=bool), [int(a) for a in anchor], border,
                                    steps, step_mask, threads)
    if failure is not None:
        raise _zrmorph.status_error(*failure, f"binary {operations} of {image.shape}, structure {cells.shape}")
    return target.view(np.bool_), direct
