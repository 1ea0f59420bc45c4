"""Locates and loads libzrmorphop_ipp and declares the argument types of its eight functions."""
import ctypes
import ctypes.util
import os
import pathlib

LIBRARY_NAME = "libzrmorphop_ipp.so"
ENVIRONMENT_VARIABLE = "ZRMORPHOP_LIBRARY"

_TYPE_NAMES = ("uint8", "int16", "uint16", "real32")
_C_TYPES = {"uint8": ctypes.c_uint8, "int16": ctypes.c_int16, "uint16": ctypes.c_uint16, "real32": ctypes.c_float}


def _candidates_near(package_dir):
    """Library paths in an install prefix or a build tree that holds this package (nearest first)."""
    for ancestor in list(package_dir.parents)[:5]:
        # Installed: <prefix>/lib[/<multiarch>]/python3/dist-packages/zrmorphop, the library in <prefix>/lib...
        for libdir in (ancestor, ancestor / "lib", ancestor / "lib64"):
            yield libdir / LIBRARY_NAME
        yield from sorted(ancestor.glob("lib/*-linux-gnu/" + LIBRARY_NAME))
        # Source checkout: <repo>/python/zrmorphop, the library in <repo>/build*/morphop; "build" wins.
        build_dirs = sorted(ancestor.glob("build*/morphop/" + LIBRARY_NAME),
                            key=lambda path: (path.parent.parent.name != "build", -path.stat().st_mtime))
        yield from build_dirs


def find_library():
    """The path of the library to load: $ZRMORPHOP_LIBRARY, else one beside this package, else the loader's."""
    explicit = os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        if not os.path.isfile(explicit):
            raise ImportError(f"{ENVIRONMENT_VARIABLE}={explicit!r} is not a file; set it to the full path of "
                              f"{LIBRARY_NAME} or unset it")
        return explicit
    for candidate in _candidates_near(pathlib.Path(__file__).resolve().parent):
        if candidate.is_file():
            return str(candidate)
    found = ctypes.util.find_library("zrmorphop_ipp")
    if found:
        return found
    raise ImportError(f"cannot find {LIBRARY_NAME}: set {ENVIRONMENT_VARIABLE} to its full path, build the project "
                      f"(cmake --build build), or install it where the system loader looks")


def load(path):
    try:
        library = ctypes.CDLL(path)
    except OSError as error:
        raise ImportError(f"cannot load {path}: {error}") from error
    functions = {}
    size_pair = ctypes.POINTER(ctypes.c_double)
    mask = ctypes.POINTER(ctypes.c_uint8)
    for operation in ("dilate", "erode"):
        for type_name in _TYPE_NAMES:
            name = f"{operation}_{type_name}_ipp"
            try:
                function = getattr(library, name)
            except AttributeError as error:
                raise ImportError(f"{path} does not export {name}") from error
            element = ctypes.POINTER(_C_TYPES[type_name])
            function.argtypes = (element, size_pair, mask, size_pair, element)
            function.restype = None
            functions[operation, type_name] = function
    return functions
