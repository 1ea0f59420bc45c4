"""Tests of the zrmorphop Python module: results against scipy.ndimage, layouts, specials and errors."""
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest
import scipy.ndimage as ndi

import zrmorphop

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


PACKAGE_DIR = pathlib.Path(zrmorphop.__file__).resolve().parent


def import_in_subprocess(package_parent, environment_library=None):
    environment = {key: value for key, value in os.environ.items() if key != "ZRMORPHOP_LIBRARY"}
    environment["PYTHONPATH"] = str(package_parent)
    if environment_library is not None:
        environment["ZRMORPHOP_LIBRARY"] = environment_library
    return subprocess.run([sys.executable, "-c", "import zrmorphop; print(zrmorphop.library_path())"],
                          env=environment, capture_output=True, text=True)


def copy_package(destination):
    destination.mkdir(parents=True)
    for source in PACKAGE_DIR.glob("*.py"):
        (destination / source.name).write_text(source.read_text())


def test_library_lookup_order(tmp_path):
    library = pathlib.Path(zrmorphop.library_path()).resolve()

    # An install prefix: <prefix>/lib/python3/dist-packages/zrmorphop beside <prefix>/lib/libzrmorphop_ipp.so.
    prefix = tmp_path / "prefix"
    site = prefix / "lib" / "python3" / "dist-packages"
    copy_package(site / "zrmorphop")
    (prefix / "lib" / "libzrmorphop_ipp.so").symlink_to(library)
    found = import_in_subprocess(site)
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip() == str(prefix / "lib" / "libzrmorphop_ipp.so")

    # A checkout: <repo>/python/zrmorphop beside <repo>/build*/morphop; "build" is preferred.
    repo = tmp_path / "repo"
    copy_package(repo / "python" / "zrmorphop")
    for build in ("build-other", "build"):
        (repo / build / "morphop").mkdir(parents=True)
        (repo / build / "morphop" / "libzrmorphop_ipp.so").symlink_to(library)
    found = import_in_subprocess(repo / "python")
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip() == str(repo / "build" / "morphop" / "libzrmorphop_ipp.so")

    # The environment variable wins over both, and a wrong one is an error that names it.
    found = import_in_subprocess(repo / "python", environment_library=str(library))
    assert found.stdout.strip() == str(library)
    missing = import_in_subprocess(repo / "python", environment_library=str(tmp_path / "nothing.so"))
    assert missing.returncode != 0 and "ZRMORPHOP_LIBRARY" in missing.stderr
    not_a_library = tmp_path / "not-a-library.so"
    not_a_library.write_text("text")
    broken = import_in_subprocess(repo / "python", environment_library=str(not_a_library))
    assert broken.returncode != 0 and "cannot load" in broken.stderr
