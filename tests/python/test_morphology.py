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
    footprints = [None, zm.disk(1), zm.disk(3), zm.diamond(2), zm.square(5), zm.rectangle(3, 7), zm.star(2),
                  zm.ellipse(3, 2), zm.octagon(3, 2), corners]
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
    (lambda: zm.dilation(np.zeros((2,) * 9, np.uint8)), ValueError, "image must be 0-D to 8-D"),
    (lambda: zm.dilation(np.zeros((), np.uint8), np.ones((1, 1))), ValueError, "image's rank 0, got 2-D"),
    (lambda: zm.dilation(np.zeros((3, 3, 3), np.uint8), zm.square(3)), ValueError, "image's rank 3, got 2-D"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), zm.square(3), selem=zm.square(3)), TypeError, "both"),
    (lambda: zm.erosion(np.zeros((3, 3), np.uint8), zm.square(2), None, 1), TypeError, "shift_x and shift_y"),
    (lambda: zm.dilation(np.zeros((3, 3), np.complex64)), TypeError, r"complex64 .*astype\(np.float32\)"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), out=np.broadcast_to(np.zeros(3, np.uint8), (3, 3))), ValueError,
     "out is not writable"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), np.zeros((3, 3))), ValueError, "All-zero"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), out=np.zeros((3, 4), np.uint8)), ValueError, "out has shape"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), out=[[0] * 3] * 3), TypeError, "out must be a numpy array"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), mode="edge"), ValueError, "mode must be one of"),
    (lambda: zm.dilation(np.zeros((3, 3), np.uint8), zm.square(3), None, None, None, "wrap"), TypeError,
     "positional"),
    (lambda: zm.opening(np.zeros((3, 3), np.uint8), zm.square(3), None, "wrap"), TypeError, "positional"),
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


# Volumes and other ranks: scikit-image 0.19 calls scipy with mode reflect on every rank it allows.
ND_FOOTPRINTS = {1: [None, np.ones(3), np.ones(5)],
                 3: [None, zm.ball(1), zm.ball(2), zm.cube(3), zm.octahedron(2), zm.ellipsoid((1, 2, 0))],
                 4: [None, zm.footprint_rectangle((3, 1, 3, 3))]}
ND_SHAPES = {1: [(1,), (2,), (17,)], 3: [(1, 1, 1), (2, 5, 3), (9, 8, 11)], 4: [(3, 4, 2, 5)]}


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.float32, np.int64, bool])
@pytest.mark.parametrize("name", FUNCTIONS)
def test_other_ranks_equal_scikit_image(name, dtype):
    rng = np.random.default_rng([FUNCTIONS.index(name), 7])
    for rank, footprints in ND_FOOTPRINTS.items():
        for shape in ND_SHAPES[rank]:
            image = random_image(rng, np.uint8, shape).astype(dtype)
            for footprint in footprints:
                theirs = getattr(skimage_morphology, name)(image, footprint)
                for mode in ("reflect", "ignore"):
                    assert_same(getattr(zm, name)(image, footprint, mode=mode), theirs, (shape, footprint, mode))


BINARY = ["binary_dilation", "binary_erosion", "binary_opening", "binary_closing"]


@pytest.mark.parametrize("name", BINARY)
def test_binary_operations_equal_scikit_image(name):
    # scikit-image's binary operations are scipy's (erosion reads on outside, dilation off): equal for every
    # footprint, asymmetric and even ones included, and for images of any dtype taken as nonzero.
    rng = np.random.default_rng(BINARY.index(name))
    cases = [((1, 9), [None, np.array([[1, 1, 0]]), np.array([[1, 1]])]),
             ((19, 23), [None, zm.disk(2), rng.random((3, 4)) < 0.5, np.array([[0, 1], [1, 1]]), zm.square(4)]),
             ((7, 9, 6), [None, zm.ball(2), rng.random((2, 3, 3)) < 0.5, zm.cube(2)])]
    for shape, footprints in cases:
        image = rng.random(shape) < 0.6
        for footprint in footprints:
            if footprint is not None:
                footprint = footprint.copy()
                footprint.flat[0] = True
            theirs = getattr(skimage_morphology, name)(image, footprint)
            assert_same(getattr(zm, name)(image, footprint), theirs, (shape, footprint))
            for dtype in (np.uint16, np.uint32, np.float64):
                valued = image * rng.integers(1, 9, shape).astype(dtype)
                assert_same(getattr(zm, name)(valued, footprint), theirs, (shape, dtype))


@pytest.mark.parametrize("name", FUNCTIONS + BINARY)
def test_out_of_another_dtype_receives_the_cast_result(name):
    # scikit-image writes into out of any dtype; here the result, in the image's dtype, is cast into it.
    rng = np.random.default_rng(5)
    for image in (random_image(rng, np.uint8, (11, 13)), random_image(rng, np.uint8, (5, 6, 7)) > 128):
        footprint = np.ones((3,) * image.ndim, np.uint8)
        for dtype in (np.float64, np.int16, np.uint8, bool):
            theirs = getattr(skimage_morphology, name)(image, footprint, out=np.zeros(image.shape, dtype))
            if dtype is bool and image.dtype != bool and not name.startswith("binary"):
                # scipy writes the integer's bytes into the bool array (bytes other than 0 and 1); here the
                # values are cast, nonzero being True.
                theirs = theirs.view(np.uint8) != 0
                if name == "black_tophat":
                    # scikit-image takes the exclusive or of the bool closing and the image there.
                    theirs = skimage_morphology.closing(image, footprint) - image != 0
            out = np.full(image.shape, 3, dtype)
            assert getattr(zm, name)(image, footprint, out=out, mode="reflect") is out
            assert_same(out, theirs, (image.dtype, dtype))


@pytest.mark.parametrize("name", FUNCTIONS + BINARY)
def test_selem_is_the_deprecated_footprint(name):
    image = random_image(np.random.default_rng(2), np.uint8, (6, 7))
    with pytest.warns(FutureWarning, match=f"`selem` is a deprecated argument name for `{name}`"):
        ours = getattr(zm, name)(image, selem=zm.square(3))
    assert_same(ours, getattr(zm, name)(image, zm.square(3)))


EVEN = [np.ones((2, 2), bool), np.array([[1, 0], [1, 1], [0, 1], [1, 1]], bool), np.array([[1, 1, 0, 1]], bool),
        np.array([[1], [0], [1], [1]], bool)]


def test_shifts_give_scikit_image_erosion_by_even_footprints():
    # scikit-image 0.19 pads an even axis with zeros at the start (shift False) or the end (shift True); None, the
    # default, keeps the centre at extent // 2, as scipy does, which is padding at the end.
    image = random_image(np.random.default_rng(8), np.int16, (12, 15))
    for footprint in EVEN:
        for shift_x in (False, True):
            for shift_y in (False, True):
                theirs = skimage_morphology.erosion(image, footprint, shift_x=shift_x, shift_y=shift_y)
                assert_same(zm.erosion(image, footprint, None, shift_x, shift_y, mode="reflect"), theirs)
        assert_same(zm.erosion(image, footprint, mode="reflect"),
                    skimage_morphology.erosion(image, footprint, shift_x=True, shift_y=True))
        assert_same(zm.erosion(image, zm.pad_footprint(footprint, pad_end=False), mode="reflect"),
                    skimage_morphology.erosion(image, footprint))


def test_scikit_image_dilation_is_ours_by_the_mirrored_footprint():
    image = random_image(np.random.default_rng(9), np.uint8, (13, 11))
    for footprint in [np.array([[0, 1, 1]]), np.array([[1, 0, 0], [0, 1, 0], [1, 1, 0]])] + EVEN[1:]:
        padded = zm.pad_footprint(footprint, pad_end=False)
        assert_same(zm.dilation(image, zm.mirror_footprint(padded), mode="reflect"),
                    skimage_morphology.dilation(image, footprint), footprint)


def test_mirror_and_pad_footprints():
    footprint = np.arange(24).reshape(2, 3, 4) % 3 == 0
    mirrored = zm.mirror_footprint(footprint)
    assert np.array_equal(mirrored, footprint[::-1, ::-1, ::-1])
    end, start = zm.pad_footprint(footprint), zm.pad_footprint(footprint, pad_end=False)
    assert end.shape == start.shape == (3, 3, 5)
    assert np.array_equal(end[:2, :, :4], footprint) and not end[2].any() and not end[:, :, 4].any()
    assert np.array_equal(start[1:, :, 1:], footprint) and not start[0].any() and not start[:, :, 0].any()
    assert zm.pad_footprint(zm.disk(2)) is not None and np.array_equal(zm.pad_footprint(zm.disk(2)), zm.disk(2))
    sequence = ((np.ones((2, 1)), 1), (np.array([[1, 1, 0]]), 2))
    assert [part.shape for part, _ in zm.pad_footprint(sequence)] == [(3, 1), (1, 3)]
    assert np.array_equal(zm.mirror_footprint(sequence)[1][0], [[0, 1, 1]]) and zm.mirror_footprint(sequence)[1][1] == 2


@pytest.mark.parametrize("dtype", [np.uint8, np.int8, np.int64, np.float32, bool])
def test_max_and_min_modes_read_the_dtype_extremes(dtype):
    image = random_image(np.random.default_rng(3), np.int8, (9, 8, 3)).astype(dtype)
    low, high = (np.finfo(dtype).min, np.finfo(dtype).max) if np.dtype(dtype).kind == "f" else \
        (False, True) if dtype is bool else (np.iinfo(dtype).min, np.iinfo(dtype).max)
    footprint = np.array([[[0, 1, 1]], [[1, 1, 0]]], bool)
    for name in FUNCTIONS:
        for mode, value in (("max", high), ("min", low)):
            assert_same(getattr(zm, name)(image, footprint, mode=mode),
                        getattr(zm, name)(image, footprint, mode="constant", cval=value), (name, mode))
    assert not np.array_equal(zm.erosion(image, zm.cube(3), mode="min"), zm.erosion(image, zm.cube(3), mode="max"))


def test_stored_results_of_scikit_image():
    # scikit-image's own stored results of its six functions by square, diamond, disk and star of sizes 1 to 3 on
    # a small uint8 image (made with its default border, reflect); every entry but the even square(2).
    testing = pytest.importorskip("skimage._shared.testing")
    data, transform, color, util = (pytest.importorskip(f"skimage.{name}") for name in ("data", "transform",
                                                                                      "color", "util"))
    stored = np.load(testing.fetch("data/gray_morph_output.npz"))
    image = util.img_as_ubyte(transform.downscale_local_mean(color.rgb2gray(data.coffee()), (20, 20)))
    checked = 0
    for key in stored.files:
        builder, size, name = key.split("_", 2)
        if (builder, size) != ("square", "2"):
            assert_same(getattr(zm, name)(image, getattr(zm, builder)(int(size))), stored[key], key)
            checked += 1
    assert checked == len(stored.files) - 6


@pytest.mark.parametrize("name, arguments", [("ball", (r,)) for r in (0, 1, 2, 3, 6)] +
                         [("octahedron", (r,)) for r in (0, 1, 2, 5)] + [("cube", (w,)) for w in (1, 2, 5)])
def test_volume_builders_equal_scikit_image(name, arguments):
    for dtype in (np.uint8, bool):
        assert_same(getattr(zm, name)(*arguments, dtype=dtype),
                    getattr(skimage_morphology, name)(*arguments, dtype=dtype))


@pytest.mark.parametrize("radii", [(0,), (3,), (2, 2), (1, 4), (0, 3), (3, 3, 3), (1, 2, 3), (4, 0, 2), (1, 1, 2, 1)])
def test_ellipsoid_holds_the_cells_within_its_radii(radii):
    cells = zm.ellipsoid(radii, dtype=bool)
    assert cells.shape == tuple(2 * r + 1 for r in radii)
    offsets = np.indices(cells.shape) - np.array(radii).reshape((-1,) + (1,) * len(radii))
    inside = sum((o / r) ** 2 if r else np.where(o == 0, 0.0, np.inf) for o, r in zip(offsets, radii)) <= 1 + 1e-12
    assert np.array_equal(cells, inside)
    if len(set(radii)) == 1 and len(radii) in (2, 3):
        assert_same(zm.ellipsoid(radii), (zm.disk if len(radii) == 2 else zm.ball)(radii[0]))


def composed(sequence, rank):
    """What a sequence composes to, by dilating one pixel in ignore mode part by part: independent of the
    composition the package does."""
    reach = sum((max(part.shape) // 2 + 1) * repeats for part, repeats in sequence)
    image = np.zeros((2 * reach + 1,) * rank, np.uint8)
    image[(reach,) * rank] = 1
    for part, repeats in sequence:
        for _ in range(repeats):
            image = zm.dilation(image, zm.mirror_footprint(np.asarray(part)))
    return image.astype(bool), reach


DECOMPOSED = [("disk", (r,), d) for r in (1, 2, 4, 7, 12) for d in ("sequence", "crosses")] + \
             [("ball", (r,), "sequence") for r in (1, 3, 5)] + [("diamond", (r,), "sequence") for r in (0, 1, 4)] + \
             [("octahedron", (r,), "sequence") for r in (0, 3)] + [("octagon", (m, n), "sequence") for m, n in
                                                                   ((0, 1), (1, 1), (2, 1), (3, 2), (4, 3))] + \
             [("square", (w,), d) for w in (1, 2, 5, 8) for d in ("sequence", "separable")] + \
             [("rectangle", s, d) for s in ((1, 4), (6, 3), (7, 2)) for d in ("sequence", "separable")] + \
             [("cube", (w,), d) for w in (3, 4) for d in ("sequence", "separable")] + \
             [("footprint_rectangle", ((2, 5, 3),), d) for d in ("sequence", "separable")]


@pytest.mark.parametrize("name, arguments, decomposition", DECOMPOSED)
def test_decompositions_compose_exactly(name, arguments, decomposition):
    # The parts' Minkowski sum, centred on the parts' summed centres, is the footprint cell for cell: checked by
    # dilating a pixel by each part in turn (with the parts' own centres), and by a result of the sequence.
    builder = getattr(zm, name)
    footprint = builder(*arguments)
    sequence = builder(*arguments, decomposition=decomposition)
    assert all(part.dtype == np.uint8 and repeats >= 1 for part, repeats in sequence)
    spread, reach = composed(sequence, footprint.ndim)
    centre = np.array(footprint.shape) // 2
    window = tuple(slice(reach - c, reach - c + n) for c, n in zip(centre, footprint.shape))
    assert np.array_equal(spread[window], footprint.astype(bool)) and spread.sum() == footprint.sum()
    image = random_image(np.random.default_rng(1), np.uint8, (9,) * footprint.ndim)
    assert_same(zm.erosion(image, sequence, mode="reflect"), zm.erosion(image, footprint, mode="reflect"))


@pytest.mark.parametrize("call, message", [
    (lambda: zm.disk(3, decomposition="separable"), "decomposition must be None or one of 'sequence', 'crosses'"),
    (lambda: zm.ball(2, decomposition="crosses"), "decomposition must be None or one of 'sequence'"),
    (lambda: zm.footprint_rectangle((3, 0)), "extents must be positive"),
    (lambda: zm.ellipsoid((2, -1)), "non-negative"),
    (lambda: zm.dilation(np.zeros((4, 4, 4), np.uint8), [(zm.square(3), 1)]), "rank 2, the image rank 3"),
])
def test_builder_errors(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize("name", FUNCTIONS + BINARY)
def test_volume_out_of_any_layout_and_in_place(name):
    rng = np.random.default_rng(12)
    image = random_image(rng, np.uint16, (6, 7, 9))
    if name.startswith("binary"):
        image = image > 30000
    expected = getattr(skimage_morphology, name)(image, zm.ball(1))
    targets = {"fortran": np.zeros(image.shape, image.dtype, order="F"),
               "every other column": np.zeros((6, 7, 18), image.dtype)[:, :, ::2],
               "negative steps": np.zeros(image.shape, image.dtype)[::-1, :, ::-1],
               "region": np.zeros((9, 9, 12), image.dtype)[2:8, 1:8, 3:12]}
    for layout, target in targets.items():
        assert getattr(zm, name)(image, zm.ball(1), out=target) is target, layout
        assert_same(np.ascontiguousarray(target), expected, layout)
    inplace = image.copy()
    assert getattr(zm, name)(inplace, zm.ball(1), out=inplace) is inplace
    assert_same(inplace, expected)
    assert_same(getattr(zm, name)(np.asfortranarray(image)[:, ::-1][:, ::-1], zm.ball(1)), expected)


@pytest.mark.parametrize("shape", [(12,), (4, 9), (3, 4, 5)])
def test_int64_beyond_double_precision_is_exact(shape):
    # scipy, and so scikit-image, rounds int64 through double; the maximum and minimum here are exact. The
    # footprint is a line along the last axis: each result is a maximum or minimum of three neighbours.
    rng = np.random.default_rng(len(shape))
    image = (2**62 + rng.integers(0, 64, shape)).astype(np.int64) * rng.choice([-1, 1], shape)
    footprint = np.ones((1,) * (len(shape) - 1) + (3,), bool)
    padded = np.pad(image, [(0, 0)] * (len(shape) - 1) + [(1, 1)], mode="edge")
    neighbours = np.stack([padded[..., k:k + shape[-1]] for k in range(3)])
    assert_same(zm.dilation(image, footprint), neighbours.max(axis=0))
    assert_same(zm.erosion(image, footprint), neighbours.min(axis=0))


@pytest.mark.parametrize("name", FUNCTIONS + BINARY)
def test_single_values_as_scikit_image(name):
    for value in (np.array(7, np.uint8), np.array(-2.5), np.array(True)):
        theirs = getattr(skimage_morphology, name)(value)
        assert_same(getattr(zm, name)(value), theirs, value)
        assert_same(getattr(zm, name)(value, np.array(1), mode="constant", cval=9), theirs, value)
        out = np.zeros((), theirs.dtype)
        assert getattr(zm, name)(value, out=out) is out and out == theirs
