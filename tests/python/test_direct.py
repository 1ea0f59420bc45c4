# SPDX-License-Identifier: BSD-3-Clause
"""The one-call path of ndimage and morphology against their general path: the same results and errors where it
applies, and left to the general path where an argument needs the general path's handling."""
import numpy as np
import pytest

from zrmorphop import morphology as zm
from zrmorphop import ndimage as zn

RNG = np.random.default_rng(2026)
IMAGE = RNG.integers(0, 256, (8, 9), dtype=np.uint8)
SWAPPED = RNG.integers(-999, 999, (8, 9)).astype(">i2")
VOLUME = RNG.random((5, 6, 7)).astype(np.float32)
WITH_NAN = np.where(RNG.random((8, 9)) < 0.2, np.nan, RNG.random((8, 9)))
CELLS = np.array([[1, 0, 0], [1, 1, 0], [0, 0, 1]], bool)
EVEN = np.array([[1, 0], [1, 1]], bool)
TWOS = np.array([[0, 2, 0], [2, 2, 7]], np.uint8)

# (function, image, keywords, whether the one-call path takes them)
NDIMAGE_CASES = [
    (zn.grey_dilation, IMAGE, dict(size=3), True),
    (zn.grey_dilation, IMAGE, dict(size=(3, 5), mode="constant", cval=7), True),
    (zn.grey_dilation, IMAGE, dict(footprint=np.ones((3, 3), bool)), True),
    (zn.grey_dilation, IMAGE, dict(footprint=CELLS, mode="wrap"), True),
    (zn.grey_dilation, IMAGE, dict(size=(2, 4)), True),
    (zn.grey_dilation, IMAGE, dict(footprint=EVEN, mode="mirror"), True),
    (zn.grey_erosion, IMAGE, dict(footprint=TWOS, mode="nearest"), True),
    (zn.grey_opening, IMAGE, dict(size=(3, 2), mode="grid-wrap"), True),
    (zn.grey_closing, IMAGE.astype(bool), dict(footprint=CELLS), True),
    (zn.morphological_gradient, IMAGE, dict(size=3), True),
    (zn.white_tophat, VOLUME, dict(size=(3, 2, 3)), True),
    (zn.black_tophat, VOLUME, dict(size=4, mode="constant", cval=-1.5), True),
    (zn.maximum_filter, IMAGE, dict(size=(2, 3)), True),
    (zn.minimum_filter, IMAGE, dict(size=4, mode="nearest"), True),
    (zn.grey_dilation, WITH_NAN, dict(size=3, nan_policy="omit"), True),
    (zn.grey_erosion, WITH_NAN, dict(size=3), True),
    (zn.grey_dilation, SWAPPED, dict(size=3), False),
    (zn.grey_dilation, IMAGE, dict(size=9), False),
    (zn.grey_dilation, IMAGE, dict(size=(3, 12), mode="constant", cval=3), False),
    (zn.grey_dilation, IMAGE, dict(footprint=np.ones((9, 3), bool), mode="wrap"), False),
    (zn.grey_dilation, IMAGE, dict(size=3, origin=1), False),
    (zn.grey_dilation, IMAGE, dict(size=(2, 4), origin=(-1, 1)), False),
    (zn.grey_dilation, IMAGE, dict(footprint=CELLS, origin=-1), False),
    (zn.grey_dilation, IMAGE, dict(size=3, mode=("wrap", "constant"), cval=9), False),
    (zn.grey_dilation, IMAGE, dict(size=3, output=np.int32), False),
    (zn.grey_dilation, IMAGE, dict(size=3, structure=np.zeros((3, 3)) + 2), False),
    (zn.grey_dilation, IMAGE, dict(size=np.int64(3)), False),
    (zn.grey_dilation, IMAGE, dict(size=[3, 3]), False),
    (zn.grey_dilation, IMAGE, dict(footprint=CELLS.astype(np.int32)), False),
    (zn.grey_dilation, IMAGE, dict(footprint=np.ones((6, 6), bool)[::2, ::2]), False),
    (zn.grey_dilation, IMAGE[:, ::-1], dict(size=3), True),
    (zn.grey_dilation, IMAGE.tolist(), dict(size=3), False),
    (zn.maximum_filter, IMAGE, dict(footprint=CELLS), False),
    (zn.grey_dilation, IMAGE.astype(np.float16), dict(size=3), False),
    (zn.grey_dilation, np.array(5, np.uint8), dict(size=3), False),
]

MORPHOLOGY_CASES = [
    (zm.dilation, IMAGE, dict(footprint=zm.square(3)), True),
    (zm.dilation, IMAGE, dict(), True),
    (zm.erosion, IMAGE, dict(footprint=CELLS, mode="reflect"), True),
    (zm.opening, IMAGE, dict(footprint=EVEN), True),
    (zm.closing, IMAGE, dict(footprint=TWOS, mode="constant", cval=4), True),
    (zm.white_tophat, VOLUME, dict(footprint=zm.ball(1)), True),
    (zm.black_tophat, VOLUME, dict(), True),
    (zm.binary_dilation, IMAGE > 128, dict(footprint=zm.disk(1)), True),
    (zm.dilation, IMAGE, dict(footprint=EVEN, shift_x=True), False),
    (zm.dilation, IMAGE, dict(footprint=zm.square(9)), False),
    (zm.dilation, IMAGE[:2], dict(), False),
    (zm.dilation, SWAPPED, dict(), False),
    (zm.dilation, IMAGE, dict(mode="max"), False),
    (zm.erosion, IMAGE, dict(mode="min"), False),
    (zm.dilation, IMAGE, dict(out=np.empty((8, 9), np.uint8)), False),
    (zm.dilation, IMAGE, dict(footprint=zm.square(3, decomposition="sequence")), False),
    (zm.dilation, IMAGE, dict(footprint=CELLS.tolist()), False),
    (zm.dilation, IMAGE, dict(footprint=np.ones((3, 3), np.float64)), False),
    (zm.dilation, np.array(7, np.int16), dict(), False),
]


def _spied(module, monkeypatch):
    """module's one-call path, recording whether each call took it."""
    direct, taken = module._direct, []

    def spy(*arguments):
        result = direct(*arguments)
        taken.append(result is not None)
        return result
    monkeypatch.setattr(module, "_direct", spy)
    return taken


def _general(module, function, image, keywords, monkeypatch):
    """function's result (or error) through the general path alone."""
    with monkeypatch.context() as patch:
        patch.setattr(module, "_direct", lambda *arguments: None)
        return _outcome(function, image, keywords)


def _outcome(function, image, keywords):
    try:
        return function(image, **keywords)
    except Exception as error:  # the errors must match as well
        return type(error), str(error)


def _check(module, function, image, keywords, takes, monkeypatch):
    expected = _general(module, function, image, keywords, monkeypatch)
    taken = _spied(module, monkeypatch)
    result = _outcome(function, image, keywords)
    # An argument the general path handles first (a structure, a 0-D image) may keep the one-call path from looking.
    assert taken == [True] if takes else not any(taken)
    assert isinstance(result, np.ndarray) and isinstance(expected, np.ndarray)
    assert result.dtype == expected.dtype and result.shape == expected.shape
    np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("function, image, keywords, takes", NDIMAGE_CASES)
def test_ndimage_one_call_path_equals_the_general_path(function, image, keywords, takes, monkeypatch):
    _check(zn, function, image, keywords, takes, monkeypatch)


@pytest.mark.parametrize("function, image, keywords, takes", MORPHOLOGY_CASES)
def test_morphology_one_call_path_equals_the_general_path(function, image, keywords, takes, monkeypatch):
    _check(zm, function, image, keywords, takes, monkeypatch)


# Arguments the general path refuses: the public call must raise its error, whichever path looks at them first.
REFUSED = [
    (zn, zn.grey_dilation, IMAGE, dict(size=0)),
    (zn, zn.grey_dilation, IMAGE, dict(size=(3, -1))),
    (zn, zn.grey_dilation, IMAGE, dict(size=(3, 3, 3))),
    (zn, zn.grey_dilation, IMAGE, dict(footprint=np.zeros((3, 3), bool))),
    (zn, zn.grey_dilation, IMAGE, dict(footprint=np.ones(3, bool))),
    (zn, zn.grey_dilation, IMAGE, dict(size=3, mode="bogus")),
    (zn, zn.grey_dilation, IMAGE, dict(size=3, nan_policy="skip")),
    (zn, zn.grey_dilation, IMAGE, dict(size=3, threads="2")),
    (zn, zn.grey_dilation, IMAGE, dict(size=3, threads=-5)),
    (zn, zn.grey_dilation, IMAGE, dict(size=3, cval="high")),
    (zn, zn.grey_dilation, IMAGE.astype(np.complex64), dict(size=3)),
    (zn, zn.grey_dilation, np.zeros((2,) * 9, np.uint8), dict(size=1)),
    (zm, zm.dilation, IMAGE, dict(footprint=np.zeros((3, 3), np.uint8))),
    (zm, zm.dilation, IMAGE, dict(footprint=np.ones(3, bool))),
    (zm, zm.dilation, IMAGE, dict(mode="bogus")),
    (zm, zm.dilation, IMAGE, dict(threads=1.5)),
    (zm, zm.dilation, IMAGE, dict(cval="low", mode="constant")),
    (zm, zm.dilation, IMAGE.astype(np.complex64), dict()),
]


@pytest.mark.parametrize("module, function, image, keywords", REFUSED)
def test_refused_arguments_raise_the_general_paths_error(module, function, image, keywords, monkeypatch):
    expected = _general(module, function, image, keywords, monkeypatch)
    assert isinstance(expected, tuple), "the general path accepted the arguments"
    assert _outcome(function, image, keywords) == expected
