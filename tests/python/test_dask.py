# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop.dask against the in-memory functions, bit for bit: chunkings (one chunk, uneven, smaller than the
footprint's reach), every mode, odd, even, off-centre and sequence footprints, on dask's local scheduler and
on a two-process dask.distributed cluster."""
import doctest
import itertools

import numpy as np
import pytest

import zrmorphop

da = pytest.importorskip("dask.array")
zd = pytest.importorskip("zrmorphop.dask")

FUNCTIONS = ["dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat"]
MODES = ["reflect", "mirror", "nearest", "wrap", "constant", "ignore"]
SHAPE = (37, 29)
CHUNKINGS = [SHAPE, (10, 7), ((5, 20, 12), (3, 26)), (2, 1), (1, 3)]


def footprints():
    rng = np.random.default_rng(5)
    off_centre = rng.random((3, 5)) < 0.5
    off_centre[0, -1] = True
    return {"disk 3": zrmorphop.disk(3), "even 4x2": np.ones((4, 2), bool), "off-centre 3x5": off_centre,
            "taller than the image": np.ones((45, 3), bool),
            "sequence": ((np.ones((3, 1), bool), 2), (np.ones((1, 2), bool), 1))}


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
def test_equal_to_in_memory_for_every_chunking_on_the_local_scheduler(mode):
    image = np.random.default_rng(MODES.index(mode)).integers(0, 256, SHAPE).astype(np.uint8)
    compare("threads", image, CHUNKINGS, itertools.product(FUNCTIONS, [mode], footprints().items()))


@pytest.mark.parametrize("dtype", [np.float32, np.int16, np.int64, np.int8, bool])
def test_dtypes(dtype):
    rng = np.random.default_rng(3)
    image = (rng.random(SHAPE) < 0.5) if dtype is bool else (rng.integers(-100, 100, SHAPE) * 1.5).astype(dtype)
    cases = itertools.product(FUNCTIONS, ["reflect", "constant"], [("disk 2", zrmorphop.disk(2))])
    compare("synchronous", image, [(10, 7)], cases)


def test_errors():
    with pytest.raises(ValueError, match="2-D"):
        zd.dilation(da.zeros((3, 3, 3), dtype=np.uint8))
    with pytest.raises(TypeError, match="complex64"):
        zd.dilation(da.zeros((3, 3), dtype=np.complex64))
    with pytest.raises(ValueError, match="mode must be one of"):
        zd.dilation(da.zeros((3, 3), dtype=np.uint8), mode="edge")


@pytest.mark.parametrize("mode", ["ignore", "reflect"])
def test_chunks_of_unknown_size_are_refused_when_the_graph_is_built(mode):
    image = np.arange(64, dtype=np.uint8).reshape(8, 8)
    lazy = da.from_array(image, chunks=4)
    selected = lazy[lazy[:, 0] > 10]
    for name in FUNCTIONS:
        with pytest.raises(ValueError, match=r"chunk sizes must be known: call image\.compute_chunk_sizes\(\)"):
            getattr(zd, name)(selected, mode=mode)
    # Once known, the same array is served.
    assert_same(zd.opening(selected.compute_chunk_sizes(), mode=mode).compute(),
                zrmorphop.opening(image[image[:, 0] > 10], mode=mode), mode)


def test_docstring_examples():
    assert doctest.testmod(zd).failed == 0


@pytest.fixture(scope="module")
def cluster_client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True, host="127.0.0.1",
                                  dashboard_address="127.0.0.1:0") as cluster, distributed.Client(cluster) as client:
        yield client


def test_equal_to_in_memory_on_a_two_process_cluster(cluster_client):
    image = np.random.default_rng(8).integers(0, 2**16, (300, 170)).astype(np.uint16)
    selected = {key: value for key, value in footprints().items() if key != "taller than the image"}
    cases = itertools.product(FUNCTIONS, ["reflect", "wrap", "constant"], selected.items())
    compare(None, image, [(64, 50), ((100, 7, 193), (170,))], cases)
    # The tasks ran in the workers' processes, which loaded the installed package themselves.
    paths = cluster_client.run(lambda: zrmorphop.ndimage.library_path())
    assert len(paths) == 2 and set(paths.values()) == {zrmorphop.ndimage.library_path()}
