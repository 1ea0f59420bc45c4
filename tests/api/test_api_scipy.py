# SPDX-License-Identifier: BSD-3-Clause
"""libzrmorph's zrm_morph through ctypes (zrmorph_ctypes, held to the header by test_api_binding.py) against
scipy.ndimage.grey_dilation / grey_erosion: every border mode, explicit anchors through scipy's origin, every
type, odd, even and larger-than-image masks."""
import ctypes

import numpy as np
import pytest
import scipy.ndimage as ndi

from zrmorph_ctypes import LIB, Image, Mask, Options
from zrmorphop import _zrmorph as binding

TYPES = {dtype.type: code for dtype, code in binding._TYPES.items()}
# scipy's modes; the library's own "ignore" has no scipy counterpart.
BORDERS = {mode: binding.BORDERS[mode] for mode in ("constant", "nearest", "reflect", "mirror", "wrap")}


def view(array):
    return Image(array.ctypes.data, array.shape[1], array.shape[0], array.strides[0],
                          TYPES[array.dtype.type])


def morph(operation, image, footprint, mode, cval, anchor):
    out = np.zeros_like(image)
    fp = np.ascontiguousarray(footprint.astype(np.uint8))
    options = Options()
    LIB.zrm_options_init(ctypes.byref(options))
    options.border = BORDERS[mode]
    options.border_value = cval
    if anchor is not None:
        options.explicit_anchor = 1
        options.anchor_x, options.anchor_y = anchor
    status = LIB.zrm_morph(binding.OPERATIONS[operation], ctypes.byref(view(image)), ctypes.byref(view(out)),
                           ctypes.byref(Mask(fp.ctypes.data, fp.shape[1], fp.shape[0])),
                           ctypes.byref(options))
    assert status == 0
    return out


def scipy_morph(operation, image, footprint, mode, cval, anchor):
    h, w = footprint.shape
    ax, ay = anchor if anchor is not None else ((w - 1) // 2, (h - 1) // 2)
    # The header's mapping: origin = (ay - h // 2, ax - w // 2) for both operations.
    function = ndi.grey_dilation if operation == "dilate" else ndi.grey_erosion
    return function(image, footprint=footprint, mode=mode, cval=cval, origin=(ay - h // 2, ax - w // 2))


def random_image(rng, dtype, shape):
    if np.dtype(dtype).kind == "f":
        return (rng.integers(-100, 100, shape) * 0.5 + 0.25).astype(dtype)
    info = np.iinfo(dtype)
    if np.dtype(dtype).itemsize == 8:
        # scipy.ndimage passes int64 and uint64 values through double, exact only below 2^53 in magnitude;
        # the full range is tested against the C oracle.
        return rng.integers(max(int(info.min), -(2**53)), 2**53, shape, dtype=dtype, endpoint=True)
    return rng.integers(info.min, int(info.max) + 1, shape, dtype=np.int64).astype(dtype)


MASKS = [(1, 1), (3, 3), (4, 2), (2, 5), (6, 6), (9, 11)]
IMAGES = [(1, 1), (1, 4), (4, 1), (3, 5), (16, 13)]


@pytest.mark.parametrize("dtype", list(TYPES))
@pytest.mark.parametrize("mode", list(BORDERS))
@pytest.mark.parametrize("operation", ["dilate", "erode"])
def test_against_scipy(dtype, mode, operation):
    rng = np.random.default_rng([TYPES[dtype], BORDERS[mode], len(operation)])
    cval = 7.0
    for mh, mw in MASKS:
        for shape in IMAGES:
            image = random_image(rng, dtype, shape)
            footprint = rng.random((mh, mw)) < 0.6
            footprint[rng.integers(mh), rng.integers(mw)] = True
            # scipy's origin allows anchors inside the mask: every corner and the default.
            for anchor in [None, (0, 0), (mw - 1, mh - 1), (mw - 1, 0)]:
                ours = morph(operation, image, footprint, mode, cval, anchor)
                theirs = scipy_morph(operation, image, footprint, mode, cval, anchor)
                assert ours.tobytes() == theirs.tobytes(), (mh, mw, shape, anchor)
