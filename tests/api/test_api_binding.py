# SPDX-License-Identifier: BSD-3-Clause
"""The Python package's compiled binding zrmorphop._core: the header's values and the test's ctypes structures
against zrmorph.h as a C compiler lays it out (binding_layout.c), the package's errors for refused arguments,
results on every layout it views or copies, the plans it keeps for small calls, the thread count it passes
(seen through binding_shim.c), the GIL released during a call, and Ctrl-C stopping a long one."""
import ctypes
import inspect
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import sysconfig
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
import scipy.ndimage as ndi

import zrmorphop
import zrmorphop.ndimage
from zrmorph_ctypes import LIB, STRUCTURES
from zrmorphop import _arrays, _core
from zrmorphop import _zrmorph as binding


def header_layout():
    """The program's lines as {"struct": {name: size}, "field": {(name, field): (offset, size)}, "value": {...}}."""
    run = subprocess.run([os.environ["ZRM_BINDING_LAYOUT"]], capture_output=True, text=True, check=True)
    layout = {"struct": {}, "field": {}, "value": {}}
    for line in run.stdout.splitlines():
        kind, *words = line.split()
        if kind == "field":
            layout["field"][words[0], words[1]] = (int(words[2]), int(words[3]))
        else:
            layout[kind][words[0]] = int(words[1])
    return layout


LAYOUT = header_layout()


def test_ctypes_structures_match_the_header():
    for name, structure in STRUCTURES.items():
        fields = {field: (getattr(structure, field).offset, getattr(structure, field).size)
                  for field, _ in structure._fields_}
        header = {field: place for (owner, field), place in LAYOUT["field"].items() if owner == name}
        assert fields == header, name
        assert ctypes.sizeof(structure) == LAYOUT["struct"][name], name


def test_the_values_the_binding_passes_match_the_header():
    types = {f"ZRM_{dtype.name.upper()}": code for dtype, code in binding._TYPES.items()}
    operations = {f"ZRM_{name.upper()}": code for name, code in binding.OPERATIONS.items()}
    borders = {f"ZRM_BORDER_{name.upper()}": code for name, code in binding.BORDERS.items()}
    # The package's default thread count is the library's own rule.
    auto = inspect.signature(zrmorphop.ndimage.grey_dilation).parameters["threads"].default
    kinds = {f"ZRM_MASK_{name.upper()}": code for name, code in binding.MASK_KINDS.items()}
    policies = {f"ZRM_NAN_{name.upper()}": code for name, code in binding.NAN_POLICIES.items()}
    package = dict(types, **operations, **borders, **kinds, **policies, ZRM_OK=0,
                   ZRM_OUT_OF_MEMORY=binding._OUT_OF_MEMORY, ZRM_WRAP=1, ZRM_THREADS_AUTO=auto,
                   ZRM_MAX_RANK=binding.MAX_RANK)
    assert package == LAYOUT["value"]
    assert _core.THREADS_AUTO == auto


def test_the_binding_is_compiled_and_the_package_refuses_to_import_without_it(tmp_path):
    core = pathlib.Path(_core.__file__)
    assert core.name == "_core" + sysconfig.get_config_var("EXT_SUFFIX")
    assert core.parent == pathlib.Path(binding.__file__).parent
    copy = tmp_path / "zrmorphop"
    copy.mkdir()
    for source in pathlib.Path(binding.__file__).resolve().parent.glob("*.py"):
        shutil.copyfile(source, copy / source.name)
    environment = dict(os.environ, PYTHONPATH=str(tmp_path))
    run = subprocess.run([sys.executable, "-c", "import zrmorphop"], env=environment, cwd=tmp_path,
                         capture_output=True, text=True)
    assert run.returncode != 0
    assert "ImportError: zrmorphop's compiled binding zrmorphop._core is missing" in run.stderr, run.stderr


IMAGE = np.arange(24, dtype=np.uint8).reshape(4, 6)
CELLS = np.ones((3, 3), bool)


def test_one_library_is_bound_per_process():
    # Loading the same file again is harmless; another file would run the kept plans of the first.
    _core.load(binding.library_path(), binding.check_threads)
    with pytest.raises(ImportError, match="has bound another libzrmorph in this process"):
        _core.load(os.environ["ZRM_BINDING_SHIM"], binding.check_threads)
    with pytest.raises(ImportError, match="cannot load /nonexistent/libzrmorph.so"):
        _core.load("/nonexistent/libzrmorph.so", binding.check_threads)
    np.testing.assert_array_equal(_arrays.run("erode", IMAGE, (1, 2), (0, 0), "nearest", 0, None, 1),
                                  np.minimum(IMAGE, np.concatenate([IMAGE[:, 1:], IMAGE[:, -1:]], axis=1)))
# (changed arguments, exception, message pattern): each refused by the binding with the package's error.
REFUSED = [
    ({"operation": "bogus"}, ValueError, r"operation must be one of \['blackhat', 'close'"),
    ({"image": np.uint8(3)}, ValueError, r"input must be 1-D to 8-D, got 0-D"),
    ({"image": np.zeros((1,) * 9, np.uint8)}, ValueError, r"input must be 1-D to 8-D, got 9-D"),
    ({"image": IMAGE.astype(np.complex64)}, TypeError, r"input dtype complex64 is not supported"),
    ({"image": IMAGE.astype(np.longdouble)}, TypeError, r"input dtype float128 is not supported"),
    ({"image": [[1, 2], [3]]}, ValueError, r"inhomogeneous|sequence"),
    ({"threads": -2}, ValueError, r"threads must be an integer"),
    ({"threads": 2**31}, ValueError, r"threads must be an integer"),
    ({"threads": True}, TypeError, r"threads must be an integer"),
    ({"threads": "2"}, TypeError, r"threads must be an integer"),
    ({"threads": 2.0}, ValueError, r"threads must be an integer"),
    ({"modes": "bogus"}, ValueError, r"modes must be one of .* or 2 of them, got \['bogus', 'bogus'\]"),
    ({"modes": ["reflect"]}, ValueError, r"modes must be one of .* or 2 of them, got \['reflect'\]"),
    ({"modes": ("reflect", 3)}, ValueError, r"modes must be one of"),
    ({"modes": 3}, TypeError, r"not iterable"),
    ({"nan_policy": "raise"}, ValueError, r"nan_policy must be one of \['omit', 'propagate'\]"),
    ({"out": [[0] * 6] * 4}, TypeError, r"output must be a numpy array or None, got list"),
    ({"out": np.zeros((4, 5), np.uint8)}, ValueError, r"output has shape \(4, 5\), the result has shape \(4, 6\)"),
    ({"out": np.zeros((4, 6), np.int8)}, TypeError, r"output has dtype int8, the result has dtype uint8"),
    ({"out": np.zeros((4, 6), bool)}, TypeError, r"output has dtype bool, the result has dtype uint8"),
    ({"out": np.broadcast_to(np.uint8(0), (4, 6))}, ValueError, r"output is not writable"),
    ({"footprint": np.ones(3, bool)}, ValueError, r"footprint has rank 1, the image rank 2"),
    ({"footprint": (3, 3, 3)}, ValueError, r"footprint has rank 3, the image rank 2"),
    ({"footprint": (3, "a")}, ValueError, r"invalid literal for int"),
    ({"cval": "x"}, ValueError, r"could not convert string to float"),
    ({"cval": None}, TypeError, r"float\(\) argument must be"),
    ({"anchor": (1,)}, ValueError, r"anchor has 1 entries, the image rank 2"),
    ({"anchor": (1, 1, 1)}, ValueError, r"anchor has 3 entries, the image rank 2"),
    ({"anchor": (1, None)}, TypeError, r"int\(\) argument must be"),
    ({"anchor": 1}, TypeError, r"not iterable"),
    ({"anchor": np.array([1, 1, 1])}, ValueError, r"anchor has 3 entries, the image rank 2"),
    ({"anchor": np.array([[1, 1]])}, ValueError, r"anchor has 1 entries, the image rank 2"),
    # The library's refusal, with its reason and the call's arguments.
    ({"modes": "constant", "cval": float("nan")}, ValueError,
     r"libzrmorph refused the call: invalid argument: options border_value NaN has no uint8 value \(image \(4, 6\) "
     r"uint8, footprint \(3, 3\), modes \['constant', 'constant'\]\)"),
    ({"footprint": (-1, 3)}, ValueError, r"libzrmorph refused the call: invalid argument: .*"),
]


def call(**changes):
    arguments = dict(operation="dilate", image=IMAGE, footprint=CELLS, anchor=None, modes="reflect", cval=0.0,
                     out=None, threads=1, nan_policy="propagate")
    arguments.update(changes)
    return _arrays.run(**arguments)


@pytest.mark.parametrize("changes, error, pattern", REFUSED, ids=[str(case[0])[:40] for case in REFUSED])
def test_refused_arguments_raise_the_packages_error_and_write_nothing(changes, error, pattern):
    target = np.full((4, 6), 77, np.uint8)
    if "out" not in changes:
        changes = dict(changes, out=target)
    with pytest.raises(error, match=pattern):
        call(**changes)
    assert np.all(target == 77)


def test_the_checks_accept_what_the_binding_accepts():
    # Converted as the package's checks convert: numpy integers for threads and anchors, lists for images and
    # modes, integers for cval, an explicit anchor per axis, a footprint of any numeric type (nonzero is on).
    expected = ndi.grey_dilation(IMAGE, size=3, mode="reflect")
    for changes in [{"threads": np.int64(2)}, {"image": IMAGE.tolist()}, {"modes": ["reflect", "reflect"]},
                    {"modes": ("reflect", "reflect")}, {"cval": 3}, {"anchor": np.array([1, 1])},
                    {"anchor": np.array([1, 1], np.int16)}, {"anchor": np.array([1.7, 1.2])},
                    {"anchor": np.array([0, 1, 2, 1])[1::2]}, {"anchor": [np.int8(1), 1.5]},
                    {"footprint": (3, np.int32(3))}, {"footprint": CELLS.astype(np.float32)},
                    {"footprint": CELLS.tolist()}, {"threads": 0}]:
        result = call(**changes)
        assert result.dtype == (np.int64 if "image" in changes else np.uint8), changes
        np.testing.assert_array_equal(result, expected, err_msg=str(changes))


def layouts(image):
    """(name, view of a copy of image) for each layout the binding views in place or copies first."""
    rng = np.random.default_rng(3)
    big = rng.integers(0, 200, (2 * image.shape[0] + 1, 3 * image.shape[1] + 2)).astype(image.dtype)
    big[1::2, 2::3] = image
    swapped = image.astype(image.dtype.newbyteorder())
    return [("contiguous", image.copy()), ("every other row, every third column", big[1::2, 2::3]),
            ("rows reversed", image[::-1].copy()[::-1]), ("columns reversed", image[:, ::-1].copy()[:, ::-1]),
            ("transposed", np.ascontiguousarray(image.T).T), ("byte-swapped", swapped),
            ("unaligned", np.frombuffer(bytearray(b"\0" + image.tobytes()), image.dtype, offset=1).reshape(image.shape)
             if image.itemsize > 1 else image.copy())]


def gradient(image, **arguments):
    """scipy's morphological_gradient; for bool (which numpy cannot subtract) the exclusive or."""
    if image.dtype == np.bool_:
        return ndi.grey_dilation(image, **arguments) ^ ndi.grey_erosion(image, **arguments)
    return ndi.morphological_gradient(image, **arguments)


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.float32, np.float64, np.int64, np.bool_])
def test_every_layout_of_image_and_out_gives_scipys_result(dtype):
    rng = np.random.default_rng(5)
    image = (rng.integers(0, 2, (9, 11)) if dtype == np.bool_ else rng.integers(-50, 100, (9, 11))).astype(dtype)
    footprint = rng.random((3, 4)) < 0.6
    footprint[1, 1] = True
    for operation, peer in [("dilate", ndi.grey_dilation), ("tophat", ndi.white_tophat),
                            ("gradient", gradient)]:
        expected = peer(image, footprint=footprint, mode="nearest")
        for name, source in layouts(image):
            # scipy's centre of an even extent n is n // 2, the library's default (n - 1) // 2.
            result = _arrays.run(operation, source, footprint, (1, 2), "nearest", 0.0, None, 1)
            assert result.dtype == np.dtype(dtype) and result.flags.c_contiguous, (operation, name)
            np.testing.assert_array_equal(result, expected, err_msg=f"{operation} of {name}")
            for out_name, out in layouts(np.zeros_like(image)):
                returned = _arrays.run(operation, source, footprint, (1, 2), "nearest", 0.0, out, 1)
                assert returned is out, (operation, name, out_name)
                np.testing.assert_array_equal(out, expected, err_msg=f"{operation} of {name} into {out_name}")
        # In place: the result as if the image had been copied first.
        inplace = image.copy()
        assert _arrays.run(operation, inplace, footprint, (1, 2), "nearest", 0.0, inplace, 1) is inplace
        np.testing.assert_array_equal(inplace, expected, err_msg=f"{operation} in place")
    if dtype == np.bool_:
        # A bool difference holds only 0 and 1 bytes (the library's 0/1 differences wrap to 255: an opening
        # exceeds the image next to a constant border of True).
        opened = _arrays.run("tophat", image, np.ones((3, 3), bool), None, "constant", 1.0, None, 1)
        assert set(np.unique(opened.view(np.uint8))) <= {0, 1}
        np.testing.assert_array_equal(opened, ndi.white_tophat(image, size=3, mode="constant", cval=1.0))


def test_large_2d_calls_by_either_of_the_librarys_calls():
    # Beyond the kept plans' size, 2-D calls by cells with one border go to the library's 2-D call, the others
    # (a border per axis, a box, NaNs omitted) to the array call: each gives scipy's result.
    rng = np.random.default_rng(12)
    image = rng.random((300, 260)).astype(np.float32)
    cells = rng.random((5, 4)) < 0.5
    cells[2, 2] = True
    big = np.zeros((600, 261), np.float32)
    big[::2, 1:] = image
    for source in [image, big[::2, 1:]]:
        for modes, footprint in [("nearest", cells), ("reflect", (5, 4))]:
            on = cells if footprint is cells else np.ones(footprint, bool)
            for operation, peer in [("erode", ndi.grey_erosion), ("open", ndi.grey_opening)]:
                # An anchor off the centre: scipy's origin is anchor - extent // 2.
                result = _arrays.run(operation, source, footprint, (1, 2), modes, 0.0, None, 1)
                np.testing.assert_array_equal(result, peer(image, footprint=on, mode=modes, origin=(-1, 0)),
                                              err_msg=f"{operation} {modes} {footprint is cells}")
        # A border per axis (which scipy takes for separable footprints alone): the image padded by them.
        padded = np.pad(np.pad(image, ((3, 3), (0, 0)), mode="edge"), ((0, 0), (3, 3)), mode="wrap")
        np.testing.assert_array_equal(_arrays.run("erode", source, cells, (1, 2), ["nearest", "wrap"], 0.0, None, 1),
                                      ndi.grey_erosion(padded, footprint=cells, origin=(-1, 0))[3:-3, 3:-3])
    # NaNs omitted: as if they were the identity, the windows of NaN alone NaN.
    image[rng.random(image.shape) < 0.3] = np.nan
    omitted = _arrays.run("dilate", image, cells, (2, 2), "nearest", 0.0, None, 1, "omit")
    filled = ndi.grey_dilation(np.where(np.isnan(image), -np.inf, image), footprint=cells, mode="nearest")
    np.testing.assert_array_equal(omitted, np.where(np.isneginf(filled), np.nan, filled))


def test_empty_arrays_and_every_rank():
    for shape in [(0,), (0, 5), (4, 0), (0, 0, 3)]:
        image = np.zeros(shape, np.float32)
        result = _arrays.run("open", image, (3,) * len(shape), None, "reflect", 0.0, None, 1)
        assert result.shape == shape
    rng = np.random.default_rng(6)
    for rank in range(1, 9):
        image = rng.integers(0, 255, (3,) * rank, dtype=np.uint8)
        np.testing.assert_array_equal(_arrays.run("erode", image, (2,) * rank, (1,) * rank, "mirror", 0.0, None, 1),
                                      ndi.grey_erosion(image, size=2, mode="mirror"), err_msg=f"rank {rank}")


def test_kept_plans_serve_only_their_own_call():
    # More distinct small calls than plans are kept, each run twice in turn, some differing only in their cells
    # or their options: every result is scipy's, whatever plan was kept or replaced.
    rng = np.random.default_rng(7)
    cases = []
    for k in range(24):
        image = rng.integers(0, 255, (6 + k % 3, 7), dtype=np.uint8)
        cells = rng.random((3, 3)) < 0.5
        cells[1, 1] = True
        mode = ["reflect", "nearest", "constant", "wrap"][k % 4]
        cases.append((image, cells, mode, float(k)))
    for _ in range(2):
        for image, cells, mode, cval in cases:
            for operation, peer in [("dilate", ndi.grey_dilation), ("close", ndi.grey_closing)]:
                result = _arrays.run(operation, image, cells, None, mode, cval, None, 1)
                np.testing.assert_array_equal(result, peer(image, footprint=cells, mode=mode, cval=cval))
    assert 0 < _core.plans_kept() <= 16
    kept = _core.plans_kept()
    # A call too large for its plan to be kept leaves the table as it is.
    _arrays.run("dilate", np.zeros((300, 300), np.uint8), (3, 3), None, "reflect", 0.0, None, 1)
    assert _core.plans_kept() == kept


def test_threads_sharing_kept_plans_get_their_own_results():
    rng = np.random.default_rng(8)
    images = [rng.integers(0, 255, (5 + k % 7, 9), dtype=np.uint8) for k in range(40)]
    sizes = [(1 + k % 3, 2 + k % 4) for k in range(40)]
    expected = [ndi.grey_erosion(image, size=size, mode="wrap") for image, size in zip(images, sizes)]

    def work(seed):
        order = np.random.default_rng(seed).permutation(len(images))
        return all(np.array_equal(_arrays.run("erode", images[k], sizes[k], [n // 2 for n in sizes[k]], "wrap", 0.0,
                                              None, 1),
                                  expected[k]) for k in np.tile(order, 5))

    with ThreadPoolExecutor(8) as pool:
        assert all(pool.map(work, range(8)))


def test_any_cell_tells_an_all_zero_footprint_in_every_layout():
    for cells in [np.zeros((3, 3), bool), np.zeros((2, 0), np.uint8), np.zeros((4, 4), np.float32),
                  np.eye(3, dtype=bool)[:, 1:] * 0, [[0, 0], [0, 0]]]:
        assert _core.any_cell(cells) is False, cells
    for position in [(0, 0), (2, 2), (1, 2)]:
        for dtype in [bool, np.uint8, np.float32, np.int64]:
            cells = np.zeros((3, 3), dtype)
            cells[position] = 1
            for layout in [cells, cells.T, np.asfortranarray(cells), cells[::-1]]:
                assert _core.any_cell(layout) is True, (position, dtype)
    assert _core.any_cell(np.array([[0.5]])) is True and _core.any_cell([[0, 2]]) is True


SHIM_SCRIPT = """
import ctypes, os, numpy as np, zrmorphop, zrmorphop.ndimage as zn
from zrmorphop import _arrays
shim = ctypes.CDLL(os.environ["ZRMORPHOP_ZRMORPH_LIBRARY"])
seen = ctypes.c_int.in_dll(shim, "zrm_shim_threads")
image = np.arange(64 * 64, dtype=np.uint16).reshape(64, 64)
"""


def run_with_shim(code, status=None):
    environment = dict(os.environ, ZRMORPHOP_ZRMORPH_LIBRARY=os.environ["ZRM_BINDING_SHIM"],
                       ZRM_SHIM_LIBRARY=binding.library_path())
    if status is not None:
        environment["ZRM_SHIM_STATUS"] = str(status)
    run = subprocess.run([sys.executable, "-c", SHIM_SCRIPT + code], env=environment, capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout.split()


def test_threads_reach_the_library_as_asked_and_default_to_its_rule():
    # -1, the library's rule, wakes other threads only where they pay; 0 (every core) costs most on small images.
    seen = run_with_shim("""
for keywords in [{}, {"threads": 0}, {"threads": 1}, {"threads": 3}, {}, {"threads": np.int8(2)}]:
    for call in [lambda: zn.grey_dilation(image, size=3, **keywords), lambda: zrmorphop.opening(image, **keywords),
                 lambda: _arrays.run("dilate", image, (3, 3), None, "reflect", 0, None, keywords.get("threads", -1))]:
        seen.value = -100
        call()
        print(seen.value)
""")
    assert seen == [str(threads) for threads in (-1, 0, 1, 3, -1, 2) for _ in range(3)]


def test_a_library_failure_raises_its_error_and_leaves_out_untouched():
    printed = run_with_shim("""
target = np.full((64, 64), 77, np.uint16)
for call in [lambda: zn.grey_erosion(image, size=2, output=target),
             lambda: _arrays.run("open", image, (5, 5), None, "nearest", 0, target, 1),
             lambda: zn.binary_fill_holes(image > image.mean(), output=target)]:
    try:
        call()
    except MemoryError as error:
        print(type(error).__name__, str(error).replace(" ", "_"), int(np.all(target == 77)))
""", status=3)
    assert printed == ["MemoryError", "libzrmorph:_out_of_memory:_the_status_binding_shim_was_told_to_give", "1"] * 3


def long_call(out):
    """A call of several seconds on one thread (a random 201 x 201 footprint over 2048 x 2048 doubles), stopped
    long before its end in the tests below."""
    rng = np.random.default_rng(9)
    image = rng.random((2048, 2048))
    footprint = rng.random((201, 201)) < 0.5
    return lambda: _arrays.run("erode", image, footprint, None, "reflect", 0.0, out, 1)


def test_the_gil_is_released_during_a_call():
    # With a switch interval far beyond the call, the main thread runs during it only if the call releases the GIL.
    ran, started, seen = threading.Event(), threading.Event(), []
    image, footprint = np.random.default_rng(10).random((1024, 1024)), np.ones((61, 61), bool)

    def worker():
        started.set()
        _arrays.run("dilate", image, footprint, None, "reflect", 0.0, None, 1)
        seen.append(ran.is_set())

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        thread = threading.Thread(target=worker)
        thread.start()
        started.wait()
        ran.set()
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert seen == [True]


@pytest.mark.parametrize("given_out", [False, True])
def test_ctrl_c_stops_a_long_call_and_leaves_out_untouched(given_out):
    out = np.full((2048, 2048), -7.0) if given_out else None
    call = long_call(out)
    timer = threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
    finally:
        timer.cancel()
    # The library stopped the call (a call that ended would have left the calling thread's text empty).
    assert LIB.zrm_error_detail().decode().startswith("the progress callback stopped the call after ")
    if given_out:
        assert np.all(out == -7.0)


def test_a_sigint_handler_that_returns_lets_the_call_finish():
    image = np.random.default_rng(11).random((1024, 1024))
    footprint = np.ones((1200, 3), bool)  # 1200 chords over 2^20 pixels: a call that is watched
    assert image.size * footprint.shape[0] >= _core.WATCHED_WORK
    heard = []
    previous = signal.signal(signal.SIGINT, lambda signum, frame: heard.append(signum))
    try:
        timer = threading.Timer(0.01, os.kill, (os.getpid(), signal.SIGINT))
        timer.start()
        result = _arrays.run("dilate", image, footprint, (600, 1), "nearest", 0.0, None, 1)
        timer.join()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert heard == [signal.SIGINT]
    assert LIB.zrm_error_detail().decode() == ""
    np.testing.assert_array_equal(result, ndi.grey_dilation(image, footprint=footprint, mode="nearest"))
