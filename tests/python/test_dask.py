# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop.dask against the in-memory functions, bit for bit: images and volumes, chunkings (one chunk, uneven,
smaller than the footprint's reach), every mode and per-axis modes, odd, even, off-centre and sequence
footprints, origins, binary iterations and masks; on dask's local scheduler and on a two-process
dask.distributed cluster; the calls it refuses and why."""
import doctest
import importlib
import importlib.util
import inspect
import itertools
import pathlib

import numpy as np
import pytest

import zrmorphop

da = pytest.importorskip("dask.array")
zd = pytest.importorskip("zrmorphop.dask")

FUNCTIONS = ["dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat"]
MODES = ["reflect", "mirror", "nearest", "wrap", "constant", "ignore"]
SHAPE = (37, 29)
CHUNKINGS = [SHAPE, (10, 7), ((5, 20, 12), (3, 26)), (2, 1), (1, 3)]
VOLUME = (13, 11, 9)
VOLUME_CHUNKINGS = [((4, 1, 8), (6, 5), (2, 7)), ((13,), (3, 3, 5), (9,)), (2, 11, 1)]


def footprints():
    rng = np.random.default_rng(5)
    off_centre = rng.random((3, 5)) < 0.5
    off_centre[0, -1] = True
    return {"disk 3": zrmorphop.disk(3), "even 4x2": np.ones((4, 2), bool), "off-centre 3x5": off_centre,
            "taller than the image": np.ones((45, 3), bool), "2x2 as tuples": ((1, 1), (1, 1)),
            "sequence": ((np.ones((3, 1), bool), 2), (np.ones((1, 2), bool), 1))}


def ball(radius):
    grid = np.indices((2 * radius + 1,) * 3) - radius
    return (grid ** 2).sum(axis=0) <= radius ** 2


def volume_footprint():
    cells = np.random.default_rng(9).random((3, 4, 5)) < 0.4
    cells[0, 0, 0] = cells[-1, -1, -1] = True
    return cells


def assert_same(ours, theirs, context):
    assert ours.dtype == theirs.dtype and ours.shape == theirs.shape, context
    assert ours.tobytes() == theirs.tobytes(), context


def compare(scheduler, image, chunkings, cases):
    for chunks in chunkings:
        lazy = da.from_array(image, chunks=chunks)
        for name, mode, (label, footprint) in cases:
            expected = getattr(zrmorphop, name)(image, footprint, mode=mode, cval=7)
            got = getattr(zd, name)(lazy, footprint, mode=mode, cval=7)
            assert got.chunks == lazy.chunks
            assert_same(got.compute(scheduler=scheduler), expected, (chunks, name, mode, label))


@pytest.mark.parametrize("mode", MODES)
def test_images_equal_the_in_memory_call_for_every_chunking(mode):
    image = np.random.default_rng(MODES.index(mode)).integers(0, 256, SHAPE).astype(np.uint8)
    compare("threads", image, CHUNKINGS, itertools.product(FUNCTIONS, [mode], footprints().items()))


@pytest.mark.parametrize("dtype", [np.float32, np.int16, np.int64, np.int8, bool])
def test_dtypes(dtype):
    rng = np.random.default_rng(3)
    image = (rng.random(SHAPE) < 0.5) if dtype is bool else (rng.integers(-100, 100, SHAPE) * 1.5).astype(dtype)
    cases = itertools.product(FUNCTIONS, ["reflect", "constant"], [("disk 2", zrmorphop.disk(2))])
    compare("synchronous", image, [(10, 7)], cases)


# scipy's names on images: sizes, footprints and origins per axis, every mode name, output dtypes.
NDIMAGE_CASES = [
    ("grey_dilation", dict(size=(3, 2), origin=(1, -1), mode="grid-wrap")),
    ("grey_erosion", dict(footprint=np.eye(4, 3, dtype=bool), origin=(-2, 1), mode="mirror")),
    ("grey_opening", dict(structure=np.zeros((5, 4)), mode="nearest")),
    ("grey_closing", dict(size=(1, 6), origin=(0, 2), mode="constant", cval=99)),
    ("morphological_gradient", dict(size=4, mode="wrap")),
    ("white_tophat", dict(footprint=np.ones((2, 5), bool), origin=(0, -2), mode="grid-mirror", output=np.uint8)),
    ("black_tophat", dict(size=(40, 3), mode="reflect")),
    ("minimum_filter", dict(footprint=np.eye(3, 5, dtype=bool), origin=(1, 0), mode="wrap")),
    ("maximum_filter", dict(size=(2, 3), mode="grid-constant", cval=3)),
]


def in_memory(module, name):
    function = getattr(importlib.import_module(module), name, None)
    if function is None:
        pytest.skip(f"{module} has no {name}")
    return function


@pytest.mark.parametrize("name, kwargs", NDIMAGE_CASES, ids=[name for name, _ in NDIMAGE_CASES])
def test_scipys_names_on_images_equal_the_in_memory_call(name, kwargs):
    memory = in_memory("zrmorphop.ndimage", name)
    image = np.random.default_rng(11).integers(0, 256, SHAPE).astype(np.uint8)
    expected = memory(image, **kwargs)
    for chunks in CHUNKINGS:
        lazy = da.from_array(image, chunks=chunks)
        got = getattr(zd.ndimage, name)(lazy, **kwargs)
        assert got.chunks == lazy.chunks
        assert_same(got.compute(scheduler="threads"), expected, (name, chunks))


def cross():
    return np.add.reduce(np.indices((3, 3, 3)) != 1) <= 1


# Volumes: (module, name, arguments); an input of bool for the binary names, uint16 for the others.
VOLUME_CASES = [
    ("ndimage", "grey_dilation", dict(footprint=volume_footprint(), origin=(0, 1, -1), mode="reflect")),
    ("ndimage", "grey_erosion", dict(size=(3, 1, 4), mode="wrap")),
    ("ndimage", "grey_opening", dict(footprint=ball(2), mode=("nearest", "wrap", "constant"), cval=5)),
    ("ndimage", "grey_closing", dict(size=(2, 3, 2), origin=(-1, 0, 0), mode="mirror")),
    ("ndimage", "morphological_gradient", dict(footprint=volume_footprint(), mode="grid-wrap")),
    ("ndimage", "white_tophat", dict(footprint=volume_footprint(), origin=(1, -2, 2), mode="reflect")),
    ("ndimage", "black_tophat", dict(size=3, mode="constant", cval=200)),
    ("ndimage", "minimum_filter", dict(footprint=volume_footprint(), mode="wrap")),
    ("ndimage", "maximum_filter", dict(size=(1, 5, 2), origin=(0, 2, 0), mode="reflect")),
    ("ndimage", "binary_dilation", dict(structure=cross(), iterations=2, border_value=1, mask="mask")),
    ("ndimage", "binary_erosion", dict(structure=volume_footprint(), iterations=3, origin=(0, 1, -1))),
    ("ndimage", "binary_opening", dict(structure=ball(1), iterations=2, border_value=1)),
    ("ndimage", "binary_closing", dict(structure=volume_footprint(), mask="mask")),
    ("morphology", "dilation", dict(footprint=ball(2), mode="ignore")),
    ("morphology", "erosion", dict(footprint=volume_footprint(), mode="wrap")),
    ("morphology", "opening", dict(mode="reflect")),
    ("morphology", "closing", dict(footprint=np.ones((2, 4, 1), bool), mode="constant", cval=7)),
    ("morphology", "white_tophat", dict(footprint=ball(1), mode="nearest")),
    ("morphology", "black_tophat", dict(footprint=volume_footprint(), mode="ignore")),
    ("morphology", "binary_dilation", dict(footprint=volume_footprint())),
    ("morphology", "binary_erosion", dict(footprint=ball(2))),
    ("morphology", "binary_opening", dict()),
    ("morphology", "binary_closing", dict(footprint=np.ones((4, 2, 3), bool))),
]


def volume_reference(module, name, volume, kwargs):
    """The in-memory call's result and the chunked form of the same call."""
    memory = in_memory(f"zrmorphop.{module}", name)
    return memory(volume, **kwargs), lambda lazy: getattr(getattr(zd, module), name)(lazy, **kwargs)


def peer_cases():
    """Calls of the peers' own N-D functions, whose conventions (mirrored structures, origins, masks,
    iterations, border values) the drop-ins share."""
    ndi = pytest.importorskip("scipy.ndimage")
    rng = np.random.default_rng(2)
    mask = rng.random(VOLUME) < 0.8
    odd, even = ndi.generate_binary_structure(3, 2), rng.random((2, 3, 4)) < 0.6
    for name, iterations, border, (structure, origin), masked in itertools.product(
            ["binary_dilation", "binary_erosion", "binary_opening", "binary_closing"], [1, 3], [0, 1],
            [(None, 0), (odd, (1, 0, -1)), (even, (-1, 1, 0))], [None, mask]):
        yield "scipy.ndimage", name, dict(structure=structure, iterations=iterations, border_value=border,
                                          origin=origin, mask=masked)
    for name, mode in itertools.product(["grey_opening", "white_tophat", "minimum_filter", "maximum_filter"],
                                        ["wrap", "mirror"]):
        yield "scipy.ndimage", name, dict(footprint=even, origin=(-1, 1, 0), mode=mode)
        # scipy takes a mode per axis for boxes alone.
        yield "scipy.ndimage", name, dict(size=(2, 3, 4), origin=(0, -1, 1), mode=("reflect", "wrap", "nearest"))
    for name, footprint in itertools.product(["binary_closing", "opening", "black_tophat"], [None, even, ball(2)]):
        yield "skimage.morphology", name, dict(footprint=footprint)


def test_depths_and_borders_hold_for_the_peers_conventions():
    rng = np.random.default_rng(6)
    for module, name, kwargs in peer_cases():
        volume = rng.random(VOLUME) < 0.6 if "binary" in name else rng.integers(0, 256, VOLUME).astype(np.uint8)
        expected = getattr(importlib.import_module(module), name)(volume, **kwargs)
        lazy = da.from_array(volume, chunks=VOLUME_CHUNKINGS[0])
        got = zd._lazy(module, name, lazy, kwargs).compute(scheduler="threads")
        assert_same(got, expected, (module, name, kwargs))


def test_the_in_memory_function_is_looked_up_when_called(monkeypatch):
    seen = []

    def recorder(input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0,
                 origin=0, *, threads=-1):
        seen.append(dict(size=size, mode=mode, threads=threads))
        return input + 1

    monkeypatch.setattr(zrmorphop.ndimage, "grey_dilation", recorder)
    lazy = da.from_array(np.zeros((6, 4), np.uint8), chunks=3)
    for given, threads in [({}, 1), (dict(threads=3), 3)]:
        seen.clear()
        result = zd.grey_dilation(lazy, size=2, **given).compute(scheduler="synchronous")
        assert (result == 1).all()
        # A probe at graph time, then one call a chunk, each with the arguments given and one thread by default.
        assert len(seen) == 1 + 4 and all(call == dict(size=2, mode="reflect", threads=threads) for call in seen)


# The names zrmorphop.dask refuses: global, their results not computed chunk by chunk.
GLOBAL = {"reconstruction", "h_maxima", "h_minima", "local_maxima", "local_minima", "fill_holes",
          "binary_fill_holes"}


@pytest.mark.parametrize("mode", ["ignore", "reflect"])
def test_chunks_of_unknown_size_are_refused_when_the_graph_is_built(mode):
    image = np.arange(64, dtype=np.uint8).reshape(8, 8)
    lazy = da.from_array(image, chunks=4)
    selected = lazy[lazy[:, 0] > 10]
    # The global names are refused whatever the chunks (test_refusals).
    served = [name for name in zd.__all__ if name not in GLOBAL and name != "check_chunks"]
    names = [(zd, name) for name in served if inspect.isfunction(getattr(zd, name))]
    names += [(zd.ndimage, name) for name in vars(zd.ndimage) if not name.startswith("_") and name not in GLOBAL]
    for space, name in names:
        with pytest.raises(ValueError, match=r"chunk sizes must be known: call input\.compute_chunk_sizes\(\)"):
            getattr(space, name)(selected, mode=mode)
    # Once known, the same array is served.
    assert_same(zd.opening(selected.compute_chunk_sizes(), mode=mode).compute(),
                zrmorphop.opening(image[image[:, 0] > 10], mode=mode), mode)


def refusals():
    lazy = da.zeros((6, 6), dtype=np.uint8, chunks=4)
    yield lambda: zd.grey_dilation(lazy, size=3, output=np.empty((6, 6), np.uint8)), TypeError, "dask.array.store"
    yield lambda: zd.dilation(lazy, out=np.empty((6, 6), np.uint8)), TypeError, "dask.array.store"
    yield lambda: zd.dilation(da.zeros((3, 3), dtype=np.complex64)), TypeError, "complex64"
    yield lambda: zd.reconstruction(lazy, lazy), NotImplementedError, "reconstruction: it is global"
    yield lambda: zd.morphology.h_maxima(lazy, 3), NotImplementedError, "h_maxima: it is global"
    yield lambda: zd.ndimage.binary_fill_holes(lazy), NotImplementedError, "zrmorphop.ndimage.binary_fill_holes"
    yield lambda: zd.grey_erosion(lazy, size=3, mode="edge"), ValueError, "mode must be one of"
    yield lambda: zd.erosion(lazy, footprint=np.zeros((3, 3))), ValueError, "All-zero footprint"
    yield lambda: zd.opening(lazy, shape=3), TypeError, "shape"
    binary = da.zeros((6, 6), dtype=bool, chunks=4)
    for name in ["binary_dilation", "binary_opening"]:
        yield (lambda: zd._lazy("scipy.ndimage", name, binary, dict(structure=[[1, 0, 1]], iterations=-1)),
               ValueError, "does not hold the element itself")
    yield (lambda: zd._lazy("scipy.ndimage", "binary_erosion", binary, dict(mask=np.ones((6, 5)))),
           ValueError, r"mask has shape \(6, 5\), the input \(6, 6\)")


def test_refusals_are_raised_when_the_graph_is_built():
    for call, error, message in refusals():
        with pytest.raises(error, match=message):
            call()


def repeated_cases():
    """Binary calls repeated until nothing changes, where that takes many passes: a maze of corridors that a
    propagation walks along, and blobs an erosion wears down; with (name, input, arguments, chunkings)."""
    rng = np.random.default_rng(12)
    maze = np.ones(VOLUME, bool)
    maze[::2, ::2, :] = False
    maze[:, 1::4, 1::3] = True
    seed = np.zeros(VOLUME, bool)
    seed[0, 0, 0] = True
    blobs = rng.random(VOLUME) < 0.8
    odd = np.zeros((3, 3, 3), bool)
    odd[1, 1, :] = odd[:, 1, 1] = odd[1, :, 2] = True
    # Chunks one element wide along an axis: one iteration a pass, the most passes.
    thin = VOLUME_CHUNKINGS[:1]
    yield "binary_dilation", seed, dict(iterations=0, mask=maze, border_value=1, structure=odd), thin
    for border in [0, 1]:
        for name in ["binary_erosion", "binary_opening", "binary_closing"]:
            yield name, blobs, dict(iterations=-1, border_value=border, origin=(0, 0, -1), structure=odd), \
                VOLUME_CHUNKINGS[:2]
    yield "binary_erosion", blobs, dict(iterations=-1, mask=maze, output=np.uint8), thin
    # Wide chunks: several iterations a pass along an L-shaped corridor that crosses them, away from the edge,
    # and a corridor apart from it that nothing reaches, with the border value a chunk's shared sides must
    # never give: it would leak into both.
    corridor = np.zeros((48, 48), bool)
    corridor[30, 1:47] = corridor[30:47, 46] = corridor[5, 10:40] = corridor[5:26, 10] = True
    start = np.zeros_like(corridor)
    start[30, 1] = True
    wide = [(24, 24), ((20, 28), 48)]
    yield "binary_propagation", start, dict(mask=corridor, border_value=1), wide
    yield "binary_erosion", ~start, dict(iterations=-1, mask=corridor), wide


@pytest.mark.parametrize("module", ["scipy.ndimage", "zrmorphop.ndimage"])
def test_repeated_binary_calls_run_passes_until_nothing_changes(module):
    for name, image, kwargs, chunkings in repeated_cases():
        expected = in_memory(module, name)(image, **kwargs)
        assert (expected != (image != 0)).sum() > 40, (name, "changes too little to show the passes")
        for chunks in chunkings:
            lazy = da.from_array(image, chunks=chunks)
            if module == "scipy.ndimage":
                got = zd._lazy(module, name, lazy, kwargs)
            else:
                got = getattr(zd.ndimage, name)(lazy, **kwargs)
            assert got.chunks == lazy.chunks
            assert_same(got.compute(scheduler="threads"), expected, (module, name, chunks, kwargs.keys()))


def test_empty_and_zero_dimensional_arrays():
    for shape, chunks in [((0, 5), (1, 2)), ((4, 0), 2)]:
        image = np.zeros(shape, np.uint8)
        assert_same(zd.opening(da.from_array(image, chunks=chunks), mode="wrap").compute(),
                    zrmorphop.opening(image, mode="wrap"), shape)
    # A 0-d array is one chunk, with no axis to overlap along; scipy's functions serve it.
    ndi = pytest.importorskip("scipy.ndimage")
    scalar = np.array(7, np.uint8)
    for name, kwargs in [("grey_dilation", dict(size=3)), ("white_tophat", dict(size=3, output=np.float64))]:
        got = zd._lazy("scipy.ndimage", name, da.from_array(scalar), kwargs)
        assert_same(got.compute(), getattr(ndi, name)(scalar, **kwargs), name)


def test_the_large_volume_example_writes_the_opening_of_its_volume(tmp_path, monkeypatch, capsys):
    path = pathlib.Path(__file__).resolve().parents[2] / "examples" / "large_volume.py"
    spec = importlib.util.spec_from_file_location("large_volume", path)
    example = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(example)
    shape, chunk, radius = (19, 40, 33), (7, 16, 20), 2
    whole = example.synthetic_volume(shape, chunk).compute()
    expected = zrmorphop.morphology.opening(whole, example.ball(radius), mode="nearest")
    out = tmp_path / "volume.npy"
    example.main(["--shape", *map(str, shape), "--chunk", *map(str, chunk), "--radius", str(radius), "--mode",
                  "nearest", "--workers", "0", "--check", "1", "--out", str(out)])
    assert_same(np.load(out), expected, "the file")
    printed = capsys.readouterr().out
    assert "19 x 40 x 33 uint8" in printed and "Mvoxel/s" in printed and "check: 1 windows" in printed, printed


def test_docstring_examples():
    assert doctest.testmod(zd).failed == 0


# On the cluster last: once its client exists, it is every later compute's default scheduler.

@pytest.fixture(scope="module")
def cluster_client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0") as cluster, distributed.Client(cluster) as client:
        yield client


@pytest.mark.parametrize("module, name, kwargs", VOLUME_CASES, ids=[f"{m}.{n}" for m, n, _ in VOLUME_CASES])
def test_volumes_on_a_two_process_cluster_equal_the_in_memory_call(cluster_client, module, name, kwargs):
    rng = np.random.default_rng(len(name))
    binary = "binary" in name
    volume = rng.random(VOLUME) < 0.6 if binary else rng.integers(0, 2**16, VOLUME).astype(np.uint16)
    kwargs = dict(kwargs)
    if kwargs.get("mask") == "mask":
        kwargs["mask"] = rng.random(VOLUME) < 0.8
    expected, chunked = volume_reference(module, name, volume, kwargs)
    for chunks in VOLUME_CHUNKINGS:
        lazy = da.from_array(volume, chunks=chunks)
        got = chunked(lazy)
        assert got.chunks == lazy.chunks
        assert_same(got.compute(), expected, (module, name, chunks))


def test_the_tasks_ran_in_the_workers_processes(cluster_client):
    image = np.random.default_rng(8).integers(0, 2**16, (300, 170)).astype(np.uint16)
    cases = itertools.product(["opening", "black_tophat"], ["reflect", "wrap"], list(footprints().items())[:3])
    compare(None, image, [(64, 50), ((100, 7, 193), (170,))], cases)
    # The workers loaded the installed package themselves.
    paths = cluster_client.run(lambda: zrmorphop.ndimage.library_path())
    assert len(paths) == 2 and set(paths.values()) == {zrmorphop.ndimage.library_path()}


@pytest.mark.parametrize("module", ["scipy.ndimage", "zrmorphop.ndimage"])
def test_repeated_binary_calls_on_a_two_process_cluster(cluster_client, module):
    # A walk of 30 steps across a chunk's side, three a pass; a corridor apart that nothing may reach.
    corridor = np.zeros((48, 48), bool)
    corridor[22, 10:40] = corridor[5:40, 30] = True
    corridor[15:35, 5] = True
    start = np.zeros_like(corridor)
    start[22, 10] = True
    kwargs = dict(mask=corridor, border_value=1)
    expected = in_memory(module, "binary_propagation")(start, **kwargs)
    assert 60 < expected.sum() < corridor.sum()
    lazy = da.from_array(start, chunks=24)
    got = (zd._lazy(module, "binary_propagation", lazy, kwargs) if module == "scipy.ndimage" else
           zd.ndimage.binary_propagation(lazy, **kwargs))
    assert_same(got.compute(), expected, module)
