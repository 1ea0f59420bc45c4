# SPDX-License-Identifier: BSD-3-Clause
"""Reconstruction and what is built on it against scikit-image and scipy.ndimage: random and structured
images of every dtype in 1-D, 2-D and 3-D, footprints, connectivities and border rules, the exact results
scikit-image's float64 loses, and the errors."""
import warnings

import numpy as np
import pytest
import scipy.ndimage as ndi

from zrmorphop import morphology as zm
from zrmorphop import ndimage as zn

sm = pytest.importorskip("skimage.morphology")

DTYPES = [np.uint8, np.int8, np.int16, np.uint16, np.int32, np.int64, np.float32, np.float64]
SHAPES = [(1,), (17,), (1, 1), (9, 13), (2, 40), (5, 6, 7), (1, 3, 4)]


def levels(rng, shape, dtype, count=6):
    """Values from a few levels, so that plateaus and ties are common."""
    return (rng.integers(0, count, shape) * 3 - (6 if np.dtype(dtype).kind in "if" else 0)).astype(dtype)


def footprints(rank, rng):
    yield None
    yield ndi.generate_binary_structure(rank, 1)
    yield rng.integers(0, 2, (3,) * rank).astype(bool)  # not symmetric
    yield np.ones((5,) + (1,) * (rank - 1), bool)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("shape", SHAPES)
def test_reconstruction_equals_scikit_image(dtype, shape):
    rng = np.random.default_rng(hash((np.dtype(dtype).name, shape)) % 2**32)
    mask = levels(rng, shape, dtype)
    for footprint in footprints(len(shape), rng):
        for method, pick in (("dilation", np.minimum), ("erosion", np.maximum)):
            seed = pick(mask, levels(rng, shape, dtype))
            ours = zm.reconstruction(seed, mask, method, footprint)
            assert ours.dtype == np.dtype(dtype) and ours.shape == shape
            np.testing.assert_array_equal(ours.astype(np.float64), sm.reconstruction(seed, mask, method, footprint),
                                          err_msg=f"{method} {footprint}")


@pytest.mark.parametrize("case", ["one value", "seed equals mask", "one peak", "staircase", "spiral"])
def test_structured_images(case):
    n = 32
    mask = np.zeros((n, n), np.uint16)
    seed = np.zeros_like(mask)
    if case == "one value":
        mask[:] = 9
    elif case == "seed equals mask":
        mask = np.random.default_rng(3).integers(0, 50, (n, n)).astype(np.uint16)
        seed = mask.copy()
    elif case == "one peak":
        mask[:] = 100
        seed[n // 2, n // 2] = 100
    elif case == "staircase":
        mask = (np.add.outer(np.arange(n), np.arange(n)) * 7).astype(np.uint16)
        seed[-1, -1] = mask[-1, -1]
    else:
        for ring in range(0, n // 2, 2):
            mask[ring, ring:n - ring] = mask[n - 1 - ring, ring:n - ring] = 200
            mask[ring:n - ring, ring] = mask[ring:n - ring, n - 1 - ring] = 200
        seed[0, 0] = 200
    for footprint in (None, ndi.generate_binary_structure(2, 1)):
        np.testing.assert_array_equal(zm.reconstruction(seed, mask, footprint=footprint),
                                      sm.reconstruction(seed, mask, footprint=footprint))


def test_offsets_move_the_footprint():
    # scikit-image 0.19 takes an offset for 1-D footprints only (it compares offset.ndim with the rank).
    seed = np.array([0, 3, 6, 2, 1, 1, 1, 4, 2, 0])
    mask = np.array([0, 8, 6, 8, 8, 8, 8, 4, 4, 0])
    for footprint, offset in ((np.ones(3), [0]), (np.ones(3), [2]), (np.array([1, 0, 1, 1]), [1])):
        np.testing.assert_array_equal(zm.reconstruction(seed, mask, footprint=footprint, offset=np.array(offset)),
                                      sm.reconstruction(seed, mask, footprint=footprint, offset=np.array(offset)))
    # Any rank here: an offset at a corner of a 3 x 3 footprint spreads values one way only.
    image = np.zeros((4, 4), np.uint8)
    image[1, 1] = 5
    down_right = zm.reconstruction(image, np.full((4, 4), 5, np.uint8), footprint=np.ones((2, 2)), offset=[0, 0])
    assert down_right.tolist() == [[0, 0, 0, 0], [0, 5, 5, 5], [0, 5, 5, 5], [0, 5, 5, 5]]


def test_large_integers_stay_exact():
    # float64 rounds these: scikit-image 0.19 returns 2^60 + 2 as 2^60 + 0 (its fault), we keep the value.
    base = 2**60
    mask = np.array([[base + 2, base + 1, base + 3]], np.int64)
    seed = np.array([[base + 2, 0, 0]], np.int64)
    assert zm.reconstruction(seed, mask).tolist() == [[base + 2, base + 1, base + 1]]


@pytest.mark.parametrize("arguments, message", [
    (dict(seed=np.ones(3), mask=np.zeros(3)), "less than that of the mask"),
    (dict(seed=np.zeros(3), mask=np.ones(3), method="erosion"), "greater than that of the mask"),
    (dict(seed=np.zeros(3), mask=np.ones(3), method="opening"), "can be one of"),
    (dict(seed=np.zeros(3), mask=np.ones(3), footprint=np.ones(2)), "must all be odd"),
    (dict(seed=np.zeros(3), mask=np.ones(3), footprint=np.ones(3), offset=np.array([3])), "inside footprint"),
    (dict(seed=np.zeros(3), mask=np.ones(4)), "shape"),
])
def test_reconstruction_refusals(arguments, message):
    with pytest.raises(ValueError, match=message):
        zm.reconstruction(**arguments)


@pytest.mark.parametrize("dtype", DTYPES)
def test_h_maxima_and_h_minima_equal_scikit_image(dtype):
    rng = np.random.default_rng(int(np.dtype(dtype).num))
    for shape in ((40,), (24, 31), (6, 7, 8)):
        image = ndi.uniform_filter(rng.integers(0, 60, shape).astype(np.float64), 3).astype(dtype)
        for h in (1, 4, 15, 1000):
            np.testing.assert_array_equal(zm.h_maxima(image, h), sm.h_maxima(image, h), err_msg=f"{shape} {h}")
            np.testing.assert_array_equal(zm.h_minima(image, h), sm.h_minima(image, h), err_msg=f"{shape} {h}")
        if np.dtype(dtype).kind == "f":
            # The float offset of 2 * resolution * |image| decides these ties.
            assert np.array_equal(zm.h_maxima(image, dtype(0.5)), sm.h_maxima(image, dtype(0.5)))


def test_h_transform_rules():
    image = np.array([[0, 3, 0, 5, 5, 0]], np.uint8)
    with pytest.raises(ValueError, match="h = 0 is ambiguous"):
        zm.h_maxima(image, 0)
    assert zm.h_maxima(image, 9).tolist() == [[0] * 6]  # beyond the image's range
    with pytest.warns(UserWarning, match="precision loss"):
        assert np.array_equal(zm.h_maxima(image, 2.5), sm.h_maxima(image, 2.5))


@pytest.mark.parametrize("dtype", DTYPES + [np.bool_])
@pytest.mark.parametrize("shape", [(9,), (2, 5), (12, 15), (4, 5, 6)])
def test_local_extrema_equal_scikit_image(dtype, shape):
    rng = np.random.default_rng(len(shape) * 7 + np.dtype(dtype).num)
    image = levels(rng, shape, dtype, 4) if dtype != np.bool_ else rng.random(shape) < 0.3
    for connectivity in (None, 1):
        for allow_borders in (True, False):
            for ours, theirs in ((zm.local_maxima, sm.local_maxima), (zm.local_minima, sm.local_minima)):
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")  # dimensions below 3 without borders: both warn
                    got = ours(image, connectivity=connectivity, allow_borders=allow_borders)
                    want = theirs(image, connectivity=connectivity, allow_borders=allow_borders)
                assert got.dtype == bool
                np.testing.assert_array_equal(got, want, err_msg=f"{ours.__name__} {connectivity} {allow_borders}")
    indices = zm.local_maxima(image, indices=True)
    assert all(np.array_equal(a, b) for a, b in zip(indices, sm.local_maxima(image, indices=True)))


def test_local_extrema_plateaus_and_constants():
    image = np.array([[0, 3, 0, 0], [0, 3, 0, 0], [0, 0, 0, 7]], np.uint8)
    assert zm.local_maxima(image).astype(int).tolist() == [[0, 1, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1]]
    assert not zm.local_maxima(image, allow_borders=False).any()  # both touch the border
    assert not zm.local_maxima(np.full((4, 4), 5, np.uint8)).any()
    with pytest.warns(UserWarning, match="smaller 3"):
        assert not zm.local_maxima(np.ones((2, 8)), allow_borders=False).any()


@pytest.mark.parametrize("rank", [1, 2, 3])
def test_binary_fill_holes_equals_scipy(rank):
    rng = np.random.default_rng(rank)
    shape = {1: (30,), 2: (25, 33), 3: (7, 9, 11)}[rank]
    for density in (0.3, 0.6):
        image = rng.random(shape) < density
        structures = [None, ndi.generate_binary_structure(rank, rank), rng.integers(0, 2, (3,) * rank)]
        for structure in structures:
            for origin in (0, -1):
                ours, theirs = zn.binary_fill_holes(image, structure, origin=origin), ndi.binary_fill_holes(
                    image, structure, origin=origin)
                np.testing.assert_array_equal(ours, theirs, err_msg=f"{structure} {origin}")
        out = np.zeros(shape, np.uint8)
        assert zn.binary_fill_holes(image, output=out) is None
        np.testing.assert_array_equal(out, ndi.binary_fill_holes(image))
        assert zn.binary_fill_holes(image.astype(np.float32), output=np.int16).dtype == np.int16
        for view in (np.asfortranarray(image), image[::-1], image.view(np.uint8) * 3):
            np.testing.assert_array_equal(zn.binary_fill_holes(view), ndi.binary_fill_holes(view))


def _winding(height, width, across):
    """A wall with a one-wide corridor in from the border winding through all of it: runs across the rows
    (across=True) or along them, joined alternately at either end."""
    wall = np.ones((height, width), bool)
    for x in range(1, width - 1, 2):
        wall[1:height - 1, x] = False
        if x + 2 < width - 1:
            wall[1 if (x // 2) % 2 else height - 2, x + 1] = False
    wall[0, 1] = False
    return wall if across else np.ascontiguousarray(wall.T)


def _spiral(size):
    """Concentric square walls, each opened on alternate sides: a single path from the border to the centre,
    around every ring, with a closed pocket at the centre."""
    wall = np.zeros((size, size), bool)
    for k in range(0, size // 2, 2):
        wall[k, k:size - k] = wall[size - 1 - k, k:size - k] = True
        wall[k:size - k, k] = wall[k:size - k, size - 1 - k] = True
        if 0 < k < size // 2 - 4:
            wall[k + 1 if (k // 2) % 2 else size - 2 - k, k] = False
    wall[1, 0] = False
    return wall


@pytest.mark.parametrize("case", ["spiral", "across", "along", "true", "false", "pixel", "row", "column", "volume",
                                  "rank 4", "wide rows"])
def test_binary_fill_holes_structured(case):
    """Long single paths (which a fixed number of sweeps would not reach the end of), the edge images and
    rows across word boundaries, against scipy with its default and full structures."""
    rng = np.random.default_rng(len(case))
    image = {"spiral": lambda: _spiral(90), "across": lambda: _winding(30, 301, True),
             "along": lambda: _winding(30, 301, False), "true": lambda: np.ones((6, 70), bool),
             "false": lambda: np.zeros((6, 70), bool), "pixel": lambda: np.zeros((1, 1), bool),
             "row": lambda: rng.random((1, 150)) < 0.5, "column": lambda: rng.random((150, 1)) < 0.5,
             "volume": lambda: rng.random((12, 13, 70)) < 0.6, "rank 4": lambda: rng.random((4, 5, 6, 7)) < 0.6,
             "wide rows": lambda: rng.random((20, 200)) < 0.65}[case]()
    for structure in (None, ndi.generate_binary_structure(image.ndim, image.ndim)):
        np.testing.assert_array_equal(zn.binary_fill_holes(image, structure), ndi.binary_fill_holes(image, structure))
    if case == "spiral":
        assert zn.binary_fill_holes(image).sum() > image.sum()  # the pocket


@pytest.mark.parametrize("rank", [1, 2, 3])
def test_binary_fill_holes_structures_and_origins(rank):
    """Structures scipy takes beyond 3 per axis: even extents, long rows, cells off at the centre, with every
    origin they allow."""
    rng = np.random.default_rng(10 + rank)
    shape = {1: (150,), 2: (21, 140), 3: (6, 7, 80)}[rank]
    image = rng.random(shape) < 0.55
    for extents in [(2,) * rank, (1,) * (rank - 1) + (5,), (4,) * (rank - 1) + (1,)]:
        structure = rng.random(extents) < 0.7
        structure.flat[structure.size // 2] = False
        for origin in {tuple(0 for _ in extents), tuple(-(d // 2) for d in extents), tuple((d - 1) // 2 for d in extents)}:
            np.testing.assert_array_equal(zn.binary_fill_holes(image, structure, origin=list(origin)),
                                          ndi.binary_fill_holes(image, structure, origin=list(origin)),
                                          err_msg=f"{structure} {origin}")


def test_grey_fill_holes():
    rng = np.random.default_rng(9)
    image = rng.integers(0, 100, (30, 40)).astype(np.int16)
    cross = ndi.generate_binary_structure(2, 1)
    seed = image.copy()
    seed[1:-1, 1:-1] = image.max()
    np.testing.assert_array_equal(zm.fill_holes(image), sm.reconstruction(seed, image, "erosion", cross))
    holes = rng.random((30, 40)) < 0.55
    np.testing.assert_array_equal(zm.fill_holes(holes), ndi.binary_fill_holes(holes))
    # Bool images take the packed filling, others the grey one: equal on a footprint that is not symmetric.
    footprint = np.array([[0, 1, 1], [1, 1, 0], [0, 1, 0]], bool)
    np.testing.assert_array_equal(zm.fill_holes(holes, footprint), zm.fill_holes(holes.view(np.uint8), footprint) != 0)
    assert zm.fill_holes(np.zeros((0, 3), np.uint8)).shape == (0, 3)


def test_selem_is_deprecated():
    seed, mask = np.array([0, 3, 0]), np.array([4, 4, 4])
    with pytest.warns(FutureWarning, match="`selem` is a deprecated argument name for `reconstruction`"):
        assert zm.reconstruction(seed, mask, selem=np.ones(3)).tolist() == [3, 3, 3]


def test_extrema_footprint_refusals_and_float16():
    image = np.array([[0, 2, 0], [0, 0, 0], [1, 0, 0]], np.float16)
    with pytest.raises(ValueError, match="number of dimensions"):
        zm.local_maxima(image, footprint=np.ones((3, 3, 3)))
    with pytest.raises(ValueError, match="dimension size"):
        zm.local_maxima(image, footprint=np.ones((5, 5)))
    # float16 is computed exactly in float32: the results are float32's.
    np.testing.assert_array_equal(zm.local_maxima(image), sm.local_maxima(image.astype(np.float32)))
    assert zm.reconstruction(image * 0, image).dtype == np.float16


def test_any_layout_is_read():
    rng = np.random.default_rng(4)
    mask = levels(rng, (20, 30), np.int32)
    seed = np.minimum(mask, levels(rng, (20, 30), np.int32))
    want = zm.reconstruction(seed, mask)
    swapped = mask.astype(mask.dtype.newbyteorder(">"))
    every_other = np.zeros((20, 60), np.int32)
    every_other[:, ::2] = seed
    np.testing.assert_array_equal(zm.reconstruction(every_other[:, ::2], swapped), want)
    np.testing.assert_array_equal(zm.reconstruction(seed.T, mask.T), want.T)
