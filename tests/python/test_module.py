# SPDX-License-Identifier: BSD-3-Clause
"""Tests of the zrmorphop Python module: results against scipy.ndimage, layouts, specials and errors."""
import ctypes

import numpy as np
import pytest
import scipy.ndimage as ndi

import zrmorphop.entry_points as zrmorphop

DTYPES = [np.uint8, np.int16, np.uint16, np.float32]


def identity(dtype, operation):
    """What positions outside the image count as: the value that never wins."""
    if np.dtype(dtype).kind == "f":
        return -np.inf if operation == "dilate" else np.inf
    info = np.iinfo(dtype)
    return info.min if operation == "dilate" else info.max


def scipy_reference(operation, image, footprint):
    # Our anchor is cell (n - 1) // 2 of each extent; scipy's centre is n // 2 shifted by origin, for both
    # of its functions (grey_dilation reflects the footprint and adjusts the origin itself).
    origin = [(n - 1) // 2 - n // 2 for n in footprint.shape]
    function = ndi.grey_dilation if operation == "dilate" else ndi.grey_erosion
    return function(image, footprint=footprint, mode="constant", cval=identity(image.dtype, operation),
                    origin=origin)


def random_image(rng, dtype, shape):
    if np.dtype(dtype).kind == "f":
        return rng.normal(0, 1000, shape).astype(dtype)
    info = np.iinfo(dtype)
    return rng.integers(info.min, info.max, shape, endpoint=True).astype(dtype)


def random_footprint(rng, shape):
    footprint = rng.random(shape) < rng.uniform(0.2, 0.9)
    footprint.flat[rng.integers(footprint.size)] = True  # the empty footprint has its own test
    return footprint


IMAGE_SHAPES = [(1, 1), (1, 17), (17, 1), (5, 7), (31, 24), (64, 65)]
FOOTPRINT_SHAPES = [(1, 1), (1, 2), (2, 1), (2, 2), (3, 3), (4, 6), (5, 2), (7, 1), (1, 9), (9, 9), (12, 3)]


@pytest.mark.parametrize("operation", ["dilate", "erode"])
@pytest.mark.parametrize("dtype", DTYPES)
def test_matches_scipy_on_random_inputs(dtype, operation):
    rng = np.random.default_rng(1234 + DTYPES.index(dtype))
    function = getattr(zrmorphop, operation)
    for image_shape in IMAGE_SHAPES:
        for footprint_shape in FOOTPRINT_SHAPES:
            image = random_image(rng, dtype, image_shape)
            footprint = random_footprint(rng, footprint_shape)
            result = function(image, footprint)
            assert result.dtype == image.dtype and result.shape == image.shape
            np.testing.assert_array_equal(result, scipy_reference(operation, image, footprint),
                                          err_msg=f"{operation} {image_shape} by {footprint_shape}")


@pytest.mark.parametrize("dtype", DTYPES)
def test_footprint_larger_than_image_and_with_holes(dtype):
    rng = np.random.default_rng(7)
    image = random_image(rng, dtype, (6, 4))
    footprint = np.zeros((13, 10), bool)
    footprint[0, 0] = footprint[12, 9] = footprint[6, 2] = footprint[3, 8] = True
    for operation in ("dilate", "erode"):
        np.testing.assert_array_equal(getattr(zrmorphop, operation)(image, footprint),
                                      scipy_reference(operation, image, footprint))


def test_anchor_by_hand():
    """A single on-cell moves the image by its offset from the anchor ((rows - 1) // 2, (cols - 1) // 2)."""
    image = np.arange(1, 31, dtype=np.uint8).reshape(5, 6)
    footprint = np.zeros((2, 4), bool)
    footprint[1, 3] = True  # anchor (0, 1): offset (+1, +2)
    eroded = zrmorphop.erode(image, footprint)
    np.testing.assert_array_equal(eroded[:-1, :-2], image[1:, 2:])
    assert (eroded[-1, :] == 255).all() and (eroded[:, -2:] == 255).all()
    dilated = zrmorphop.dilate(image, footprint)
    np.testing.assert_array_equal(dilated[1:, 2:], image[:-1, :-2])
    assert (dilated[0, :] == 0).all() and (dilated[:, :2] == 0).all()


@pytest.mark.parametrize("dtype", DTYPES)
def test_opening_and_closing_match_composition_and_never_shift(dtype):
    rng = np.random.default_rng(99)
    for footprint_shape in [(2, 2), (4, 1), (3, 6), (5, 5)]:
        image = random_image(rng, dtype, (23, 19))
        footprint = random_footprint(rng, footprint_shape)
        opened = zrmorphop.opening(image, footprint)
        closed = zrmorphop.closing(image, footprint)
        np.testing.assert_array_equal(
            opened, scipy_reference("dilate", scipy_reference("erode", image, footprint), footprint))
        np.testing.assert_array_equal(
            closed, scipy_reference("erode", scipy_reference("dilate", image, footprint), footprint))
        # An opening is anti-extensive and a closing extensive only when they do not shift the image.
        assert (opened <= image).all() and (closed >= image).all()
        # And both are idempotent.
        np.testing.assert_array_equal(zrmorphop.opening(opened, footprint), opened)
        np.testing.assert_array_equal(zrmorphop.closing(closed, footprint), closed)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("footprint", [np.zeros((3, 3), bool), np.zeros((0, 4), bool), np.zeros((2, 0), np.uint8)])
def test_empty_footprint_gives_the_identity(dtype, footprint):
    image = random_image(np.random.default_rng(3), dtype, (4, 5))
    for operation in ("dilate", "erode"):
        result = getattr(zrmorphop, operation)(image, footprint)
        assert result.dtype == image.dtype
        np.testing.assert_array_equal(result, np.full(image.shape, identity(dtype, operation), dtype))


def test_float32_nan_under_the_footprint_gives_nan():
    rng = np.random.default_rng(5)
    image = rng.normal(size=(20, 30)).astype(np.float32)
    image[rng.random(image.shape) < 0.03] = np.nan
    footprint = random_footprint(rng, (4, 3))
    for operation in ("dilate", "erode"):
        result = getattr(zrmorphop, operation)(image, footprint)
        # A result is NaN exactly where a NaN lies under the footprint: the dilation of the NaN map.
        expected_nan = scipy_reference(operation, np.isnan(image).astype(np.uint8), footprint).astype(bool) \
            if operation == "dilate" else \
            ~scipy_reference(operation, (~np.isnan(image)).astype(np.uint8), footprint).astype(bool)
        np.testing.assert_array_equal(np.isnan(result), expected_nan)
        finite = ~expected_nan
        clean = np.where(np.isnan(image), identity(np.float32, operation), image).astype(np.float32)
        np.testing.assert_array_equal(result[finite], scipy_reference(operation, clean, footprint)[finite])


def test_float32_extremes_become_infinities():
    largest = np.finfo(np.float32).max
    below = np.nextafter(largest, np.float32(0))  # 0x7f7ffffe stays as it is
    image = np.array([[largest, -largest, below, -below, 1.0, np.inf, -np.inf]], np.float32)
    single = np.ones((1, 1), bool)
    for function in (zrmorphop.dilate, zrmorphop.erode):
        np.testing.assert_array_equal(function(image, single),
                                      np.array([[np.inf, -np.inf, below, -below, 1.0, np.inf, -np.inf]], np.float32))
    # An off-centre cell reads outside the image at the edge: -inf for dilation, +inf for erosion.
    right_only = np.array([[False, True]])  # anchor column 0, the cell reads one column to the right
    ramp = np.arange(4, dtype=np.float32).reshape(1, 4)
    np.testing.assert_array_equal(zrmorphop.erode(ramp, right_only), [[1, 2, 3, np.inf]])
    np.testing.assert_array_equal(zrmorphop.dilate(ramp, right_only), [[-np.inf, 0, 1, 2]])


@pytest.mark.parametrize("dtype", DTYPES)
def test_layouts_give_the_same_result(dtype):
    rng = np.random.default_rng(11)
    base = random_image(rng, dtype, (40, 50))
    footprint = random_footprint(rng, (3, 4))
    expected = scipy_reference("erode", base, footprint)
    layouts = {
        "C": base,
        "F": np.asfortranarray(base),
        "strided view": np.ascontiguousarray(np.repeat(base, 2, axis=1))[:, ::2],
        "transposed view": np.ascontiguousarray(base.T).T,
        "byte-swapped": base.astype(base.dtype.newbyteorder()),
        "footprint F-ordered": base,
    }
    for name, image in layouts.items():
        used = np.asfortranarray(footprint) if name == "footprint F-ordered" else footprint
        result = zrmorphop.erode(image, used)
        assert result.dtype == image.dtype and result.shape == image.shape, name
        np.testing.assert_array_equal(result, expected, err_msg=name)
    assert zrmorphop.erode(np.asfortranarray(base), footprint).flags.f_contiguous
    assert zrmorphop.erode(base, footprint).flags.c_contiguous
    # A 0/1 integer or float footprint means the same as the boolean one; a list works too.
    for same in (footprint.astype(np.uint8), footprint.astype(np.float64), footprint.astype(int).tolist()):
        np.testing.assert_array_equal(zrmorphop.erode(base, same), expected)


def test_source_is_not_written_and_empty_images_pass():
    image = np.arange(12, dtype=np.uint16).reshape(3, 4)
    before = image.copy()
    zrmorphop.dilate(image, np.ones((3, 3), bool))
    np.testing.assert_array_equal(image, before)
    for shape in [(0, 5), (5, 0), (0, 0)]:
        result = zrmorphop.erode(np.zeros(shape, np.float32), np.ones((2, 2), bool))
        assert result.shape == shape and result.dtype == np.float32


@pytest.mark.parametrize("image, footprint, error, message", [
    (np.zeros((3, 3), np.int32), np.ones((1, 1)), TypeError, "int32"),
    (np.zeros((3, 3), np.float64), np.ones((1, 1)), TypeError, "float64"),
    (np.zeros((3, 3), bool), np.ones((1, 1)), TypeError, "bool"),
    (np.zeros((3, 3), np.complex64), np.ones((1, 1)), TypeError, "complex64"),
    ([[1, 2], [3, 4]], np.ones((1, 1)), TypeError, "int64"),
    (np.zeros((3, 3, 3), np.uint8), np.ones((1, 1)), ValueError, "2-D"),
    (np.zeros(5, np.uint8), np.ones((1, 1)), ValueError, "2-D"),
    (np.zeros((3, 3), np.uint8), np.ones(3), ValueError, "footprint must be 2-D"),
    (np.zeros((3, 3), np.uint8), np.ones((1, 1, 1)), ValueError, "footprint must be 2-D"),
    (np.zeros((3, 3), np.uint8), np.full((2, 2), 2), ValueError, "only 0 and 1"),
    (np.zeros((3, 3), np.uint8), np.full((2, 2), np.nan), ValueError, "only 0 and 1"),
    (np.zeros((3, 3), np.uint8), np.array([["a"]]), TypeError, "footprint"),
])
def test_errors(image, footprint, error, message):
    for function in (zrmorphop.dilate, zrmorphop.erode, zrmorphop.opening, zrmorphop.closing):
        with pytest.raises(error, match=message):
            function(image, footprint)


def test_too_large_image_is_refused_before_the_call():
    # A broadcast view costs no memory; its line of 2**31 bytes is beyond what the library accepts.
    huge = np.broadcast_to(np.zeros(1, np.uint8), (2, 2**31))
    with pytest.raises(ValueError, match="too large"):
        zrmorphop.dilate(huge, np.ones((1, 1), bool))


class Extents(ctypes.Structure):
    """zripp_size: width (the contiguous extent) and height."""
    _fields_ = (("width", ctypes.c_int32), ("height", ctypes.c_int32))


def platform_refuses(type_code, image_extents, mask_extents):
    """Asks the platform library's own size query, reached through the loaded morphology library."""
    query = getattr(ctypes.CDLL(zrmorphop.library_path()), f"ippiMorphologyBorderGetSize_{type_code}_C1R")
    query.argtypes = (Extents, Extents, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int))
    spec_bytes, buffer_bytes = ctypes.c_int(), ctypes.c_int()
    return query(Extents(*image_extents), Extents(*mask_extents), spec_bytes, buffer_bytes) != 0


def test_footprint_the_platform_library_refuses_raises():
    # An image n rows tall by a full footprint column as tall: the footprint never reaches past the image,
    # so no bound of the mask by the image shrinks it, and the platform library's buffers grow with n. The
    # C-ordered image reaches the library transposed, as width 2 and height n; the footprint as 1 by n.
    for n in (2**21, 2**22, 2**23, 2**24, 2**25):
        if platform_refuses("8u", (2, n), (1, n)):
            break
    else:
        pytest.fail("the platform library's size query served every candidate column")
    image = np.zeros((n, 2), np.uint8)
    footprint = np.ones((n, 1), bool)
    for function in (zrmorphop.dilate, zrmorphop.erode):
        with pytest.raises(ValueError, match=rf"footprint of shape \({n}, 1\) is too large for an image of "
                                             rf"shape \({n}, 2\).*2\*\*31 - 1 bytes"):
            function(image, footprint)


RAMP = np.arange(35).reshape(5, 7) * 3 % 11


@pytest.mark.parametrize("image, type_name, image_extents, mask_extents", [
    (RAMP.astype(np.uint8), "uint8", (7, 5), (3, 2)),
    (RAMP.astype(np.dtype(np.int16).newbyteorder()), "int16", (7, 5), (3, 2)),
    (RAMP.astype(np.uint16)[:, ::-1], "uint16", (7, 5), (3, 2)),
    (np.asfortranarray(RAMP, np.float32), "real32", (5, 7), (2, 3)),
])
def test_refused_size_query_raises_and_the_library_is_not_called(monkeypatch, image, type_name, image_extents,
                                                                 mask_extents):
    footprint = np.ones((2, 3), bool)
    asked, called, answer = [], [], [-8]

    def size_query(*arguments):
        asked.append(arguments)
        return answer[0]

    monkeypatch.setattr(zrmorphop, "_platform_size_status", size_query)
    real_functions = zrmorphop._functions
    monkeypatch.setattr(zrmorphop, "_functions",
                        {key: (lambda *arguments, key=key: called.append(key)) for key in real_functions})
    for function in (zrmorphop.dilate, zrmorphop.erode, zrmorphop.opening, zrmorphop.closing):
        with pytest.raises(ValueError, match=r"footprint of shape \(2, 3\) is too large for an image of shape "
                                             r"\(5, 7\): .*2\*\*31 - 1 bytes"):
            function(image, footprint)
    # The query gets the extents the entry point is handed: the contiguous one first, as (width, height).
    assert set(asked) == {(type_name, image_extents, mask_extents)} and called == []
    answer[0] = -3
    with pytest.raises(ValueError, match=r"refuses a footprint of shape \(2, 3\).*status -3"):
        zrmorphop.erode(image, footprint)
    assert called == []
    # Served extents reach the library, and an all-zero footprint needs no query at all.
    monkeypatch.setattr(zrmorphop, "_functions", real_functions)
    answer[0] = 0
    np.testing.assert_array_equal(zrmorphop.erode(image, footprint), scipy_reference("erode", image, footprint))
    answer[0] = -8
    asked.clear()
    np.testing.assert_array_equal(zrmorphop.erode(image, np.zeros((2, 3), bool)),
                                  np.full(image.shape, identity(image.dtype, "erode"), image.dtype))
    assert asked == []


def test_docstring_examples():
    import doctest
    assert doctest.testmod(zrmorphop, extraglobs={"np": np}).failed == 0
