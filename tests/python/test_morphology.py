# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop.morphology against scikit-image (symmetric odd footprints, reflect) and scipy.ndimage (asymmetric
and even footprints, every mode), the footprint builders, out= of any layout, and the errors."""
import doctest

import numpy as np
import pytest
import scipy.ndimage as ndi

from zrmorphop import morphology as zm

from morphology_support import DTYPES, random_image

skimage_morphology = pytest.importorskip("skimage.morphology")

FUNCTIONS = ["dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat"]
SCIPY = {"dilation": ndi.grey_dilation, "erosion": ndi.grey_erosion, "opening": ndi.grey_opening,
         "closing": ndi.grey_closing, "white_tophat": ndi.white_tophat, "black_tophat": ndi.black_tophat}
BUILDERS = [("disk", (r,)) for r in (0, 1, 2, 3, 5)] + [("diamond", (r,)) for r in (0, 1, 2, 4)] + \
           [("square", (w,)) for w in (1, 2, 3, 4, 7)] + [("rectangle", s) for s in ((1, 3), (2, 5), (5, 3), (4, 4))]



def assert_same(ours, theirs, context=""):
    assert ours.dtype == theirs.dtype and ours.shape == theirs.shape, context
    assert ours.tobytes() == theirs.tobytes(), context


@pytest.mark.parametrize("name, arguments", BUILDERS)
def test_footprint_builders_equal_scikit_image(name, arguments):
    for dtype in (np.uint8, bool):
        assert_same(getattr(zm, name)(*arguments, dtype=dtype),
                    getattr(skimage_morphology, name)(*arguments, dtype=dtype))


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("name", FUNCTIONS)
def test_symmetric_odd_footprints_equal_scikit_image(name, dtype):
    rng = np.random.default_rng([FUNCTIONS.index(name), DTYPES.index(dtype)])
    corners = np.array([[1, 0, 1], [0, 1, 0], [1, 0, 1]], np.uint8)
    footprints = [None, zm.disk(1), zm.disk(3), zm.diamond(2), zm.square(5), zm.rectangle(3, 7), corners]
    for shape in [(1, 1), (2, 9), (9, 2), (23, 31)]:
        image = random_image(rng, dtype, shape)
        for footprint in footprints:
            theirs = getattr(skimage_morphology, name)(image, footprint)
            assert_same(getattr(zm, name)(image, footprint, mode="reflect"), theirs, (shape, footprint))
            if footprint is not corners:
                # Footprints convex along each axis: the default border gives the same results.
                assert_same(getattr(zm, name)(image, footprint), theirs, (shape, footprint))


@pytest.mark.parametrize("mode", ["reflect", "constant", "nearest", "mirror", "wrap"])
@pytest.mark.parametrize("name", FUNCTIONS)
def test_asymmetric_and_even_footprints_equal_scipy(name, mode):
    # scipy.ndimage's true (reflected) dilation with origin 0; scikit-image 0.19 reflects the footprint first.
    rng = np.random.default_rng(FUNCTIONS.index(name))
    image = random_image(rng, np.int16, (17, 14))
    for shape in [(1, 2), (2, 2), (3, 4), (4, 3), (5, 5)]:
        footprint = rng.random(shape) < 0.5
        footprint[0, -1] = True
        assert_same(getattr(zm, name)(image, footprint, mode=mode, cval=-3),
                    SCIPY[name](image, footprint=footprint, mode=mode, cval=-3), shape)


def test_asymmetric_dilation_is_the_reflected_one():
    # A footprint of the centre and its right neighbour: dilation spreads a bright pixel to the right (the
    # footprint reflected), erosion takes each pixel's right neighbour, as scipy's do.
    image = np.zeros((1, 5), np.uint8)
    image[0, 2] = 9
    assert zm.dilation(image, np.array([[0, 1, 1]])).tolist() == [[0, 0, 9, 9, 0]]
    assert zm.erosion(255 - image, np.array([[0, 1, 1]])).tolist() == [[255, 246, 246, 255, 255]]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_out_of_any_layout_byte_order_and_in_place(name):
    rng = np.random.default_rng(11)
    image = random_image(rng, np.uint16, (13, 10))
    expected = getattr(skimage_morphology, name)(image, zm.disk(2))
    targets = {"fortran": np.zeros((13, 10), np.uint16, order="F"),
               "every other column": np.zeros((13, 20), np.uint16)[:, ::2],
               "negative steps": np.zeros((13, 10), np.uint16)[::-1, ::-1],
               "region": np.zeros((20, 30), np.uint16)[3:16, 5:15],
               "byte-swapped": np.zeros((13, 10), np.dtype(np.uint16).newbyteorder())}
    for layout, target in targets.items():
        assert getattr(zm, name)(image, zm.disk(2), out=target) is target, layout
        assert np.array_equal(target, expected), layout
    swapped = getattr(zm, name)(image.astype(image.dtype.newbyteorder())[::-1][::-1], zm.disk(2))
    assert swapped.dtype == image.dtype.newbyteorder() and np.array_equal(swapped, expected)
    inplace = image.copy()
    assert getattr(zm, name)(inplace, zm.disk(2), out=inplace) is inplace
    assert_same(inplace, expected)


def test_bool_images_keep_their_dtype():
    image = np.random.default_rng(12).random((15, 15)) < 0.4
    for name in FUNCTIONS:
        assert_same(getattr(zm, name)(image, zm.disk(1)), getattr(skimage_morphology, name)(image, zm.disk(1)), name)


@pytest.mark.parametrize("call, error, message", [
    (lambda: zm.dilation(np.zeros((3, 3, 3), np.uint8)), ValueError, "image must be 2-D"),
    (lambda: zm.dilation(np.zeros((3, 3), np.complex64)), TypeError, r"complex64 .*astype\(np.float32\)"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), out=np.broadcast_to(np.zeros(3, np.uint8), (3, 3))), ValueError,
     "out is not writable"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), np.zeros((3, 3))), ValueError, "All-zero"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), out=np.zeros((3, 3), np.int16)), TypeError, "out has dtype"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), out=np.zeros((3, 4), np.uint8)), ValueError, "out has shape"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), out=[[0] * 3] * 3), TypeError, "out must be a numpy array"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), mode="edge"), ValueError, "mode must be one of"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), zm.square(3), None, "wrap"), TypeError, "positional"),
])
def test_errors_say_what_is_wrong(call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_threads_give_identical_results():
    image = random_image(np.random.default_rng(13), np.uint8, (900, 800))
    for name in FUNCTIONS:
        single = getattr(zm, name)(image, zm.disk(4), threads=1)
        for threads in (0, 3, 15):
            assert_same(getattr(zm, name)(image, zm.disk(4), threads=threads), single, (name, threads))


def test_docstring_examples():
    assert doctest.testmod(zm, extraglobs={"np": np}).failed == 0


# Newer scikit-image defines its ellipse as skimage.draw.ellipse's cells with half-axes one larger.
def skimage_ellipse(width, height):
    footprint = np.zeros((2 * height + 1, 2 * width + 1), np.uint8)
    footprint[skimage.draw.ellipse(height, width, height + 1, width + 1)] = 1
    return footprint


skimage = pytest.importorskip("skimage")
pytest.importorskip("skimage.draw")


@pytest.mark.parametrize("width, height", [(0, 0), (1, 0), (0, 3), (3, 2), (2, 5), (7, 7), (12, 4)])
def test_ellipse_has_the_cells_of_newer_scikit_image(width, height):
    assert_same(zm.ellipse(width, height), skimage_ellipse(width, height))
    assert zm.ellipse(width, height, dtype=bool).dtype == np.bool_


@pytest.mark.parametrize("name, arguments", [("octagon", (m, n)) for m in (0, 1, 2, 5) for n in (1, 2, 3, 6)] +
                         [("octagon", (3, 0))] + [("star", (a,)) for a in (0, 1, 2, 3, 4, 7, 10)])
def test_octagon_and_star_equal_scikit_image(name, arguments):
    for dtype in (np.uint8, bool):
        assert_same(getattr(zm, name)(*arguments, dtype=dtype), getattr(skimage_morphology, name)(*arguments, dtype=dtype))


@pytest.mark.parametrize("mode", ["reflect", "wrap", "constant", "ignore"])
@pytest.mark.parametrize("name", FUNCTIONS)
def test_footprint_sequences_equal_their_composed_footprint(name, mode):
    # Parts with an even extent and an off-centre part: the composed centre is the sum of the parts'.
    rng = np.random.default_rng(FUNCTIONS.index(name))
    image = random_image(rng, np.uint8, (19, 23))
    cases = [(((zm.square(3), 2),), zm.square(5)),
             (((np.ones((3, 1)), 1), (np.ones((1, 5)), 1)), zm.rectangle(3, 5)),
             (((zm.diamond(1), 3),), zm.diamond(3)),
             (((np.ones((2, 1)), 1), (np.ones((1, 2)), 1)), zm.square(2)),
             (((np.array([[1, 1, 0]]), 2), (np.ones((2, 1)), 1)), np.array([[1, 1, 1, 0, 0], [1, 1, 1, 0, 0]]))]
    for sequence, composed in cases:
        assert_same(getattr(zm, name)(image, list(sequence), mode=mode, cval=3),
                    getattr(zm, name)(image, composed, mode=mode, cval=3), sequence)


# numpy's padding that extends an image as each border does, to any width.
PADDING = {"reflect": "symmetric", "mirror": "reflect", "wrap": "wrap", "nearest": "edge"}


def padded_reference(name, image, footprint, mode, cval):
    """name by the footprint, computed on the image padded past the footprint's reach, where no border is
    read, then cropped: each pass pads its own input, as the border applies at each pass."""
    def single(operation, values):
        rows, cols = footprint.shape
        if mode in PADDING:
            padded = np.pad(values, ((rows, rows), (cols, cols)), mode=PADDING[mode])
        else:
            fill = cval if mode == "constant" else np.iinfo(values.dtype).min if operation is ndi.grey_dilation \
                else np.iinfo(values.dtype).max
            padded = np.pad(values, ((rows, rows), (cols, cols)), constant_values=fill)
        return operation(padded, footprint=footprint, mode="nearest")[rows:-rows, cols:-cols]

    dilate = lambda values: single(ndi.grey_dilation, values)
    erode = lambda values: single(ndi.grey_erosion, values)
    return {"dilation": lambda: dilate(image), "erosion": lambda: erode(image),
            "opening": lambda: dilate(erode(image)), "closing": lambda: erode(dilate(image)),
            "white_tophat": lambda: image - dilate(erode(image)),
            "black_tophat": lambda: erode(dilate(image)) - image}[name]()


@pytest.mark.parametrize("mode", ["reflect", "mirror", "wrap", "nearest", "constant", "ignore"])
def test_footprints_far_larger_than_the_image_are_cut_exactly(mode):
    # Sparse footprints many times the image's extents, odd and even, on images down to one pixel: the cut
    # footprint (clipped or folded per border) gives every pixel what the whole footprint gives.
    rng = np.random.default_rng(11)
    for shape in [(1, 1), (1, 4), (2, 3), (5, 7)]:
        image = random_image(rng, np.uint8, shape)
        for extents in [(41, 9), (6, 38), (50, 51)]:
            footprint = rng.random(extents) < 0.15
            footprint[extents[0] // 2, extents[1] // 2] = False
            footprint[0, -1] = True
            for name in FUNCTIONS:
                assert_same(getattr(zm, name)(image, footprint, mode=mode, cval=7),
                            padded_reference(name, image, footprint, mode, 7), (shape, extents, name))


@pytest.mark.parametrize("dtype", [np.uint8, np.int8, np.int16, np.float32])
def test_ignore_mode_lets_no_outside_position_change_a_result(dtype):
    image = random_image(np.random.default_rng(4), dtype, (9, 12))
    footprint = np.array([[1, 0, 0, 1], [0, 1, 1, 0], [1, 1, 0, 0]], bool)
    low, high = (-np.inf, np.inf) if np.dtype(dtype).kind == "f" else (np.iinfo(dtype).min, np.iinfo(dtype).max)
    assert_same(zm.dilation(image, footprint, mode="ignore"),
                ndi.grey_dilation(image, footprint=footprint, mode="constant", cval=low))
    assert_same(zm.erosion(image, footprint, mode="ignore"),
                ndi.grey_erosion(image, footprint=footprint, mode="constant", cval=high))


@pytest.mark.parametrize("name", FUNCTIONS)
def test_int8_is_exact_at_its_extremes(name):
    # Results at both ends of the range; differences wrap as int8 (mode constant reads cval at the ends too).
    image = np.array([[-128, 127, -128, 0], [127, -1, 1, -128], [5, -128, 127, 127]], np.int8)
    for mode in ("reflect", "constant"):
        for cval in (-128, -5.5, 3.7, 127):
            assert_same(getattr(zm, name)(image, zm.square(2), mode=mode, cval=cval),
                        SCIPY[name](image, footprint=zm.square(2), mode=mode, cval=cval), (mode, cval))
