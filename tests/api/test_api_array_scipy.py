# SPDX-License-Identifier: BSD-3-Clause
"""libzrmorph's calls on arrays through the Python package's private binding (zrmorphop._arrays) against
scipy.ndimage.grey_dilation / grey_erosion on random 1-D, 3-D and 4-D arrays of every type: boxes with a mode
per axis (scipy takes a mode sequence with size= alone), footprints of cells with one mode, and a brute-force
numpy oracle for cells with a mode per axis; origins (scipy's origin = anchor - extent // 2 per axis), odd,
even and off-centre footprints and footprints larger than the array; strided views and in place."""
import numpy as np
import pytest
import scipy.ndimage as ndi

from test_api_scipy import random_image
from zrmorphop import _arrays
from zrmorphop import _zrmorph as binding

TYPES = [dtype.type for dtype in binding._TYPES] + [np.int8, np.bool_]
MODES = ["constant", "nearest", "reflect", "mirror", "wrap"]
SHAPES = [(23,), (5, 6, 7), (3, 4, 3, 5)]


def cval_of(dtype):
    """The constant: 7, or for bool 1 (scipy writes the constant's bytes into a bool result as they are)."""
    return 1.0 if dtype == np.bool_ else 7.0


def values(rng, dtype, shape):
    if dtype == np.bool_:
        return rng.random(shape) < 0.5
    if dtype == np.int8:
        return rng.integers(-128, 128, shape).astype(np.int8)
    return random_image(rng, dtype, shape)


def random_anchor(rng, extents):
    """None (the default) or an anchor inside the footprint on each axis, as scipy's origin allows."""
    return None if rng.random() < 0.3 else tuple(int(rng.integers(n)) for n in extents)


def scipy_morph(operation, image, footprint, anchor, modes, box):
    cval = cval_of(image.dtype)
    extents = footprint if box else footprint.shape
    anchor = anchor if anchor is not None else tuple((n - 1) // 2 for n in extents)
    origin = [a - n // 2 for a, n in zip(anchor, extents)]
    function = ndi.grey_dilation if operation == "dilate" else ndi.grey_erosion
    if box:
        return function(image, size=extents, mode=modes, cval=cval, origin=origin)
    return function(image, footprint=footprint, mode=modes, cval=cval, origin=origin)


def folded(i, n, mode):
    """The index that position i reads on an axis of n under a mapping mode, by folding until inside."""
    while i < 0 or i >= n:
        if mode == "nearest":
            i = 0 if i < 0 else n - 1
        elif mode == "wrap":
            i = i + n if i < 0 else i - n
        elif mode == "reflect":
            i = -1 - i if i < 0 else 2 * n - 1 - i
        else:  # mirror
            i = 0 if n == 1 else (-i if i < 0 else 2 * n - 2 - i)
    return i


def cell_reads(image, cell, anchor, modes, dilate, cval):
    """What one footprint cell reads at every output position: the image at the folded position, cval outside
    along a constant axis; and where it lies outside along an ignore axis."""
    maps, ignored, constant = [], np.zeros(image.shape, bool), np.zeros(image.shape, bool)
    for k, (n, p, a, mode) in enumerate(zip(image.shape, cell, anchor, modes)):
        positions = np.arange(n) + (a - p if dilate else p - a)
        outside = (positions < 0) | (positions >= n)
        shape = [1] * image.ndim
        shape[k] = n
        if mode in ("ignore", "constant"):
            (ignored if mode == "ignore" else constant)[...] |= outside.reshape(shape)
            maps.append(np.clip(positions, 0, n - 1))
        else:
            maps.append(np.array([folded(int(i), n, mode) for i in positions]))
    read = image[np.ix_(*maps)].copy()
    read[constant] = cval
    return read, ignored


def oracle(operation, image, footprint, anchor, modes):
    """The header's definition axis by axis: a cell outside along an ignore axis is passed over, outside along a
    constant axis reads the constant, outside along the others only reads the folded position."""
    dilate = operation == "dilate"
    anchor = anchor if anchor is not None else tuple((n - 1) // 2 for n in footprint.shape)
    info = np.finfo(image.dtype) if image.dtype.kind == "f" else np.iinfo(image.dtype)
    identity = (-np.inf if dilate else np.inf) if image.dtype.kind == "f" else (info.min if dilate else info.max)
    result = np.full(image.shape, identity, dtype=image.dtype)
    for cell in np.argwhere(footprint):
        read, ignored = cell_reads(image, cell, anchor, modes, dilate, cval_of(image.dtype))
        combined = np.maximum(result, read) if dilate else np.minimum(result, read)
        result = np.where(ignored, result, combined)
    return result


@pytest.mark.parametrize("dtype", TYPES)
def test_boxes_with_a_mode_per_axis_against_scipy(dtype):
    rng = np.random.default_rng([TYPES.index(dtype), 1])
    for shape in SHAPES:
        for _ in range(4):
            image = values(rng, dtype, shape)
            # Odd and even extents, some beyond the array's.
            box = tuple(int(rng.integers(1, n + 3)) for n in shape)
            modes = [MODES[i] for i in rng.integers(len(MODES), size=len(shape))]
            anchor = random_anchor(rng, box)
            for operation in ("dilate", "erode"):
                ours = _arrays.run(operation, image, box, anchor, modes, cval_of(dtype), None, 1)
                theirs = scipy_morph(operation, image, box, anchor, modes, True)
                assert ours.tobytes() == theirs.tobytes(), (shape, box, modes, anchor, operation)


@pytest.mark.parametrize("dtype", TYPES)
@pytest.mark.parametrize("mode", MODES)
def test_footprints_against_scipy(dtype, mode):
    rng = np.random.default_rng([TYPES.index(dtype), MODES.index(mode), 2])
    for shape in SHAPES:
        image = values(rng, dtype, shape)
        extents = tuple(int(rng.integers(1, min(n + 3, 6))) for n in shape)
        footprint = rng.random(extents) < 0.6
        footprint.flat[rng.integers(footprint.size)] = True
        anchor = random_anchor(rng, extents)
        for operation in ("dilate", "erode"):
            ours = _arrays.run(operation, image, footprint, anchor, mode, cval_of(dtype), None, 1)
            theirs = scipy_morph(operation, image, footprint, anchor, mode, False)
            assert ours.tobytes() == theirs.tobytes(), (shape, extents, anchor, operation)


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.float32, np.int64, np.float64])
def test_footprints_with_a_mode_per_axis_against_the_oracle(dtype):
    rng = np.random.default_rng([TYPES.index(dtype), 3])
    # The library's ignore border mixes with the mapping modes, and constant does; the two do not mix.
    for shape in SHAPES:
        for outside in ("ignore", "constant"):
            image = values(rng, dtype, shape)
            extents = tuple(int(rng.integers(1, min(n + 3, 6))) for n in shape)
            footprint = rng.random(extents) < 0.6
            modes = [outside if rng.random() < 0.4 else MODES[i] for i in rng.integers(1, len(MODES), size=len(shape))]
            # Anchors anywhere, outside the footprint too.
            anchor = tuple(int(a) for a in rng.integers(-2, np.array(extents) + 2))
            for operation in ("dilate", "erode"):
                ours = _arrays.run(operation, image, footprint, anchor, modes, cval_of(dtype), None, 1)
                expected = oracle(operation, image, footprint, anchor, modes)
                assert ours.tobytes() == expected.tobytes(), (shape, extents, modes, anchor, operation)


def test_strided_views_and_in_place():
    rng = np.random.default_rng(4)
    for dtype in (np.uint16, np.float64, np.int8):
        big = values(rng, dtype, (9, 8, 15))
        box, modes = (3, 2, 4), ["reflect", "wrap", "nearest"]
        # A view the library takes as it is (every other plane, a sub-block of rows and columns) and one it is
        # given a copy of (every other column: the innermost axis not contiguous).
        for image in (big[::2, 1:7, 3:12], big[1:, :, ::2]):
            expected = scipy_morph("dilate", np.ascontiguousarray(image), box, None, modes, True)
            assert _arrays.run("dilate", image, box, None, modes, 7.0, None, 3).tobytes() == expected.tobytes()
            # Into a strided view of a larger array, and in place.
            store = np.zeros((image.shape[0] * 2, image.shape[1] + 1, image.shape[2] + 3), dtype)
            out = store[::2, 1:, 2:-1]
            assert _arrays.run("dilate", image, box, None, modes, 7.0, out, 2) is out
            assert out.tobytes() == expected.tobytes() and not store[1::2].any()
            copy = image.copy()
            assert _arrays.run("dilate", copy, box, None, modes, 7.0, copy, 2) is copy
            assert copy.tobytes() == expected.tobytes()


def omitting_oracle(operation, image, footprint, anchor, modes):
    """The NaN-omitting result by its definition: NaN cells are passed over (numpy's fmax and fmin), a window of
    NaN cells alone stays NaN, and positions outside read as numbers (the identity along an ignore axis)."""
    dilate = operation == "dilate"
    result = np.full(image.shape, np.nan, dtype=image.dtype)
    for cell in np.argwhere(footprint):
        read, ignored = cell_reads(image, cell, anchor, modes, dilate, 7.0)
        read[ignored] = -np.inf if dilate else np.inf
        result = np.fmax(result, read) if dilate else np.fmin(result, read)
    return result


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_nan_omit_against_the_oracle(dtype):
    rng = np.random.default_rng([TYPES.index(dtype), 5])
    quiet_nan = np.array(np.nan, dtype).tobytes()
    for shape in SHAPES:
        for outside in ("ignore", "constant", "reflect"):
            # Values away from zero (the oracle's fmax does not order -0 and +0), a fifth of them NaN, and a
            # run of NaN long enough for windows of NaN alone.
            image = (rng.standard_normal(shape) + 10.0).astype(dtype)
            image[rng.random(shape) < 0.2] = np.nan
            image.reshape(-1)[: image.size // 3] = np.nan
            extents = tuple(int(rng.integers(1, min(n + 2, 4))) for n in shape)
            footprint = rng.random(extents) < 0.7
            footprint.flat[0] = True
            anchor = tuple(int(rng.integers(n)) for n in extents)
            modes = [outside] + [MODES[i] for i in rng.integers(1, len(MODES), size=len(shape) - 1)]
            for operation in ("dilate", "erode"):
                ours = _arrays.run(operation, image, footprint, anchor, modes, 7.0, None, 1, nan_policy="omit")
                expected = omitting_oracle(operation, image, footprint, anchor, modes)
                assert np.array_equal(ours, expected, equal_nan=True), (shape, extents, modes, anchor, operation)
                # Every NaN of the result is the quiet NaN.
                assert all(v.tobytes() == quiet_nan for v in ours[np.isnan(ours)]), (shape, operation)
    with pytest.raises(ValueError, match="nan_policy"):
        _arrays.run("dilate", np.zeros((3, 3), np.float32), (3, 3), None, "reflect", 0.0, None, 1, nan_policy="raise")
