# SPDX-License-Identifier: BSD-3-Clause
"""scipy's own tests of its morphology (the test_morphology.py Debian installs, run where it lies) against
zrmorphop.ndimage: inside that module scipy.ndimage is replaced by a view that gives zrmorphop.ndimage's function
for every name zrmorphop.ndimage provides and scipy's for the rest, and the tests that call at least one of those
names are collected here. Tests left out are listed in DESELECTED with the reason."""
import importlib
import inspect
import types

import pytest
import scipy.ndimage

import zrmorphop.ndimage

SUITE = importlib.import_module("scipy.ndimage.tests.test_morphology")
OURS = set(zrmorphop.ndimage.__all__) - {"library_path"}

# Collected tests whose expected result is behaviour scipy leaves undefined, by name (test or test[parameters]).
_OUT_OF_RANGE = ("expects scipy's bytes for a bool image opened or closed by a structure of ones: scipy casts each "
                 "cell's sum (0 - 1, 1 + 1) to bool's byte, except at the first cell it visits, and C leaves the "
                 "cast of a value out of the type's range undefined; so the expected result depends on scipy's order "
                 "of cells and its compiler (ours saturates: see zrmorphop.ndimage)")
DESELECTED = {
    "TestNdimageMorphology::test_white_tophat03": _OUT_OF_RANGE,
    "TestNdimageMorphology::test_black_tophat03": _OUT_OF_RANGE,
}


class _Substituted(types.ModuleType):
    """scipy.ndimage with zrmorphop.ndimage's functions in place of scipy's of the same name."""

    def __getattr__(self, name):
        source = zrmorphop.ndimage if name in OURS else scipy.ndimage
        return getattr(source, name)


SUITE.ndimage = _Substituted("scipy.ndimage")


def _strings(value):
    """The strings in a mark's argument (nested sequences too)."""
    if isinstance(value, str):
        return {value}
    if isinstance(value, (list, tuple)):
        return set().union(*map(_strings, value)) if value else set()
    return set()


def _names(function):
    """The names a test refers to: attribute and global names and strings in its code (nested code too), and the
    strings its parameters take (a test that calls getattr(ndimage, name) over names names them there)."""
    names, codes = set(), [function.__code__]
    while codes:
        code = codes.pop()
        names.update(code.co_names)
        names.update(const for const in code.co_consts if isinstance(const, str))
        codes.extend(const for const in code.co_consts if isinstance(const, types.CodeType))
    for mark in getattr(function, "pytestmark", []):
        names |= _strings(list(mark.args))
    return names


def _exercises(function, owner=None):
    names = _names(function)
    if owner is not None and hasattr(owner, "setup_method"):
        names |= _names(owner.setup_method)
    return bool(names & OURS)


SELECTED = []
for _name, _value in vars(SUITE).items():
    if _name.startswith("test_") and inspect.isfunction(_value) and _exercises(_value):
        globals()[_name] = _value
        SELECTED.append(_name)
    elif _name.startswith("Test") and inspect.isclass(_value):
        _tests = {name: member for name, member in vars(_value).items()
                  if name.startswith("test_") and inspect.isfunction(member)}
        _kept = {name for name, member in _tests.items() if _exercises(member, _value)}
        if _kept:
            # A subclass without the tests that exercise none of ours names (None is not collected).
            globals()[_name] = type(_name, (_value,), {name: None for name in _tests if name not in _kept})
            SELECTED.extend(f"{_name}::{name}" for name in sorted(_kept))


@pytest.fixture(autouse=True)
def _deselected(request):
    owner = request.node.cls.__name__ + "::" if request.node.cls else ""
    name = owner + request.node.name
    for key, reason in DESELECTED.items():
        if name == key or name.split("[")[0] == key:
            pytest.skip(reason)


def test_every_deselected_test_is_collected():
    # A deselection that names no collected test would hide nothing and go stale unseen.
    assert {name.split("[")[0] for name in DESELECTED} <= set(SELECTED)


def test_the_suite_exercises_every_grey_function():
    # A rename on either side, or a test module that no longer reaches ours, shows here rather than as fewer tests.
    called = set()
    for name in SELECTED:
        owner, _, method = name.rpartition("::")
        cls = getattr(SUITE, owner) if owner else None
        called |= _names(getattr(cls, method) if cls else getattr(SUITE, method))
    expected = {"grey_dilation", "grey_erosion", "grey_opening", "grey_closing", "morphological_gradient",
                "white_tophat", "black_tophat"}
    assert expected <= called, expected - called
    # And the suite reaches ours, not scipy's.
    assert all(getattr(SUITE.ndimage, name) is getattr(zrmorphop.ndimage, name) for name in OURS)
