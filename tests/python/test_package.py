# SPDX-License-Identifier: BSD-3-Clause
"""The installed package: a platform wheel with its libraries inside, found beside it wherever it is copied,
its version, its documentation, the GIL released during calls and Ctrl-C honoured during them."""
import importlib.metadata
import os
import pathlib
import pydoc
import shutil
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import zrmorphop
import zrmorphop.ndimage

PACKAGE_DIR = pathlib.Path(zrmorphop.__file__).resolve().parent
LIBRARY_DIR = PACKAGE_DIR / "_libs"
LIBRARIES = ["libzrmorph.so", "libzrmorphop_ipp.so", "libzripp.so.1", "libzrmorph_engine.so.1"]


def test_the_libraries_loaded_are_the_ones_inside_the_package():
    for library in LIBRARIES:
        assert (LIBRARY_DIR / library).is_file(), library
    assert pathlib.Path(zrmorphop.ndimage.library_path()).resolve() == LIBRARY_DIR / "libzrmorph.so"
    assert pathlib.Path(zrmorphop.library_path()).resolve() == LIBRARY_DIR / "libzrmorphop_ipp.so"
    # The compiled binding is the wheel's own, beside the package's modules.
    from zrmorphop import _core
    assert pathlib.Path(_core.__file__).parent.resolve() == PACKAGE_DIR


def test_a_copy_of_the_package_elsewhere_loads_its_own_libraries(tmp_path):
    # As on another machine: no variable, no loader path, the build folder gone from view.
    shutil.copytree(PACKAGE_DIR, tmp_path / "site" / "zrmorphop", ignore=shutil.ignore_patterns("__pycache__"))
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith("ZRMORPHOP_") and key not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    environment["PYTHONPATH"] = str(tmp_path / "site")
    code = ("import numpy as np, zrmorphop, zrmorphop.ndimage as n; "
            "print(n.library_path()); print(zrmorphop.library_path()); "
            "print(zrmorphop.erode(np.arange(6, dtype=np.uint8).reshape(2, 3), np.ones((1, 2), bool)).tolist()); "
            "print(zrmorphop.erosion(np.arange(6, dtype=np.uint8).reshape(2, 3), np.ones((1, 2), bool)).tolist()); "
            "print(sorted({line.split()[-1] for line in open('/proc/self/maps') if 'libzrmorph_engine' in line}))")
    run = subprocess.run([sys.executable, "-c", code], env=environment, cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[:2] == [str(tmp_path / "site" / "zrmorphop" / "_libs" / name) for name in LIBRARIES[:2]]
    assert lines[2:4] == ["[[0, 1, 2], [3, 4, 5]]", "[[0, 0, 1], [3, 3, 4]]"]
    # Both faces ran on one engine, the one in the copy.
    assert lines[4] == str([str(tmp_path / "site" / "zrmorphop" / "_libs" / "libzrmorph_engine.so.1")])


def test_version_is_the_projects_everywhere():
    expected = os.environ.get("ZRMORPHOP_PROJECT_VERSION")
    assert zrmorphop.__version__ == importlib.metadata.version("zrmorphop")
    if expected:
        assert zrmorphop.__version__ == expected


def test_metadata_and_wheel_tag():
    distribution = importlib.metadata.distribution("zrmorphop")
    assert distribution.metadata["License"] == "BSD-3-Clause"
    wheel = distribution.read_text("WHEEL")
    assert "Root-Is-Purelib: false" in wheel
    tags = [line.split(":", 1)[1].strip() for line in wheel.splitlines() if line.startswith("Tag:")]
    assert tags and all(not tag.endswith("none-any") and "linux" in tag for tag in tags), tags
    # The PEP 561 marker, so that type checkers read the package's hints.
    assert "zrmorphop/py.typed" in [str(path) for path in distribution.files]


def test_help_names_the_modules_and_functions():
    text = pydoc.render_doc(zrmorphop, renderer=pydoc.plaintext)
    contents = text.split("PACKAGE CONTENTS", 1)[1].split("FUNCTIONS", 1)[0].split()
    assert set(contents) == {"_arguments", "_arrays", "_binary", "_core", "_crop", "_dask_chunks", "_dask_settle",
                             "_decompose", "_footprints", "_grey", "_library", "_packed",
                             "_reconstruct", "_zrmorph", "dask", "entry_points", "morphology", "ndimage"}, contents
    for name in ("zrmorphop.morphology", "zrmorphop.ndimage", "zrmorphop.dask", "dilation", "black_tophat",
                 "octagon", "threads", ">>> "):
        assert name in text, name
    for function in zrmorphop.__all__:
        value = getattr(zrmorphop, function)
        if callable(value):
            assert value.__doc__ and ">>>" in value.__doc__, function
            assert value.__annotations__, function


def test_calls_release_the_gil():
    # While one thread is inside the library, another must keep running Python code.
    image = np.random.default_rng(1).integers(0, 256, (3000, 3000)).astype(np.uint8)
    inside, ticks = [], []

    def work():
        start = time.perf_counter()
        zrmorphop.opening(image, zrmorphop.disk(15), threads=1)
        inside.extend((start, time.perf_counter()))

    worker = threading.Thread(target=work)
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = inside
    during = [tick for tick in ticks if start < tick < end]
    # Held through the call, the GIL would let this thread tick only before the call began.
    assert end - start > 0.02 and during and during[-1] - during[0] > 0.5 * (end - start), (end - start, len(during))


# A call of some seconds on one or two threads, in many bands, into an output no result value reaches (the
# image is in [0, 1)); it reports how it ended and how much of the output was written.
LONG_CALL = """
import signal, sys, numpy as np, zrmorphop.ndimage as zn
threads, handler = int(sys.argv[1]), sys.argv[2]
if handler == "returns":
    signal.signal(signal.SIGINT, lambda signum, frame: print("handled", flush=True))
rng = np.random.default_rng(0)
image, footprint = rng.random((4000, 2000)), rng.random((63, 801)) < 0.5
out = np.full(image.shape, 2.0)
print("calling", flush=True)
try:
    zn.grey_dilation(image, footprint=footprint, output=out, threads=threads)
    print("completed")
except KeyboardInterrupt:
    print("interrupted")
print("written", int((out != 2).sum()), "unwritten", int((out == 2).sum()))
"""


@pytest.mark.parametrize("threads, handler, ends", [(1, "default", "interrupted"), (2, "default", "interrupted"),
                                                     (0, "returns", "completed")])
def test_ctrl_c_stops_a_long_call(threads, handler, ends):
    image_size = 4000 * 2000
    child = subprocess.Popen([sys.executable, "-c", LONG_CALL, str(threads), handler], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "calling\n"
    time.sleep(0.5)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=300)
    lines = out.split("\n")
    assert child.returncode == 0, err
    *handled, ended, counts = [line for line in lines if line]
    assert ended == ends and handled == (["handled"] if handler == "returns" else []), out
    written, unwritten = int(counts.split()[1]), int(counts.split()[3])
    if ends == "interrupted":
        # Stopped part way, into a scratch array: the output given is untouched.
        assert written == 0 and unwritten == image_size, out
    else:
        # A handler that returns lets the call finish.
        assert unwritten == 0, out


def test_dask_is_imported_only_by_its_submodule():
    code = ("import sys, numpy as np, zrmorphop; zrmorphop.opening(np.zeros((3, 3), np.uint8)); "
            "print('dask' in sys.modules); import zrmorphop.dask; print('dask' in sys.modules)")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["False", "True"]
