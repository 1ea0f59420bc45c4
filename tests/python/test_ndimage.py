# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop.ndimage against scipy.ndimage: every function, mode, origin, size and footprint, the eight dtypes and
bool, int8 at the ends of its range, outputs of any layout, strided and byte-swapped inputs, threads, and the errors;
2-D here, other ranks, modes per axis, outputs of other dtypes, the NaN policy and structures in
test_ndimage_arrays.py."""
import doctest
import subprocess
import sys

import numpy as np
import pytest
import scipy.ndimage as ndi

from zrmorphop import ndimage as zn

from morphology_support import DTYPES, random_image

FUNCTIONS = ["grey_dilation", "grey_erosion", "grey_opening", "grey_closing", "morphological_gradient",
             "white_tophat", "black_tophat", "minimum_filter", "maximum_filter"]
# The functions that take a structure.
GREY = FUNCTIONS[:7]
MODES = ["reflect", "constant", "nearest", "mirror", "wrap", "grid-mirror", "grid-constant", "grid-wrap"]
IMAGES = [(1, 1), (1, 6), (5, 1), (4, 7), (17, 13)]
SHAPES = [(1, 1), (3, 3), (2, 4), (5, 2), (6, 6), (7, 9)]



def origins(shape):
    """Scipy's extreme origins on each axis and the default."""
    return [0, (-(shape[0] // 2), (shape[1] - 1) // 2), ((shape[0] - 1) // 2, -(shape[1] // 2))]


def assert_same(ours, theirs, context=""):
    assert ours.dtype == theirs.dtype and ours.shape == theirs.shape, context
    assert ours.tobytes() == theirs.tobytes(), context


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("name", FUNCTIONS)
def test_footprints_and_origins_equal_scipy(name, mode, dtype):
    rng = np.random.default_rng([FUNCTIONS.index(name), MODES.index(mode), DTYPES.index(dtype)])
    # A cval inside every dtype's range, not a whole number: scipy compares it as a double, then casts.
    cval = 41.7 if dtype != np.int16 else -41.7
    for shape in SHAPES:
        footprint = rng.random(shape) < 0.6
        footprint[rng.integers(shape[0]), rng.integers(shape[1])] = True
        for image_shape in IMAGES:
            image = random_image(rng, dtype, image_shape)
            for origin in origins(shape):
                ours = getattr(zn, name)(image, footprint=footprint, mode=mode, cval=cval, origin=origin)
                theirs = getattr(ndi, name)(image, footprint=footprint, mode=mode, cval=cval, origin=origin)
                assert_same(ours, theirs, (shape, image_shape, origin))


@pytest.mark.parametrize("name", FUNCTIONS)
def test_sizes_and_flat_structures_equal_scipy(name):
    rng = np.random.default_rng(7)
    image = random_image(rng, np.uint16, (19, 23))
    for size in [1, 2, 3, (1, 4), (5, 2), (30, 3)]:
        for mode in ["reflect", "constant", "wrap"]:
            assert_same(getattr(zn, name)(image, size=size, mode=mode, cval=9),
                        getattr(ndi, name)(image, size=size, mode=mode, cval=9), (size, mode))
    if name not in GREY:
        return
    # A structure of zeros is flat; a footprint given with it still selects the cells.
    footprint = np.array([[1, 0, 1], [0, 1, 1]], bool)
    structure = np.zeros((2, 3))
    assert_same(getattr(zn, name)(image, structure=structure), getattr(ndi, name)(image, structure=structure))
    assert_same(getattr(zn, name)(image, footprint=footprint, structure=structure),
                getattr(ndi, name)(image, footprint=footprint, structure=structure))


@pytest.mark.parametrize("mode", MODES)
def test_sizes_far_beyond_the_image_equal_scipy(mode):
    # scipy serves sizes separably, in memory of the image's size; a box past what the border needs to reach
    # across the image is cut to that, whatever the origin: clipped for constant and nearest, folded to one
    # period for reflect, mirror and wrap.
    rng = np.random.default_rng(MODES.index(mode))
    for shape in [(10, 10), (1, 1), (3, 7), (2, 1)]:
        image = random_image(rng, np.int16, shape)
        for size in [(20000, 20000), (20001, 3), (2, 30000), (23, 24)]:
            for origin in [0, (-(size[0] // 2), (size[1] - 1) // 2), ((size[0] - 1) // 2, -(size[1] // 2))]:
                for name in FUNCTIONS:
                    assert_same(getattr(zn, name)(image, size=size, mode=mode, cval=-9, origin=origin),
                                getattr(ndi, name)(image, size=size, mode=mode, cval=-9, origin=origin),
                                (shape, size, origin, name))


def test_sizes_far_beyond_the_image_take_memory_of_the_image():
    # The peak resident memory of a process making these calls grows by little (a box of 20000 x 20000 cells
    # would take 400 MB as bytes, and its engine plan more).
    code = ("import resource, numpy as np, zrmorphop.ndimage as zn\n"
            "image = np.arange(100, dtype=np.uint8).reshape(10, 10)\n"
            "zn.grey_opening(image, size=3)\n"
            "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
            f"for mode in {MODES!r}:\n"
            "    for call in (zn.grey_dilation, zn.grey_opening, zn.black_tophat):\n"
            "        call(image, size=(20000, 20000), mode=mode)\n"
            "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)\n")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert int(run.stdout) < 32 * 1024, f"peak resident memory grew by {run.stdout.strip()} KiB"


@pytest.mark.parametrize("name", FUNCTIONS)
def test_int8_at_the_ends_of_its_range_equals_scipy(name):
    # Values and cval at -128 and 127, and cvals that truncate to them; differences wrap as numpy's.
    rng = np.random.default_rng([FUNCTIONS.index(name), 8])
    image = rng.choice(np.array([-128, -127, -1, 0, 1, 126, 127], np.int8), (11, 17))
    footprint = np.array([[1, 0, 1], [1, 1, 0]], bool)
    for mode in ("constant", "reflect", "nearest"):
        for cval in (-128, -128.9, 127, 127.9, -0.5):
            assert_same(getattr(zn, name)(image, footprint=footprint, mode=mode, cval=cval),
                        getattr(ndi, name)(image, footprint=footprint, mode=mode, cval=cval), (mode, cval))


@pytest.mark.parametrize("name", FUNCTIONS)
def test_bool_images_equal_scipy_where_scipy_serves_them(name):
    rng = np.random.default_rng(3)
    image = rng.random((12, 9)) < 0.5
    footprint = np.array([[1, 1, 0], [0, 1, 1]], bool)
    ours = getattr(zn, name)(image, footprint=footprint, mode="constant", cval=1)
    assert ours.dtype == np.bool_
    expected = {"morphological_gradient": lambda: ndi.grey_dilation(image, footprint=footprint, mode="constant",
                                                                     cval=1) ^
                ndi.grey_erosion(image, footprint=footprint, mode="constant", cval=1)}
    theirs = expected.get(name, lambda: getattr(ndi, name)(image, footprint=footprint, mode="constant", cval=1))()
    assert_same(ours, theirs)


@pytest.mark.parametrize("name", [name for name in FUNCTIONS if name != "morphological_gradient"])
def test_bool_images_with_a_fractional_cval_equal_scipy(name):
    # scipy casts the outside value to bool's byte toward zero: 0.5 and -0.5 are False, 1.5 is True.
    image = np.random.default_rng(4).random((9, 8)) < 0.5
    for cval in [-0.9, -0.5, 0.5, 0.9999, 1.0, 1.5, 1.99]:
        for footprint in [np.ones((3, 3), bool), np.array([[1, 0, 1], [0, 1, 1]], bool)]:
            assert_same(getattr(zn, name)(image, footprint=footprint, mode="constant", cval=cval),
                        getattr(ndi, name)(image, footprint=footprint, mode="constant", cval=cval), cval)


def layouts(image):
    """The image in layouts the library cannot view directly, and one it can (a region of a padded array)."""
    padded = np.zeros((image.shape[0] + 3, image.shape[1] + 5), image.dtype)
    padded[1:-2, 2:-3] = image
    # Elements at odd addresses, as buffers from files and networks give them: the library needs them aligned.
    unaligned = np.frombuffer(bytearray(image.nbytes + 1), image.dtype, offset=1).reshape(image.shape)
    unaligned[...] = image
    return {"unaligned": unaligned, "fortran": np.asfortranarray(image),
            "reversed rows": np.ascontiguousarray(image[::-1])[::-1],
            "negative steps": np.ascontiguousarray(image[::-1, ::-1])[::-1, ::-1],
            "every other column": np.repeat(image, 2, axis=1)[:, ::2], "region": padded[1:-2, 2:-3],
            "byte-swapped": image.astype(image.dtype.newbyteorder()),
            "swapped and strided": np.repeat(image, 2, axis=0).astype(image.dtype.newbyteorder())[::2]}


@pytest.mark.parametrize("dtype", DTYPES)
def test_inputs_of_any_layout_and_byte_order(dtype):
    image = random_image(np.random.default_rng(5), dtype, (15, 11))
    footprint = np.array([[0, 1, 1], [1, 1, 0]], bool)
    expected = ndi.white_tophat(image, footprint=footprint, mode="mirror")
    for layout, view in layouts(image).items():
        ours = zn.white_tophat(view, footprint=footprint, mode="mirror")
        assert ours.dtype == np.dtype(dtype), layout
        assert_same(ours, expected, layout)


@pytest.mark.parametrize("dtype", DTYPES)
def test_outputs_of_any_layout_receive_the_result(dtype):
    image = random_image(np.random.default_rng(6), dtype, (15, 11))
    expected = ndi.morphological_gradient(image, size=(3, 2), mode="wrap")
    for layout, target in layouts(np.zeros_like(image)).items():
        returned = zn.morphological_gradient(image, size=(3, 2), mode="wrap", output=target)
        assert returned is target, layout
        assert np.array_equal(target, expected), layout
    # In place, also through a region of a larger array.
    inplace = image.copy()
    assert zn.morphological_gradient(inplace, size=(3, 2), mode="wrap", output=inplace) is inplace
    assert_same(inplace, expected)


def test_output_errors():
    image = np.arange(12, dtype=np.uint8).reshape(3, 4)
    with pytest.raises(ValueError, match=r"output has shape \(4, 3\)"):
        zn.grey_erosion(image, size=2, output=np.zeros((4, 3), np.uint8))
    frozen = np.zeros((3, 4), np.uint8)
    frozen.flags.writeable = False
    with pytest.raises(ValueError, match="not writable"):
        zn.grey_erosion(image, size=2, output=frozen)
    for output in (np.complex64, "U3", object):
        with pytest.raises(TypeError, match="output dtype .* is not supported"):
            zn.grey_erosion(image, size=2, output=output)
    with pytest.raises(TypeError, match="output must be an array, a dtype or None"):
        zn.grey_erosion(image, size=2, output="no such type")
    assert_same(zn.grey_erosion(image, size=2, output=np.uint8), ndi.grey_erosion(image, size=2))


@pytest.mark.parametrize("call, error, message", [
    (lambda: zn.grey_dilation(np.zeros((1,) * 9, np.uint8), size=2), ValueError, "must be 1-D to 8-D, got 9-D"),
    (lambda: zn.grey_dilation(np.zeros(5, np.uint8), footprint=np.ones((2, 2))), ValueError,
     "footprint must be 1-D as the input is, got 2-D"),
    (lambda: zn.grey_dilation(np.zeros((3, 3)), structure=np.ones(3)), ValueError, "footprint must be 2-D as"),
    (lambda: zn.grey_dilation(np.zeros((3, 3)), footprint=np.ones((2, 2)), structure=np.ones((3, 3))), ValueError,
     r"structure has shape \(3, 3\), footprint \(2, 2\)"),
    (lambda: zn.grey_dilation(np.zeros((3, 3)), structure=[[1, np.nan]]), ValueError, "must not hold NaN"),
    (lambda: zn.grey_dilation(np.zeros(()), footprint=[1]), ValueError, "footprint must be 0-D as the input is"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.complex64), size=2), TypeError, r"complex64 .*astype\(np.float32\)"),
    (lambda: zn.grey_dilation(np.array([["a"]]), size=2), TypeError, r"<U1 is not supported"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8)), ValueError, "size, footprint, or structure"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), footprint=np.zeros((2, 2))), ValueError, "All-zero"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), footprint=np.ones(3)), ValueError, "footprint must be 2-D"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, origin=2), ValueError, "invalid origin"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=2, origin=(0, -2)), ValueError, "invalid origin"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=(1, 2, 3)), ValueError, "2 integers"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=(2, 0)), ValueError, "size must be positive"),
    (lambda: zn.maximum_filter(np.zeros((3, 3), np.uint8), size=3, origin=(0, -2)), ValueError, "invalid origin"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, mode="edge"), ValueError, "mode must be one of"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, mode=["wrap"]), ValueError, "mode must be one name"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, mode=["wrap", "edge"]), ValueError, "mode must"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, mode=3), ValueError, "mode must"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, nan_policy="raise"), ValueError, "nan_policy"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, threads=-2), ValueError, "threads must be"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, threads=1.5), ValueError, "threads must be"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, threads=True), TypeError, "threads must be"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, threads="4"), TypeError, "threads must be"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3.7), TypeError, "size must be an integer"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, origin=0.5), TypeError, "origin must be"),
    (lambda: zn.grey_dilation(np.zeros((3, 3), np.uint8), size=3, mode="constant", cval=float("nan")), ValueError,
     "libzrmorph refused the call: "),
])
def test_errors_say_what_is_wrong(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_scipys_own_errors_are_matched():
    # The same refusals as scipy, so that callers switching over see the same failures.
    for call in (lambda m: m.grey_dilation(np.zeros((3, 3), np.uint8), size=3, origin=2),
                 lambda m: m.grey_dilation(np.zeros((3, 3), np.uint8)),
                 lambda m: m.grey_dilation(np.zeros((3, 3), np.uint8), footprint=np.zeros((2, 2)))):
        with pytest.raises(ValueError):
            call(ndi)
        with pytest.raises(ValueError):
            call(zn)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_threads_give_identical_results(name):
    image = random_image(np.random.default_rng(8), np.float32, (700, 650))
    footprint = np.random.default_rng(9).random((7, 5)) < 0.5
    single = getattr(zn, name)(image, footprint=footprint, mode="nearest", threads=1)
    for threads in (0, 2, 5, 16):
        assert_same(getattr(zn, name)(image, footprint=footprint, mode="nearest", threads=threads), single, threads)
    assert_same(single, getattr(ndi, name)(image, footprint=footprint, mode="nearest"))


def test_empty_images():
    for shape in [(0, 4), (3, 0), (0, 0)]:
        image = np.zeros(shape, np.int16)
        assert_same(zn.grey_opening(image, size=3), ndi.grey_opening(image, size=3))


def test_docstring_examples():
    assert doctest.testmod(zn, extraglobs={"np": np}).failed == 0


def test_failures_raise_and_leave_output_untouched():
    image = np.arange(12, dtype=np.uint8).reshape(3, 4)
    target = np.full((3, 4), 77, np.uint8)
    with pytest.raises(ValueError, match="invalid argument"):
        zn.grey_dilation(image, size=3, mode="constant", cval=float("nan"), output=target)
    assert np.all(target == 77)
