# SPDX-License-Identifier: BSD-3-Clause
"""Locates and loads libzrmorphop_ipp (and finds libzrmorph by the same rules), declares the eight functions and
the platform library's size queries."""
import ctypes
import ctypes.util
import os
import pathlib
from typing import Any, Callable, Dict, Optional, Tuple, Type

LIBRARY_NAME = "libzrmorphop_ipp.so"
ENVIRONMENT_VARIABLE = "ZRMORPHOP_LIBRARY"
# The C API, found the same way: its own variable, the same install record, the system loader.
ZRMORPH_LIBRARY_NAME = "libzrmorph.so"
ZRMORPH_ENVIRONMENT_VARIABLE = "ZRMORPHOP_ZRMORPH_LIBRARY"
# Written by `cmake --install` into the installed package: the library's folder relative to the package.
# A source checkout has none, so nothing near it is ever loaded without being named.
INSTALL_RECORD = "_library_dir.txt"

_TYPE_NAMES = ("uint8", "int16", "uint16", "real32")
C_TYPES: Dict[str, Type[ctypes._SimpleCData]] = {"uint8": ctypes.c_uint8, "int16": ctypes.c_int16,
                                                  "uint16": ctypes.c_uint16, "real32": ctypes.c_float}
_PLATFORM_TYPE_CODES = {"uint8": "8u", "int16": "16s", "uint16": "16u", "real32": "32f"}


class Size(ctypes.Structure):
    """The platform library's zripp_size: width is the contiguous extent, both in elements."""
    _fields_ = (("width", ctypes.c_int32), ("height", ctypes.c_int32))


def _installed_library(package_dir: pathlib.Path, library_name: str) -> Optional[str]:
    """The library that `cmake --install` put in place with this package, or None."""
    record = package_dir / INSTALL_RECORD
    if not record.is_file():
        return None
    candidate = pathlib.Path(os.path.normpath(package_dir / record.read_text().strip())) / library_name
    return str(candidate) if candidate.is_file() else None


def find_library(library_name: str = LIBRARY_NAME, variable: str = ENVIRONMENT_VARIABLE,
                 built_in: str = "build/morphop") -> str:
    """The library to load: $variable (an absolute path), else the one installed with this package, else the
    system loader's. No folder is searched."""
    explicit = os.environ.get(variable)
    if explicit:
        # The loader resolves a relative name against its own search path, not the working folder, so the
        # file checked here and the file loaded could differ.
        if not os.path.isabs(explicit):
            raise ImportError(f"{variable}={explicit!r} is a relative path; set it to the absolute "
                              f"path of {library_name} or unset it")
        if not os.path.isfile(explicit):
            raise ImportError(f"{variable}={explicit!r} is not a file; set it to the absolute path of "
                              f"{library_name} or unset it")
        return explicit
    installed = _installed_library(pathlib.Path(__file__).resolve().parent, library_name)
    if installed:
        return installed
    found = ctypes.util.find_library(library_name[len("lib"):-len(".so")])
    if found:
        return found
    raise ImportError(f"cannot find {library_name}: install the project (cmake --install), set "
                      f"{variable} to the absolute path of a built one ({built_in}/{library_name}), "
                      f"or put it where the system loader looks")


def find_zrmorph_library() -> str:
    """libzrmorph, by the rules of find_library with $ZRMORPHOP_ZRMORPH_LIBRARY."""
    return find_library(ZRMORPH_LIBRARY_NAME, ZRMORPH_ENVIRONMENT_VARIABLE, "build/zrmorph")


def _declare(library: ctypes.CDLL, path: str, name: str, argtypes: Tuple[type, ...],
             restype: Optional[type]) -> Callable[..., Any]:
    try:
        function = getattr(library, name)
    except AttributeError as error:
        raise ImportError(f"{path} does not provide {name}") from error
    function.argtypes = argtypes
    function.restype = restype
    return function


def load(path: str) -> Tuple[Dict[Tuple[str, str], Callable[..., None]], Dict[str, Callable[..., int]]]:
    """The eight entry points by (operation, type name) and the size queries by type name."""
    try:
        library = ctypes.CDLL(path)
    except OSError as error:
        raise ImportError(f"cannot load {path}: {error}") from error
    functions = {}
    size_pair = ctypes.POINTER(ctypes.c_double)
    mask = ctypes.POINTER(ctypes.c_uint8)
    for operation in ("dilate", "erode"):
        for type_name in _TYPE_NAMES:
            element = ctypes.POINTER(C_TYPES[type_name])
            functions[operation, type_name] = _declare(library, path, f"{operation}_{type_name}_ipp",
                                                       (element, size_pair, mask, size_pair, element), None)
    # A handle's symbols include those of the libraries it depends on, so these are the size queries of
    # the very platform library (libzripp.so.1) that the morphology library calls.
    count = ctypes.POINTER(ctypes.c_int)
    size_queries = {
        type_name: _declare(library, path, f"ippiMorphologyBorderGetSize_{code}_C1R", (Size, Size, count, count),
                            ctypes.c_int)
        for type_name, code in _PLATFORM_TYPE_CODES.items()}
    return functions, size_queries
