# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop.ndimage's binary morphology against scipy.ndimage: random 2-D and 3-D cases (odd and even structures,
origins, masks, iterations, border values), ranks 0 to 8, input dtypes, outputs, threads, and the errors."""
import doctest

import numpy as np
import pytest
import scipy.ndimage as ndi

from zrmorphop import _binary, ndimage as zn

FUNCTIONS = ["binary_erosion", "binary_dilation", "binary_opening", "binary_closing"]


def structures(rng, rank):
    """Named structures of the rank: the default, a full odd box, an even one, and random cells."""
    return {"default": None, "box3": np.ones((3,) * rank, bool),
            "even": rng.random((2,) + (4,) * (rank - 1)) < 0.6, "random": rng.random((3,) * (rank - 1) + (5,)) < 0.5}


def origins(cells, rank):
    """The default and each axis's extreme origins, scipy's bounds: -(n // 2) and (n - 1) // 2."""
    shape = (3,) * rank if cells is None else cells.shape
    return [0, tuple(-(n // 2) for n in shape), tuple((n - 1) // 2 for n in shape)]


def origin_cell_on(cells, origin, rank):
    cells = ndi.generate_binary_structure(rank, 1) if cells is None else cells
    origin = (origin,) * rank if isinstance(origin, int) else origin
    return bool(cells[tuple(n // 2 + o for n, o in zip(cells.shape, origin))])


def assert_same(ours, theirs, context):
    assert ours.dtype == theirs.dtype and ours.shape == theirs.shape, context
    assert np.array_equal(ours, theirs), context


@pytest.fixture(params=[True, False], ids=["packed", "bytes"])
def path(request, monkeypatch):
    """The library's packed rows, or steps of the array engine on the bytes."""
    monkeypatch.setattr(_binary, "PACKED", request.param)
    return request.param


@pytest.mark.parametrize("shape", [(13, 17), (6, 7, 9), (5, 130)])
@pytest.mark.parametrize("name", FUNCTIONS)
def test_random_cases_equal_scipy(name, shape, path):
    """Every structure, origin, mask, iterations and border value against scipy, both of its algorithms."""
    rng = np.random.default_rng([FUNCTIONS.index(name), len(shape), shape[-1]])
    rank = len(shape)
    for label, cells in structures(rng, rank).items():
        for origin in origins(cells, rank):
            for iterations in (1, 3, 0, -1):
                # scipy never returns from iterations < 1 when the steps cycle, which needs the origin cell off.
                if iterations < 1 and not origin_cell_on(cells, origin, rank):
                    continue
                for border_value in (0, 1):
                    for masked in (False, True):
                        image = rng.random(shape) < rng.choice([0.3, 0.5, 0.8])
                        mask = rng.random(shape) < 0.7 if masked else None
                        arguments = dict(structure=cells, iterations=iterations, mask=mask, origin=origin,
                                         border_value=border_value)
                        ours = getattr(zn, name)(image, **arguments)
                        context = f"{name} {label} {arguments}"
                        for brute_force in (False, True):
                            theirs = getattr(ndi, name)(image, brute_force=brute_force, **arguments)
                            assert_same(ours, theirs, f"{context} brute_force={brute_force}")


@pytest.mark.parametrize("rank", range(9))
def test_every_rank_equals_scipy(rank, path):
    rng = np.random.default_rng(rank)
    shape = (3, 4, 2, 3, 2, 2, 2, 2)[:rank]
    image = rng.random(shape) < 0.6
    for name in FUNCTIONS + ["binary_propagation"]:
        for border_value in (0, 1):
            for iterations in (1, 2):
                arguments = dict(border_value=border_value)
                if name != "binary_propagation":
                    arguments.update(iterations=iterations, brute_force=True)
                ours = getattr(zn, name)(image, **arguments)
                # scipy's shortcut for iterations other than 1 stops the process on a 0-D array (SIGFPE): one
                # element by the one-cell cross is its own every result.
                theirs = image if rank == 0 else getattr(ndi, name)(image, **arguments)
                assert_same(ours, theirs, f"{name} rank {rank} {arguments}")


@pytest.mark.parametrize("dtype", [np.uint8, np.int8, np.int16, np.uint32, np.int64, np.uint64, np.float16,
                                   np.float32, np.float64])
def test_numeric_inputs_are_true_where_nonzero(dtype):
    """Values beyond 1, negative ones, fractions and NaN are True; the input is left as it was."""
    rng = np.random.default_rng(3)
    values = np.array([0, 1, 2, 200] + ([-1, 0.25, np.nan] if np.dtype(dtype).kind == "f" else [])).astype(dtype)
    image = rng.choice(values, size=(9, 11))
    before = image.copy()
    # scipy refuses float16, whose values float32 holds exactly.
    oracle = image.astype(np.float32) if dtype == np.float16 else image
    for name in FUNCTIONS:
        assert_same(getattr(zn, name)(image), getattr(ndi, name)(oracle), f"{name} {dtype}")
    assert np.array_equal(image, before, equal_nan=True)


def test_layouts_and_outputs(path):
    """Strided, reversed and Fortran-ordered inputs; outputs as arrays of other dtypes, strided views, the
    input itself; a dtype gives that dtype."""
    rng = np.random.default_rng(4)
    base = rng.random((20, 30)) < 0.5
    # Copied (steps across columns, reversed rows, columns apart) and viewed as they are (a block of rows).
    for image in (base[::2, ::3], base[::-1], np.asfortranarray(base), base.T, base[2:, 3:20]):
        assert_same(zn.binary_opening(image), ndi.binary_opening(image), "layout")
    for dtype in (np.int32, np.float64, bool):
        out = np.full(base.shape, 7, dtype)
        assert zn.binary_dilation(base, output=out) is out
        assert np.array_equal(out, ndi.binary_dilation(base))
    for view in (np.zeros((20, 60), np.uint8)[:, ::2], np.zeros((25, 40), bool)[3:23, 5:35]):
        zn.binary_closing(base, output=view)
        assert np.array_equal(view, ndi.binary_closing(base))
    in_place = base.copy()
    assert zn.binary_erosion(in_place, iterations=2, output=in_place) is in_place
    assert np.array_equal(in_place, ndi.binary_erosion(base, iterations=2))
    result = zn.binary_dilation(base, output=np.uint8)
    assert result.dtype == np.uint8 and np.array_equal(result, ndi.binary_dilation(base))


def test_propagation_and_settling(path):
    """Propagation fills the mask's connected part; a structure whose origin cell is off settles or raises when
    its steps cycle (scipy never returns then)."""
    rng = np.random.default_rng(5)
    mask = rng.random((40, 40)) < 0.6
    seed = np.zeros_like(mask)
    seed[20, 20] = seed[3, 30] = True
    for structure in (None, np.ones((3, 3), bool)):
        assert_same(zn.binary_propagation(seed, structure, mask), ndi.binary_propagation(seed, structure, mask), "")
    shift = np.array([1, 0, 0], bool)  # each step moves the image by one: it settles when it has left
    line = rng.random(12) < 0.5
    assert_same(zn.binary_dilation(line, shift, iterations=-1), ndi.binary_dilation(line, shift, iterations=-1), "")
    # A count beyond 64 bits is a count, not one that wraps round to 0 or below.
    assert_same(zn.binary_erosion(mask, iterations=2**64 + 1), ndi.binary_erosion(mask, iterations=-1), "")
    with pytest.raises(ValueError, match="cycle"):
        zn.binary_dilation(np.array([1, 0, 1, 0, 1]), [1, 0, 1], iterations=0)


def test_empty_images_and_structures(path):
    assert zn.binary_dilation(np.zeros((0, 5), bool)).shape == (0, 5)
    image = np.array([[0, 1, 0], [1, 1, 0]], bool)
    off = np.zeros((3, 3), bool)
    for name in FUNCTIONS:
        assert_same(getattr(zn, name)(image, off), getattr(ndi, name)(image, off), name)


def test_structures_of_many_rows(path):
    """More rows of cells than the library lists at once (512): a 25 x 25 x 1 slab and a random 27 x 27 x 3."""
    rng = np.random.default_rng(8)
    # Nearly all True for erosion, nearly all False for dilation: results of both values by so many cells.
    images = {"binary_erosion": rng.random((30, 31, 20)) < 0.9995,
              "binary_dilation": rng.random((30, 31, 20)) < 0.0005}
    for structure in (np.ones((25, 25, 1), bool), rng.random((27, 27, 3)) < 0.5):
        for border_value in (0, 1):
            for name, image in images.items():
                assert 0 < np.count_nonzero(getattr(ndi, name)(image, structure)) < image.size, "both values"
                ours = getattr(zn, name)(image, structure, border_value=border_value)
                assert_same(ours, getattr(ndi, name)(image, structure, border_value=border_value), name)


def test_threads_give_the_same_result(path):
    image = np.random.default_rng(6).random((300, 257)) < 0.5
    disk = np.add.outer(np.arange(-4, 5) ** 2, np.arange(-4, 5) ** 2) <= 16
    one = zn.binary_opening(image, disk, threads=1)
    for threads in (0, 3, -1):
        assert np.array_equal(zn.binary_opening(image, disk, threads=threads), one), threads
    assert np.array_equal(one, ndi.binary_opening(image, disk))


@pytest.mark.parametrize("arguments, error, message", [
    (dict(input=np.ones(3, complex)), TypeError, "Complex"),
    (dict(input=np.array(["a"])), TypeError, "not supported"),
    (dict(structure=np.ones(3)), RuntimeError, "dimensionality"),
    (dict(structure=np.ones((0, 3))), RuntimeError, "empty"),
    (dict(mask=np.ones((2, 2))), RuntimeError, "equal sizes"),
    (dict(origin=(0, 0, 0)), RuntimeError, "length"),
    (dict(origin=(2, 0)), ValueError, "invalid origin"),
    (dict(structure=np.ones((2, 2)), origin=(-2, 0)), ValueError, "invalid origin"),
    (dict(iterations=1.5), TypeError, "iterations"),
    (dict(border_value=0.5), TypeError, ""),
    (dict(output=np.zeros((3, 3))), RuntimeError, "output shape"),
    (dict(output=np.zeros((4, 4), complex)), TypeError, "Complex"),
    (dict(threads=1.5), ValueError, "threads"),
])
def test_errors(arguments, error, message):
    arguments = dict(dict(input=np.ones((4, 4), bool)), **arguments)
    with pytest.raises(error, match=message):
        zn.binary_dilation(**arguments)


def test_read_only_output_is_refused():
    out = np.zeros((4, 4), bool)
    out.setflags(write=False)
    with pytest.raises(ValueError, match="not writable"):
        zn.binary_erosion(np.ones((4, 4)), output=out)


def test_docstring_examples():
    failures, tried = doctest.testmod(_binary, extraglobs={"np": np})
    assert tried and not failures
