# SPDX-License-Identifier: BSD-3-Clause
"""The failure text of the calling thread: set by a refusal, emptied by a success, through ctypes, and carried
into the Python package's errors."""
import ctypes

import numpy as np
import pytest

from zrmorphop import _zrmorph as binding

# The plans, which the package does not bind, on their own handle of the library the package loaded; the
# structures and the failure text are the package's.
LIB = ctypes.CDLL(binding.library_path())
LIB.zrm_plan_create.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_int, ctypes.c_int64, ctypes.c_int64,
                                ctypes.POINTER(binding._Mask), ctypes.c_void_p]
LIB.zrm_plan_destroy.argtypes = [ctypes.c_void_p]


def detail():
    return binding._error_detail().decode()


def test_refusal_sets_and_success_empties_the_text():
    cells = (ctypes.c_uint8 * 9)(*[1] * 9)
    mask = binding._Mask(ctypes.cast(cells, ctypes.c_void_p), 3, 3)
    plan = ctypes.c_void_p()
    assert LIB.zrm_plan_create(ctypes.byref(plan), 2, -4, 5, ctypes.byref(mask), None) == 1
    assert detail() == "width -4 is negative"
    assert LIB.zrm_plan_create(ctypes.byref(plan), 2, 4, 5, ctypes.byref(mask), None) == 0
    assert detail() == ""
    LIB.zrm_plan_destroy(plan)


def test_python_errors_carry_the_text():
    import zrmorphop.ndimage as ndimage

    with pytest.raises(ValueError, match=r"invalid argument: options border_value NaN has no uint8 value"):
        ndimage.grey_dilation(np.zeros((3, 4), np.uint8), size=3, mode="constant", cval=float("nan"))
