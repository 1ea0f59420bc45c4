# SPDX-License-Identifier: BSD-3-Clause
"""scikit-image's own tests of reconstruction, h_maxima, h_minima, local_maxima and local_minima, run in place
from the installed scikit-image with zrmorphop.morphology's functions put in place of its own."""
import importlib.util
import pathlib

import pytest

from zrmorphop import morphology as zm

skimage = pytest.importorskip("skimage")
import skimage.morphology.extrema as extrema  # noqa: E402
import skimage.morphology.grayreconstruct as grayreconstruct  # noqa: E402

NAMES = ["reconstruction", "h_maxima", "h_minima", "local_maxima", "local_minima"]
for name in NAMES[1:]:
    setattr(extrema, name, getattr(zm, name))
grayreconstruct.reconstruction = zm.reconstruction

# Tests of scikit-image's private helpers or of behaviour that differs here on purpose, with the reason.
DESELECTED = {
    "TestExtrema::test_saturated_arithmetic": "tests scikit-image's private _add_constant_clip helpers only",
    "TestLocalMaxima::test_exceptions": "float16 is served here (exactly, in float32), scikit-image refuses it; "
                                        "the other refusals it checks are tested in test_reconstruct.py",
    "test_deprecated_import": "tests scikit-image's module alias greyreconstruct",
}


def _load(file_name):
    path = pathlib.Path(skimage.__file__).parent / "morphology" / "tests" / file_name
    spec = importlib.util.spec_from_file_location(f"peer_{path.stem}", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


for _module in (_load("test_reconstruction.py"), _load("test_extrema.py")):
    for _name, _value in vars(_module).items():
        if _name.startswith(("test_", "Test")):
            globals()[_name] = _value


@pytest.fixture(autouse=True)
def _deselected(request):
    for key, reason in DESELECTED.items():
        if request.node.nodeid.endswith(key):
            pytest.skip(reason)
