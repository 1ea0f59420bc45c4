# SPDX-License-Identifier: BSD-3-Clause
"""The installed package's type hints as a type checker (mypy) reads them: its py.typed marker makes them
visible to callers, every function of the package is annotated and its code agrees with its hints, and the
hints take the documented calls and refuse wrong ones."""
import subprocess
import sys

# Calls as the guides write them; each must check clean.
CALLS = """\
import dask.array as da
import numpy as np
import zrmorphop
import zrmorphop.dask
import zrmorphop.entry_points
import zrmorphop.ndimage

image = np.zeros((4, 4), np.uint8)
result: np.ndarray = zrmorphop.dilation(image, zrmorphop.disk(1), mode="reflect", threads=2)
result = zrmorphop.opening([[1, 2], [3, 4]], [(zrmorphop.square(3), 2)], out=None, cval=1)
result = zrmorphop.morphology.black_tophat(image, zrmorphop.ellipse(2, 1, dtype=bool))
result = zrmorphop.ndimage.grey_erosion(image, size=(3, 2), output=np.uint8, origin=[0, 1])
result = zrmorphop.ndimage.white_tophat(image, footprint=[[1, 1]], output=image, mode="grid-wrap")
result = zrmorphop.entry_points.dilate(image, np.ones((1, 3), bool))
lazy: da.Array = zrmorphop.dask.closing(da.from_array(image), zrmorphop.octagon(1, 1), threads=1)
text: str = zrmorphop.__version__ + zrmorphop.ndimage.library_path()
"""

# Wrong calls, one a line after the first, with what mypy must say of each.
WRONG = [
    ("zrmorphop.dilation(image, threads='2')", 'Argument "threads" to "dilation" has incompatible type "str"'),
    ("zrmorphop.ndimage.grey_dilation(image, size=3, mode=1)",
     'Argument "mode" to "grey_dilation" has incompatible type "int"'),
    ("zrmorphop.opening(image, None, None, 'reflect')", 'Too many positional arguments for "opening"'),
    ("count: int = zrmorphop.closing(image)", "Incompatible types in assignment"),
    ("zrmorphop.disk('3')", 'Argument 1 to "disk" has incompatible type "str"'),
    ("zrmorphop.entry_points.erode(image)", 'Missing positional argument "footprint" in call to "erode"'),
    ("zrmorphop.dask.dilation(image, cval='0')", 'Argument "cval" to "dilation" has incompatible type "str"'),
]


def mypy(tmp_path, *arguments):
    command = [sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache"), "--no-error-summary",
               "--show-error-codes", *arguments]
    return subprocess.run(command, cwd=tmp_path, capture_output=True, text=True)


def test_every_function_of_the_package_is_annotated_and_agrees_with_its_hints(tmp_path):
    run = mypy(tmp_path, "--disallow-untyped-defs", "--disallow-incomplete-defs", "-p", "zrmorphop")
    assert run.returncode == 0 and run.stdout == "", run.stdout + run.stderr


def test_callers_see_the_hints(tmp_path):
    (tmp_path / "calls.py").write_text(CALLS)
    (tmp_path / "wrong.py").write_text("import numpy as np\nimport zrmorphop, zrmorphop.dask, zrmorphop.entry_points\n"
                                       "image = np.zeros((4, 4), np.uint8)\n" +
                                       "".join(line + "\n" for line, _ in WRONG))
    run = mypy(tmp_path, "calls.py", "wrong.py")
    errors = [line for line in run.stdout.splitlines() if ": error: " in line]
    assert not [line for line in errors if not line.startswith("wrong.py:")], run.stdout + run.stderr
    first = 4
    assert {int(error.split(":")[1]) for error in errors} == set(range(first, first + len(WRONG))), run.stdout
    for number, (line, message) in enumerate(WRONG, start=first):
        said = [error for error in errors if error.startswith(f"wrong.py:{number}: ")]
        assert any(message in error for error in said), (line, message, said)
