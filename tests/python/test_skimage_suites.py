# SPDX-License-Identifier: BSD-3-Clause
"""scikit-image's own tests of its grey and binary morphology, reconstruction and extrema (test_gray.py,
test_binary.py, test_reconstruction.py and test_extrema.py as the installed scikit-image ships them, 3-D cases
included), run in place with zrmorphop.morphology's functions and footprint
builders put in place of scikit-image's. Nothing of those files is copied: they are imported from the installed
package, and their tests are collected here under a prefix naming the file.

The tests left out are listed in LEFT_OUT with the reason; each is reported as skipped with it."""
import contextlib
import importlib.util
import inspect
import pathlib
import unittest

import pytest

from zrmorphop import morphology as zm

skimage_morphology = pytest.importorskip("skimage.morphology")
from skimage.morphology import binary, extrema, footprints, gray, grayreconstruct  # noqa: E402

SUITES = pathlib.Path(skimage_morphology.__file__).parent / "tests"
# Each scikit-image module and the names of its that ours stand in for.
SUBSTITUTES = {
    gray: ["erosion", "dilation", "opening", "closing", "white_tophat", "black_tophat"],
    binary: ["binary_erosion", "binary_dilation", "binary_opening", "binary_closing"],
    footprints: ["square", "rectangle", "diamond", "disk", "ellipse", "cube", "octahedron", "ball", "octagon",
                 "star"],
    grayreconstruct: ["reconstruction"],
    extrema: ["h_maxima", "h_minima", "local_maxima", "local_minima"],
}
# The package's own names (0.19 exports no ellipse there).
SUBSTITUTES[skimage_morphology] = [name for names in list(SUBSTITUTES.values()) for name in names
                                   if hasattr(skimage_morphology, name)]

_BORDER = ("even footprints at the border: before an opening or closing by an even footprint scikit-image 0.19 "
           "pads the image with its edge values; here, as in scipy's grey_closing, the intermediate result is "
           "extended by the border rule, so a bright pixel next to the border grows into it in a closing by an "
           "even footprint (docs/python.md, where results differ)")
# (file, test or Class.method): why it is left out.
LEFT_OUT = {
    ("test_gray.py", "TestEccentricStructuringElements.test_dilate_erode_symmetry"):
        "even footprints: scikit-image 0.19's grey erosion pads an even 2-D footprint at the start and its "
        "dilation mirrors the footprint, so both take the same window and are complements; here the centre is "
        "extent // 2 for both, as in scipy, and dilation is erosion's adjoint (openings and closings are true "
        "ones): erosion(pad_footprint(fp, pad_end=False)) gives theirs (docs/python.md, where results differ)",
    ("test_gray.py", "TestEccentricStructuringElements.test_close_white_pixel"): _BORDER,
    ("test_gray.py", "TestEccentricStructuringElements.test_black_tophat_white_pixel"): _BORDER,
    ("test_gray.py", "TestMorphology.test_gray_morphology"):
        "its table of stored results holds square(2)'s, an even footprint (see the reasons above); "
        "test_morphology.py's test_stored_results_of_scikit_image checks every other entry of the same file",
    ("test_extrema.py", "TestLocalMaxima.test_exceptions"):
        "float16 is served here (exactly, computed in float32) where scikit-image refuses it; the other refusals "
        "it checks are tested in test_reconstruct.py",
}


@contextlib.contextmanager
def substituted():
    """scikit-image's functions replaced by ours for the time of the block."""
    saved = {(module, name): getattr(module, name) for module, names in SUBSTITUTES.items() for name in names}
    try:
        for module, name in saved:
            setattr(module, name, getattr(zm, name))
        yield
    finally:
        for (module, name), value in saved.items():
            setattr(module, name, value)


def load(file_name):
    """The installed test module, imported from its place with ours substituted (so that the lists of
    functions it makes at import hold ours)."""
    spec = importlib.util.spec_from_file_location(f"skimage_suite_{file_name[:-3]}", SUITES / file_name)
    module = importlib.util.module_from_spec(spec)
    with substituted():
        spec.loader.exec_module(module)
    return module


def left_out(cls, method, reason):
    """cls's method as a test skipped with the reason, in unittest's way for its test cases."""
    if issubclass(cls, unittest.TestCase):
        return unittest.skip(reason)(getattr(cls, method))
    return pytest.mark.skip(reason=reason)(getattr(cls, method))


def collect(file_name, prefix):
    """The module's tests under names starting with prefix, those in LEFT_OUT replaced by a skip with the reason."""
    module = load(file_name)
    tests = {}
    for name, value in vars(module).items():
        if name.startswith("test_") and inspect.isfunction(value):
            reason = LEFT_OUT.get((file_name, name))
            tests[f"test_{prefix}_{name[5:]}"] = pytest.mark.skip(reason=reason)(value) if reason else value
        elif name.startswith("Test") and inspect.isclass(value):
            methods = {test.split(".", 1)[1]: left_out(value, test.split(".", 1)[1], reason)
                       for (suite, test), reason in LEFT_OUT.items()
                       if suite == file_name and test.startswith(name + ".")}
            tests[f"Test{prefix.capitalize()}{name[4:]}"] = type(name, (value,), methods)
    return tests


globals().update(collect("test_gray.py", "gray"))
globals().update(collect("test_binary.py", "binary"))
globals().update(collect("test_reconstruction.py", "reconstruction"))
globals().update(collect("test_extrema.py", "extrema"))


def run_left_out(file_name, test):
    """Runs one test of LEFT_OUT as its file defines it (setUp first for a test case)."""
    module = load(file_name)
    cls_name, method = test.split(".") if "." in test else (None, test)
    if cls_name is None:
        return getattr(module, method)()
    instance = getattr(module, cls_name)(method) if issubclass(getattr(module, cls_name), unittest.TestCase) \
        else getattr(module, cls_name)()
    if hasattr(instance, "setUp"):
        instance.setUp()
    return getattr(instance, method)()


@pytest.mark.parametrize("file_name, test", sorted(LEFT_OUT))
def test_left_out_tests_fail_against_ours_alone(file_name, test):
    # Each test left out passes with scikit-image's functions and fails with ours, so the list holds exactly the
    # differences it names.
    run_left_out(file_name, test)
    with substituted(), pytest.raises((AssertionError, pytest.fail.Exception)):
        run_left_out(file_name, test)


@pytest.fixture(autouse=True)
def ours(request):
    """Every test here runs with ours in place, but the check of LEFT_OUT, which substitutes them itself."""
    if request.node.name.startswith("test_left_out_tests_fail_against_ours_alone"):
        yield
        return
    with substituted():
        yield
