# SPDX-License-Identifier: BSD-3-Clause
"""Run against an install prefix: the installed zrmorphop package must load the installed libraries beside it
and carry its compiled binding."""
import pathlib
import sys

import numpy as np

import zrmorphop
import zrmorphop.ndimage

prefix_libdir = pathlib.Path(sys.argv[1]).resolve()
library = pathlib.Path(zrmorphop.library_path())
if library.parent.resolve() != prefix_libdir:
    sys.exit(f"loaded {library}, expected a library in {prefix_libdir}")
# A 1x2 footprint has its anchor in column 0; with only its right cell on, erosion takes the right
# neighbour, and the last column reads only the border, which is the identity 255.
result = zrmorphop.erode(np.arange(6, dtype=np.uint8).reshape(2, 3), np.array([[False, True]])).tolist()
if result != [[1, 2, 255], [4, 5, 255]]:
    sys.exit(f"erode gave {result}")
# The scipy-compatible module runs in the installed libzrmorph, found by the same record.
second = pathlib.Path(zrmorphop.ndimage.library_path())
if second.parent.resolve() != prefix_libdir or second.name != "libzrmorph.so":
    sys.exit(f"zrmorphop.ndimage loaded {second}, expected libzrmorph.so in {prefix_libdir}")
result = zrmorphop.ndimage.grey_erosion(np.arange(6, dtype=np.uint8).reshape(2, 3), size=(1, 2)).tolist()
if result != [[0, 0, 1], [3, 3, 4]]:
    sys.exit(f"zrmorphop.ndimage.grey_erosion gave {result}")
# The compiled binding is the package's own, beside its modules.
from zrmorphop import _core  # noqa: E402
core = pathlib.Path(_core.__file__)
if core.parent != pathlib.Path(zrmorphop.__file__).parent or not core.name.startswith("_core."):
    sys.exit(f"zrmorphop._core is {core}, not the package's own compiled binding")
print(f"zrmorphop Python package: ok ({library}, {second}, {core.name})")
