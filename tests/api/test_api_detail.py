# SPDX-License-Identifier: BSD-3-Clause
"""The failure text of the calling thread: set by a refusal, emptied by a success, through ctypes, and carried
into the Python package's errors."""
import ctypes

import numpy as np
import pytest

from zrmorph_ctypes import LIB, Mask


def detail():
    return LIB.zrm_error_detail().decode()


def test_refusal_sets_and_success_empties_the_text():
    cells = (ctypes.c_uint8 * 9)(*[1] * 9)
    mask = Mask(ctypes.cast(cells, ctypes.c_void_p), 3, 3)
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
