# SPDX-License-Identifier: BSD-3-Clause
"""The installed package: a platform wheel with its libraries inside, found beside it wherever it is copied,
its version, its documentation, and the GIL released during calls."""
import importlib.metadata
import os
import pathlib
import pydoc
import shutil
import subprocess
import sys
import threading
import time

import numpy as np

import zrmorphop
import zrmorphop.ndimage

PACKAGE_DIR = pathlib.Path(zrmorphop.__file__).resolve().parent
LIBRARY_DIR = PACKAGE_DIR / "_libs"
LIBRARIES = ["libzrmorph.so", "libzrmorphop_ipp.so", "libzripp.so.1"]


def test_the_libraries_loaded_are_the_ones_inside_the_package():
    for library in LIBRARIES:
        assert (LIBRARY_DIR / library).is_file(), library
    assert pathlib.Path(zrmorphop.ndimage.library_path()).resolve() == LIBRARY_DIR / "libzrmorph.so"
    assert pathlib.Path(zrmorphop.library_path()).resolve() == LIBRARY_DIR / "libzrmorphop_ipp.so"


def test_a_copy_of_the_package_elsewhere_loads_its_own_libraries(tmp_path):
    # As on another machine: no variable, no loader path, the build folder gone from view.
    shutil.copytree(PACKAGE_DIR, tmp_path / "site" / "zrmorphop", ignore=shutil.ignore_patterns("__pycache__"))
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith("ZRMORPHOP_") and key not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    environment["PYTHONPATH"] = str(tmp_path / "site")
    code = ("import numpy as np, zrmorphop, zrmorphop.ndimage as n; "
            "print(n.library_path()); print(zrmorphop.library_path()); "
            "print(zrmorphop.erode(np.arange(6, dtype=np.uint8).reshape(2, 3), np.ones((1, 2), bool)).tolist()); "
            "print(zrmorphop.erosion(np.arange(6, dtype=np.uint8).reshape(2, 3), np.ones((1, 2), bool)).tolist())")
    run = subprocess.run([sys.executable, "-c", code], env=environment, cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[:2] == [str(tmp_path / "site" / "zrmorphop" / "_libs" / name) for name in LIBRARIES[:2]]
    assert lines[2:] == ["[[0, 1, 2], [3, 4, 5]]", "[[0, 0, 1], [3, 3, 4]]"]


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


def test_help_names_the_modules_and_functions():
    text = pydoc.render_doc(zrmorphop, renderer=pydoc.plaintext)
    contents = text.split("PACKAGE CONTENTS", 1)[1].split("FUNCTIONS", 1)[0].split()
    assert set(contents) == {"_library", "_zrmorph", "dask", "entry_points", "morphology", "ndimage"}, contents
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


def test_dask_is_imported_only_by_its_submodule():
    code = ("import sys, numpy as np, zrmorphop; zrmorphop.opening(np.zeros((3, 3), np.uint8)); "
            "print('dask' in sys.modules); import zrmorphop.dask; print('dask' in sys.modules)")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["False", "True"]
