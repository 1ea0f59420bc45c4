# SPDX-License-Identifier: BSD-3-Clause
"""The dtypes of the installed package beyond the platform's four: every numpy integer and float type that
scipy.ndimage serves gives scipy's result, uint32 and uint64 at the ends of their range and under every mode and
constant, uint64 exactly above 2^53 (where scipy's double loses it), float16 with the results of float16
arithmetic (scipy refuses float16: its float32 results cast back, differences taken in float16), in 2-D and
through the arrays of rank 3, scikit-image's names on the unsigned types, and a clear TypeError for the dtypes
left."""
import numpy as np
import pytest
import scipy.ndimage as ndi
import skimage.morphology as skm

import zrmorphop
import zrmorphop.ndimage as zn
from zrmorphop import _arrays

GREY = ["grey_dilation", "grey_erosion", "grey_opening", "grey_closing", "white_tophat", "black_tophat",
        "morphological_gradient"]
MODES = ["reflect", "constant", "nearest", "mirror", "wrap"]
# The composites that subtract, and the two operations they subtract, as (minuend, subtrahend) on (input,
# opening, closing, dilation, erosion).
DIFFERENCES = {"white_tophat": lambda f, o, c, d, e: f - o, "black_tophat": lambda f, o, c, d, e: c - f,
               "morphological_gradient": lambda f, o, c, d, e: d - e}


def ends_of(dtype, rng, shape):
    """Values of an unsigned dtype at both ends of what scipy computes exactly (below 2^53 for uint64, which scipy
    passes through double), and random ones between."""
    top = min(int(np.iinfo(dtype).max), 2**53)
    values = rng.integers(0, top, shape, dtype=np.uint64, endpoint=True)
    picks = rng.random(shape)
    values[picks < 0.15] = 0
    values[(picks >= 0.15) & (picks < 0.3)] = top
    values[(picks >= 0.3) & (picks < 0.4)] = top - 1
    return values.astype(dtype)


def same(got, want):
    assert got.dtype == want.dtype and got.shape == want.shape
    np.testing.assert_array_equal(got.view(np.uint8), want.view(np.uint8))


@pytest.mark.parametrize("dtype", np.sctypes["int"] + np.sctypes["uint"] + [np.float32, np.float64])
def test_every_type_scipy_serves_gives_its_result(dtype):
    rng = np.random.default_rng(np.dtype(dtype).num)
    image = rng.integers(0, 100, (9, 12)).astype(dtype)
    for name in GREY:
        same(getattr(zn, name)(image, size=(3, 2), mode="mirror"), getattr(ndi, name)(image, size=(3, 2),
                                                                                         mode="mirror"))


@pytest.mark.parametrize("dtype", [np.uint32, np.uint64])
@pytest.mark.parametrize("mode", MODES)
def test_wide_unsigned_equal_scipy_at_the_ends_of_their_range(dtype, mode):
    rng = np.random.default_rng([np.dtype(dtype).itemsize, MODES.index(mode)])
    image = ends_of(dtype, rng, (11, 14))
    footprint = rng.random((3, 4)) < 0.6
    footprint[1, 2] = True
    top = min(int(np.iinfo(dtype).max), 2**53)
    for cval in (0.0, 7.0, float(top)):
        for name in GREY:
            for kwargs in ({"size": (2, 5)}, {"footprint": footprint}):
                want = getattr(ndi, name)(image, mode=mode, cval=cval, **kwargs)
                same(getattr(zn, name)(image, mode=mode, cval=cval, **kwargs), want)


def test_uint64_is_exact_above_two_to_the_53():
    # scipy's maximum passes through double, where 2^64 - 1 and 2^64 - 2 are one value; the library's is exact.
    rng = np.random.default_rng(64)
    image = (np.uint64(2**64 - 1) - rng.integers(0, 4, (7, 9), dtype=np.uint64)).astype(np.uint64)
    image[2, 3] = 2**63
    image[4, 5] = 2**63 - 1
    padded = np.pad(image, ((1, 1), (2, 2)), mode="edge")
    windows = np.lib.stride_tricks.sliding_window_view(padded, (3, 5))
    same(zn.grey_dilation(image, size=(3, 5), mode="nearest"), windows.max(axis=(2, 3)))
    same(zn.grey_erosion(image, size=(3, 5), mode="nearest"), windows.min(axis=(2, 3)))
    # The white top-hat of the highest value next to lower ones is exact too: f - opening in uint64.
    opening = zn.grey_opening(image, size=(3, 5), mode="nearest")
    same(zn.white_tophat(image, size=(3, 5), mode="nearest"), image - opening)


def float16_values(rng, shape):
    """float16 values with the largest finite magnitudes (whose differences overflow to infinity), the infinities,
    subnormals and ordinary values; no NaN and no -0, whose place scipy leaves to the order of its reads."""
    values = (rng.standard_normal(shape) * 300).astype(np.float16)
    specials = np.array([65504, -65504, np.inf, -np.inf, 6e-8, -6e-8, 1e-5, 0.5, 2049], np.float16)
    picks = rng.random(shape) < 0.3
    values[picks] = rng.choice(specials, int(picks.sum()))
    values[values == 0] = 0  # never -0
    return values


def float16_oracle(name, image, **kwargs):
    """name's float16 result: scipy's maximum and minimum on the float32 values cast back (exact: they are float16
    values), and the composites' differences taken in float16 arithmetic."""
    single = image.astype(np.float32)

    def half(function):
        return getattr(ndi, function)(single, **kwargs).astype(np.float16)
    if name not in DIFFERENCES:
        return half(name)
    with np.errstate(over="ignore", invalid="ignore"):
        return DIFFERENCES[name](image, half("grey_opening"), half("grey_closing"), half("grey_dilation"),
                                 half("grey_erosion"))


@pytest.mark.parametrize("mode", MODES)
def test_float16_gives_float16_arithmetic(mode):
    rng = np.random.default_rng(16 + MODES.index(mode))
    image = float16_values(rng, (10, 13))
    # The constant rounds once to float16, as a cast to the input's type does: 1 + 2^-11 + 2^-30 to 1 + 2^-10,
    # where a rounding to float32 first would give the tie 1 + 2^-11 and then 1. 1e6 is beyond float16's range and
    # reads as +inf.
    for cval in (1 + 2**-11 + 2**-30, -2.0, 1e6):
        for name in GREY:
            kwargs = {"size": (3, 2), "mode": mode, "cval": float(np.float16(cval)) if cval < 1e5 else np.inf}
            want = float16_oracle(name, image, **kwargs)
            kwargs["cval"] = cval
            same(getattr(zn, name)(image, **kwargs), want)


def test_float16_into_outputs_and_byte_orders():
    rng = np.random.default_rng(1616)
    image = float16_values(rng, (8, 9))
    want = float16_oracle("white_tophat", image, size=3)
    out = np.full((8, 9), 7, np.float16)
    assert zn.white_tophat(image, size=3, output=out) is out
    same(out, want)
    swapped = image.astype(">f2")
    got = zn.white_tophat(swapped, size=3)
    same(got.astype(np.float16), want)
    strided = np.zeros((8, 18), np.float16)[:, ::2]
    strided[...] = image
    same(zn.white_tophat(strided, size=3), want)


@pytest.mark.parametrize("dtype", [np.uint32, np.uint64, np.float16])
def test_arrays_of_rank_3(dtype):
    rng = np.random.default_rng(np.dtype(dtype).num)
    shape = (4, 6, 7)
    image = float16_values(rng, shape) if dtype == np.float16 else ends_of(dtype, rng, shape)
    cells = rng.random((3, 2, 3)) < 0.6
    cells[1, 1, 1] = True
    # Cells with one mode; a box with a mode per axis (scipy takes a sequence of modes with size= alone).
    for footprint, modes in ((cells, "mirror"), ((2, 3, 4), ["wrap", "constant", "nearest"])):
        extents = footprint if isinstance(footprint, tuple) else footprint.shape
        shape_argument = {"size": footprint} if isinstance(footprint, tuple) else {"footprint": footprint}
        # scipy's origin for the library's default anchor (extent - 1) // 2 on each axis.
        kwargs = dict(shape_argument, mode=modes, cval=3.0, origin=[(n - 1) // 2 - n // 2 for n in extents])
        for operation, name in (("dilate", "grey_dilation"), ("erode", "grey_erosion"), ("tophat", "white_tophat")):
            got = _arrays.run(operation, image, footprint, None, modes, 3.0, None, 1)
            want = float16_oracle(name, image, **kwargs) if dtype == np.float16 else getattr(ndi, name)(image, **kwargs)
            same(got, want)


@pytest.mark.parametrize("dtype", [np.uint32, np.uint64])
def test_scikit_image_names_on_wide_unsigned(dtype):
    rng = np.random.default_rng(2 * np.dtype(dtype).itemsize)
    image = ends_of(dtype, rng, (12, 15))
    for name in ("dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat"):
        same(getattr(zrmorphop.morphology, name)(image, skm.disk(2)), getattr(skm, name)(image, skm.disk(2)))


@pytest.mark.parametrize("dtype", [np.float128, np.complex64, np.object_])
def test_the_dtypes_left_are_refused_with_a_way_out(dtype):
    with pytest.raises(TypeError, match=r"float16, float32, float64 and bool.*astype\(np\.float64\)"):
        zn.grey_dilation(np.zeros((3, 3), dtype), size=3)
