# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop.ndimage beyond 2-D and beyond scipy's arguments: ranks 0 to 4 against scipy.ndimage, a mode per axis
against a padding oracle, outputs of another dtype, the NaN policy, and non-flat structures (constant ones,
paraboloids, random ones, both groupings of their cells, sums beyond the type's range)."""
import warnings

import numpy as np
import pytest
import scipy.ndimage as ndi

from zrmorphop import _grey
from zrmorphop import ndimage as zn

from morphology_support import DTYPES, random_image

FUNCTIONS = ["grey_dilation", "grey_erosion", "grey_opening", "grey_closing", "morphological_gradient",
             "white_tophat", "black_tophat", "minimum_filter", "maximum_filter"]
GREY = FUNCTIONS[:7]
MODES = ["reflect", "constant", "nearest", "mirror", "wrap"]
# numpy.pad's name for each of scipy's modes.
PADS = {"reflect": "symmetric", "mirror": "reflect", "nearest": "edge", "wrap": "wrap", "constant": "constant"}


def assert_same(ours, theirs, context=""):
    assert ours.dtype == theirs.dtype and ours.shape == theirs.shape, (context, ours.dtype, theirs.dtype)
    assert ours.tobytes() == theirs.tobytes(), context


def extreme_origins(shape):
    return [0, tuple(-(n // 2) for n in shape), tuple((n - 1) // 2 for n in shape)]


@pytest.mark.parametrize("name", FUNCTIONS)
@pytest.mark.parametrize("rank", [1, 3, 4])
def test_other_ranks_equal_scipy(name, rank):
    rng = np.random.default_rng([FUNCTIONS.index(name), rank])
    image_shapes = {1: [(1,), (9,), (40,)], 3: [(1, 1, 1), (5, 4, 6), (2, 7, 3)], 4: [(3, 4, 2, 5)]}[rank]
    for dtype in (np.uint8, np.int16, np.float32, np.float64):
        for shape in [(1,) * rank, (3,) * rank, tuple(rng.integers(1, 5, rank))]:
            footprint = rng.random(shape) < 0.6
            footprint.flat[rng.integers(footprint.size)] = True
            for image_shape in image_shapes:
                image = random_image(rng, dtype, image_shape)
                mode = MODES[rng.integers(len(MODES))]
                for origin in extreme_origins(shape):
                    arguments = dict(footprint=footprint, mode=mode, cval=3.5, origin=origin)
                    assert_same(getattr(zn, name)(image, **arguments), getattr(ndi, name)(image, **arguments),
                                (dtype, shape, image_shape, mode, origin))
                # Boxes by size, even ones included.
                size = tuple(rng.integers(1, 5, rank))
                assert_same(getattr(zn, name)(image, size=size, mode=mode), getattr(ndi, name)(image, size=size,
                                                                                              mode=mode), size)


def test_zero_rank_inputs_equal_scipy():
    for dtype in (np.uint8, np.float32, np.bool_):
        image = np.array(5 if dtype != np.bool_ else True, dtype)
        for name in FUNCTIONS:
            for arguments in [dict(size=3), dict(footprint=np.array(True)), dict(size=(), origin=())]:
                ours, theirs = getattr(zn, name)(image, **arguments), getattr(ndi, name)(image, **arguments) \
                    if name != "morphological_gradient" or dtype != np.bool_ else image ^ image
                # scipy's gradient gives a numpy scalar; ours a 0-D array of the same value.
                assert_same(ours, np.asarray(theirs), (dtype, name, arguments))
        out = np.array(0, dtype)
        assert zn.grey_erosion(image, size=2, output=out) is out and out == image
        with pytest.raises(ValueError, match=r"output has shape \(1,\), the result has shape \(\)"):
            zn.grey_erosion(image, size=2, output=np.zeros(1, dtype))
    # A 0-D structure adds its value.
    for name in GREY[:4]:
        assert_same(getattr(zn, name)(np.array(5.0), structure=np.array(2.0)),
                    getattr(ndi, name)(np.array(5.0), structure=np.array(2.0)), name)


def padded_oracle(name, image, footprint, modes, cval):
    """scipy's dilation or erosion (origin 0) with a mode per axis: the image padded per axis as each mode reads
    the outside, filtered, the padding cut away."""
    reach = [n for n in footprint.shape]
    padded = image
    for axis, mode in enumerate(modes):
        widths = [(0, 0)] * image.ndim
        widths[axis] = (reach[axis], reach[axis])
        extra = {"constant_values": cval} if mode == "constant" else {}
        padded = np.pad(padded, widths, mode=PADS[mode], **extra)
    result = getattr(ndi, name)(padded, footprint=footprint, mode="constant", cval=cval)
    return result[tuple(slice(n, n + length) for n, length in zip(reach, image.shape))]


def composite_oracle(name, image, footprint, modes, cval):
    """The composites from the single passes of padded_oracle, as scipy composes them."""
    single = lambda op, data: padded_oracle(op, data, footprint, modes, cval)  # noqa: E731
    return {"grey_dilation": lambda: single("grey_dilation", image),
            "grey_erosion": lambda: single("grey_erosion", image),
            "maximum_filter": lambda: single("maximum_filter", image),
            "minimum_filter": lambda: single("minimum_filter", image),
            "grey_opening": lambda: single("grey_dilation", single("grey_erosion", image)),
            "grey_closing": lambda: single("grey_erosion", single("grey_dilation", image)),
            "white_tophat": lambda: image - single("grey_dilation", single("grey_erosion", image)),
            "black_tophat": lambda: single("grey_erosion", single("grey_dilation", image)) - image,
            "morphological_gradient": lambda: single("grey_dilation", image) - single("grey_erosion", image)}[name]()


@pytest.mark.parametrize("name", FUNCTIONS)
def test_a_mode_per_axis_for_every_footprint(name):
    rng = np.random.default_rng(FUNCTIONS.index(name))
    for image_shape, shape in [((9, 8), (3, 4)), ((5, 6, 4), (3, 2, 3)), ((3, 7), (5, 5))]:
        image = random_image(rng, np.int16, image_shape)
        for _ in range(4):
            modes = [MODES[i] for i in rng.integers(len(MODES), size=len(image_shape))]
            footprint = rng.random(shape) < 0.6
            footprint.flat[0] = True
            assert_same(getattr(zn, name)(image, footprint=footprint, mode=modes, cval=7),
                        composite_oracle(name, image, footprint, modes, 7), (image_shape, modes))
            # Where scipy takes a sequence (a size), it agrees.
            assert_same(getattr(zn, name)(image, size=shape, mode=modes, cval=7),
                        getattr(ndi, name)(image, size=shape, mode=modes, cval=7), (image_shape, modes))
    # A 2-D image with one name per axis, the same name on both, is the 2-D call's result.
    image = random_image(rng, np.uint8, (6, 6))
    assert_same(getattr(zn, name)(image, size=3, mode=["wrap", "wrap"]), getattr(zn, name)(image, size=3, mode="wrap"))


def test_sizes_far_beyond_a_volume_equal_scipy():
    # Each axis is cut by its own border: clipped for constant and nearest, folded to one period for the others.
    rng = np.random.default_rng(12)
    image = random_image(rng, np.int16, (3, 4, 2))
    for size in [(20000, 3, 20001), (5, 30000, 2)]:
        for modes in [("wrap", "constant", "nearest"), ("mirror", "reflect", "wrap"), ("nearest",) * 3]:
            for origin in [0, tuple(-(n // 2) for n in size), tuple((n - 1) // 2 for n in size)]:
                for name in ("grey_opening", "maximum_filter", "white_tophat"):
                    arguments = dict(size=size, mode=list(modes), cval=-9, origin=origin)
                    assert_same(getattr(zn, name)(image, **arguments), getattr(ndi, name)(image, **arguments),
                                (size, modes, origin, name))


# (input dtype, output dtype): wider, narrower, signedness, reals to integers and back, bool.
CASTS = [(np.uint8, np.float64), (np.uint8, np.int16), (np.int16, np.uint8), (np.float32, np.float64),
         (np.float64, np.float32), (np.int64, np.float32), (np.float64, np.int16), (np.bool_, np.float64),
         (np.uint16, np.int8), (np.int32, np.bool_)]


@pytest.mark.parametrize("dtype, output", CASTS)
def test_outputs_of_another_dtype_equal_scipys(dtype, output):
    rng = np.random.default_rng(CASTS.index((dtype, output)))
    image = random_image(rng, dtype, (9, 7)) if dtype != np.bool_ else rng.random((9, 7)) < 0.5
    # A cval inside every input type's range (scipy's cast of others is undefined).
    cvals = [1] if dtype == np.bool_ else [41.7, 3]
    narrowing = np.dtype(output).kind in "iub" and not np.can_cast(dtype, output, "safe")
    try:
        np.subtract(np.zeros(1, dtype), np.zeros(1, output), out=np.zeros(1, output))
        refused = False
    except TypeError:
        refused = True
    for name in FUNCTIONS:
        for footprint in (np.array([[1, 0, 1], [0, 1, 1]], bool), np.ones((2, 3), bool)):
            for mode, cval in [("reflect", 0)] + [("constant", cval) for cval in cvals]:
                arguments = dict(footprint=footprint, mode=mode, cval=cval)
                if name in ("white_tophat", "black_tophat", "morphological_gradient") and refused:
                    # numpy will not subtract into a type of another kind or a narrower one (same_kind), nor will
                    # scipy.
                    for module in (zn, ndi):
                        with pytest.raises(TypeError):
                            getattr(module, name)(image, output=np.zeros(image.shape, output), **arguments)
                    continue
                if dtype == np.bool_ and name == "morphological_gradient":
                    continue  # scipy subtracts bools, which numpy refuses
                if output == np.bool_ or (narrowing and footprint.all()):
                    # scipy stores the value's low byte as a bool, and filters a box axis by axis, casting to a
                    # narrower type after each (C leaves a cast out of range undefined); ours is numpy's cast of
                    # the result in the input's type.
                    theirs = getattr(ndi, name)(image, **arguments).astype(output)
                else:
                    theirs = getattr(ndi, name)(image, output=np.zeros(image.shape, output), **arguments)
                ours = getattr(zn, name)(image, output=np.zeros(image.shape, output), **arguments)
                assert_same(ours, theirs, (name, mode, cval, footprint.all()))
                if name != "morphological_gradient":
                    # A dtype gives what an array of it receives.
                    assert_same(getattr(zn, name)(image, output=output, **arguments), theirs, (name, mode, cval))


def test_top_hats_into_a_wider_type_may_be_negative_and_the_gradient_takes_the_dtype():
    image = np.array([[0, 9, 0, 0], [0, 0, 0, 5]], np.uint8)
    footprint = np.array([[1, 1]], bool)
    # An opening above the image next to a constant border: the difference is negative in int16, as in scipy.
    for name in ("white_tophat", "black_tophat"):
        theirs = getattr(ndi, name)(image, footprint=footprint, mode="constant", cval=200, output=np.int16)
        assert_same(getattr(zn, name)(image, footprint=footprint, mode="constant", cval=200, output=np.int16), theirs)
    assert (zn.white_tophat(image, footprint=footprint, mode="constant", cval=200, output=np.int16) < 0).any()
    # The gradient for a dtype: the dilation and the erosion cast to it, subtracted in it (scipy returns uint8).
    # A footprint without its origin cell: the dilation may be below the erosion.
    for output in (np.int16, np.float32, np.int8):
        dilated = ndi.grey_dilation(image, footprint=[[1, 0, 0]], output=output)
        eroded = ndi.grey_erosion(image, footprint=[[1, 0, 0]], output=output)
        assert_same(zn.morphological_gradient(image, footprint=[[1, 0, 0]], output=output), dilated - eroded, output)
    assert (zn.morphological_gradient(image, footprint=[[1, 0, 0]], output=np.int16) < 0).any()


def window_oracle(reduce, image, footprint, anchor):
    """reduce over the footprint's cells placed with anchor at each element, NaN outside (mode constant, cval
    NaN)."""
    padded = np.pad(image, [(n, n) for n in footprint.shape], constant_values=np.nan)
    result = np.empty(image.shape)
    for index in np.ndindex(*image.shape):
        corner = tuple(i + n - a for i, n, a in zip(index, footprint.shape, anchor))
        window = padded[tuple(slice(c, c + n) for c, n in zip(corner, footprint.shape))]
        result[index] = reduce(window[footprint])
    return result


def test_every_argument_reaches_the_array_call(monkeypatch):
    # threads, the NaN policy, a border per axis and the outside value, as given, on a volume and a 2-D image with
    # a mode per axis.
    from zrmorphop import _arrays
    seen = []
    run = _arrays.run

    def recording(operation, image, footprint, anchor, modes, cval, out, threads, nan_policy):
        seen.append((operation, tuple(modes), cval, threads, nan_policy))
        return run(operation, image, footprint, anchor, modes, cval, out, threads, nan_policy)

    monkeypatch.setattr(_arrays, "run", recording)
    volume = np.zeros((4, 5, 6), np.float32)
    zn.grey_closing(volume, size=2, mode=["wrap", "grid-constant", "mirror"], cval=2.5, threads=3, nan_policy="omit")
    zn.maximum_filter(volume[0], size=2, mode=["nearest", "reflect"], threads=0)
    assert seen == [("close", ("wrap", "constant", "mirror"), 2.5, 3, "omit"),
                    ("dilate", ("nearest", "reflect"), 0.0, 0, "propagate")]


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_nan_policy(dtype):
    rng = np.random.default_rng(11)
    image = random_image(rng, dtype, (6, 5, 4))
    image[rng.random(image.shape) < 0.3] = np.nan
    image[:, :2, :2] = np.nan  # neighbourhoods of NaN alone
    footprint = rng.random((3, 2, 3)) < 0.7
    footprint[1, 1, 1] = True
    anchor = tuple(n // 2 for n in footprint.shape)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # all-NaN windows
        for policy, low, high in [("omit", np.nanmin, np.nanmax), ("propagate", np.min, np.max)]:
            expected = window_oracle(low, image, footprint, anchor).astype(dtype)
            ours = zn.minimum_filter(image, footprint=footprint, mode="constant", cval=np.nan, nan_policy=policy)
            np.testing.assert_array_equal(ours, expected, err_msg=policy)
            expected = window_oracle(high, image, footprint, anchor).astype(dtype)
            ours = zn.maximum_filter(image, footprint=footprint, mode="constant", cval=np.nan, nan_policy=policy)
            np.testing.assert_array_equal(ours, expected, err_msg=policy)
        # A structure under each policy: the erosion's terms are the input minus the structure's values.
        structure = rng.integers(-2, 3, footprint.shape) * 0.5
        for policy, low in [("omit", np.nanmin), ("propagate", np.min)]:
            expected = window_oracle(lambda window, s=structure[footprint]: low(window - s), image, footprint,
                                     anchor)
            ours = zn.grey_erosion(image, footprint=footprint, structure=structure, mode="constant", cval=np.nan,
                                   nan_policy=policy)
            np.testing.assert_array_equal(ours, expected.astype(dtype), err_msg=policy)
    # Without NaN the policies agree, through the composites too.
    clean = random_image(rng, dtype, (7, 6))
    for name in FUNCTIONS:
        assert_same(getattr(zn, name)(clean, size=3, nan_policy="omit"), getattr(ndi, name)(clean, size=3), name)


def paraboloid(radius, rank, depth=1.0):
    grid = np.indices((2 * radius + 1,) * rank) - radius
    return depth * (1.0 - (grid ** 2).sum(axis=0) / radius ** 2)


@pytest.mark.parametrize("name", GREY)
def test_structures_on_reals_equal_scipy(name):
    # scipy is exact on reals: the sums are doubles, compared as doubles (on float32 it adds the structure cast to
    # float32 at all cells but the first it visits: the structures here are float32 values).
    rng = np.random.default_rng(GREY.index(name))
    cases = [((13, 11), paraboloid(2, 2), None), ((9, 8), rng.integers(-3, 4, (3, 4)) * 0.5, None),
             ((7, 6, 5), paraboloid(1, 3, 3.0), paraboloid(1, 3) > 0), ((20,), rng.random(5), None),
             ((8, 9), rng.random((2, 3)), rng.random((2, 3)) < 0.7)]
    for dtype in (np.float64, np.float32):
        for image_shape, structure, footprint in cases:
            structure = structure.astype(np.float32).astype(np.float64)
            image = random_image(rng, dtype, image_shape)
            for mode in MODES:
                for origin in extreme_origins(structure.shape):
                    arguments = dict(structure=structure, footprint=footprint, mode=mode, cval=1.25, origin=origin)
                    assert_same(getattr(zn, name)(image, **arguments), getattr(ndi, name)(image, **arguments),
                                (dtype, image_shape, mode, origin))


@pytest.mark.filterwarnings("ignore:invalid value encountered in subtract")  # inf - inf in the top-hats
def test_cells_of_minus_infinity_are_outside_the_structure():
    rng = np.random.default_rng(13)
    image = random_image(rng, np.float64, (7, 8))
    image[2, 3], image[5, 5] = np.inf, -np.inf
    structure = rng.integers(-2, 3, (3, 3)) * 1.0
    outside = rng.random((3, 3)) < 0.4
    outside[1, 1] = False
    with_infinities = np.where(outside, -np.inf, structure)
    for name in GREY:
        assert_same(getattr(zn, name)(image, structure=with_infinities),
                    getattr(ndi, name)(image, structure=structure, footprint=~outside), name)
    with pytest.raises(ValueError, match="All-zero footprint"):
        zn.grey_dilation(image, structure=np.full((2, 2), -np.inf))


@pytest.mark.parametrize("grouping", [(0, 1), (1, 0)])
def test_both_groupings_of_a_structure_are_exact(grouping, monkeypatch):
    # The grouping by value and by "at least the value" each give scipy's result, whichever costs less.
    monkeypatch.setattr(_grey, "_chords", lambda *arguments: grouping)
    rng = np.random.default_rng(5)
    image = random_image(rng, np.float64, (10, 9))
    for structure in [paraboloid(2, 2), rng.integers(0, 4, (3, 3)).astype(float), rng.random((2, 3))]:
        for name in ("grey_dilation", "grey_erosion", "grey_opening"):
            assert_same(getattr(zn, name)(image, structure=structure, mode="nearest"),
                        getattr(ndi, name)(image, structure=structure, mode="nearest"), name)


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.uint16, np.int32, np.int8])
def test_structures_on_integers_within_range_equal_scipy(dtype):
    # Whole values, and for unsigned types not negative, so that scipy's sums are exact and in range.
    rng = np.random.default_rng(DTYPES.index(dtype))
    info = np.iinfo(dtype)
    image = rng.integers(max(info.min, -50) + 10, min(info.max, 100) - 10, (12, 10)).astype(dtype)
    for structure in [rng.integers(0, 10, (3, 3)), np.full((2, 3), 4), rng.integers(0, 6, (1, 4))]:
        for name in GREY:
            for mode in ("reflect", "constant"):
                arguments = dict(structure=structure, mode=mode, cval=20)
                assert_same(getattr(zn, name)(image, **arguments), getattr(ndi, name)(image, **arguments),
                            (name, structure.tolist(), mode))


def saturated(values, dtype):
    info = (0, 1) if dtype == np.bool_ else (np.iinfo(dtype).min, np.iinfo(dtype).max)
    return np.clip(np.trunc(values), *info).astype(dtype)


@pytest.mark.parametrize("dtype", [np.uint8, np.int8, np.uint16, np.int16, np.bool_])
def test_structures_beyond_the_range_saturate(dtype):
    # The sums are exact (scipy's on doubles), then cut toward zero and saturated to the type: a constant structure
    # is the flat operation plus the constant.
    rng = np.random.default_rng(3)
    info = (0, 1) if dtype == np.bool_ else (np.iinfo(dtype).min, np.iinfo(dtype).max)
    image = rng.integers(info[0], info[1], (9, 11), endpoint=True).astype(dtype)
    exact = image.astype(np.float64)
    for structure in [np.full((3, 3), 10.0), np.full((3, 2), -0.5), rng.integers(-300, 300, (2, 3)) * 0.5,
                      np.ones((3, 3), bool)]:
        for mode in ("reflect", "constant"):
            arguments = dict(structure=structure, mode=mode, cval=1)
            dilated = saturated(ndi.grey_dilation(exact, **arguments), dtype)
            eroded = saturated(ndi.grey_erosion(exact, **arguments), dtype)
            assert_same(zn.grey_dilation(image, **arguments), dilated, (structure.tolist(), mode))
            assert_same(zn.grey_erosion(image, **arguments), eroded, (structure.tolist(), mode))
            # The opening's erosion is cast to the input's type before the dilation reads it, as in scipy.
            opened = saturated(ndi.grey_dilation(eroded.astype(np.float64), **arguments), dtype)
            assert_same(zn.grey_opening(image, **arguments), opened, (structure.tolist(), mode))
            subtract = np.bitwise_xor if dtype == np.bool_ else np.subtract
            assert_same(zn.white_tophat(image, **arguments), subtract(image, opened))
            assert_same(zn.morphological_gradient(image, **arguments), subtract(dilated, eroded))
    # A bool image by a structure of ones: True + 1 stays True, False - 1 stays False.
    mask = np.eye(4, dtype=bool)
    assert zn.grey_dilation(mask, structure=np.ones((3, 3), bool)).all()
    assert not zn.grey_erosion(mask, structure=np.ones((3, 3), bool)).any()


def test_the_outside_value_as_scipy_reads_it():
    # scipy filters a box axis by axis with cval as a double, and casts cval to the input's type for other
    # footprints and for structures: 41.7 reaches a real output from uint8 only by a box.
    image = np.full((4, 5), 10, np.uint8)
    cases = [dict(size=(2, 3)), dict(footprint=np.ones((2, 3))), dict(footprint=[[1, 0, 1], [0, 1, 1]]),
             dict(structure=[[0.0, 2.0]])]
    for arguments in cases:
        for output in (np.float64, np.float32, np.int16, None):
            for name in ("grey_dilation", "grey_closing", "black_tophat"):
                ours = getattr(zn, name)(image, mode="constant", cval=41.7, output=output, **arguments)
                theirs = getattr(ndi, name)(image, mode="constant", cval=41.7, output=output, **arguments)
                assert_same(ours, theirs, (arguments, output, name))
    assert zn.grey_dilation(image, size=(2, 3), mode="constant", cval=41.7, output=np.float64).max() == 41.7


def test_outputs_that_share_the_input_take_the_result_computed_from_the_input():
    rng = np.random.default_rng(9)
    image = random_image(rng, np.float32, (8, 9))
    structure = paraboloid(1, 2)
    for name in GREY:
        expected = getattr(ndi, name)(image.copy(), structure=structure)
        inplace = image.copy()
        assert getattr(zn, name)(inplace, structure=structure, output=inplace) is inplace
        assert_same(inplace, expected, name)
        widened = image.astype(np.float64)
        view = widened.view(np.float32)[:, ::2]  # the output overlaps the input's memory
        source = np.ascontiguousarray(view).copy()
        view[...] = source
        expected = getattr(ndi, name)(source, size=3, output=np.zeros(source.shape, np.float64))
        assert_same(getattr(zn, name)(view, size=3, output=widened), expected, name)


def test_size_with_a_footprint_warns_as_scipy_does():
    image = np.arange(12.0).reshape(3, 4)
    with pytest.warns(UserWarning, match="ignoring size because footprint is set"):
        result = zn.grey_erosion(image, size=5, footprint=[[1, 1]])
    assert_same(result, ndi.grey_erosion(image, footprint=[[1, 1]]))


def test_the_array_calls_rank_one_composites():
    # Rank 1's one row is its whole array: a composite's difference covers every element, not the first alone.
    from zrmorphop import _arrays
    row = np.array([3, 9, 1, 7, 2, 8, 5], np.uint8)
    single = {operation: _arrays.run(operation, row, (3,), None, "reflect", 0, None, 1)
              for operation in ("dilate", "erode", "open", "close")}
    expected = {"gradient": single["dilate"] - single["erode"], "tophat": row - single["open"],
                "blackhat": single["close"] - row}
    for operation, difference in expected.items():
        assert_same(_arrays.run(operation, row, (3,), None, "reflect", 0, None, 1), difference, operation)
