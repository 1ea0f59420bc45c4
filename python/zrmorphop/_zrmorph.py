# SPDX-License-Identifier: BSD-3-Clause
"""libzrmorph through ctypes: its declarations (images, and arrays of any rank for _arrays) and one call on 2-D
numpy arrays, shared by ndimage and morphology."""
import ctypes
import math
import numbers
from typing import Callable, Optional, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _crop, _interrupt, _library

_TYPES = {np.dtype(np.uint8): 1, np.dtype(np.int16): 2, np.dtype(np.uint16): 3, np.dtype(np.float32): 4,
          np.dtype(np.int32): 5, np.dtype(np.int64): 6, np.dtype(np.float64): 7, np.dtype(np.int8): 8,
          np.dtype(np.uint32): 9, np.dtype(np.uint64): 10}
OPERATIONS = {"dilate": 0, "erode": 1, "open": 2, "close": 3, "gradient": 4, "tophat": 5, "blackhat": 6}
BORDERS = {"ignore": 0, "constant": 1, "nearest": 2, "reflect": 3, "mirror": 4, "wrap": 5}
_WRAP = 1
# bool is served through uint8 as it is (0 and 1).
_BOOL = np.dtype(np.bool_)
# float16 is computed in float32 and cast back: every float16 is a float32, the maximum and minimum of float16
# values are float16 values, and a difference of two float16 values rounded to float32 and then to float16 is the
# difference rounded to float16 once (float32 has more than twice float16's 11 significant bits plus 2), so the
# results are those of float16 arithmetic.
_HALF = np.dtype(np.float16)
_SINGLE = np.dtype(np.float32)
_DIFFERENCES = ("gradient", "tophat", "blackhat")
_OUT_OF_MEMORY = 3
# Calls are watched for Ctrl-C (see _interrupt) when image pixels x footprint chords (runs of cells along a row),
# about their work, reach this: below it a call ends within some 50 ms on one thread anyway, and it pays nothing
# for the watch, which costs a long call a few percent (a progress callback per band of rows).
_WATCHED_WORK = 1 << 28


class _Image(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("width", ctypes.c_int64), ("height", ctypes.c_int64),
                ("step", ctypes.c_int64), ("type", ctypes.c_int)]


class _Mask(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("width", ctypes.c_int64), ("height", ctypes.c_int64)]


_PROGRESS = _interrupt.PROGRESS


class _Options(ctypes.Structure):
    _fields_ = [("border", ctypes.c_int), ("border_value", ctypes.c_double), ("explicit_anchor", ctypes.c_int),
                ("anchor_x", ctypes.c_int64), ("anchor_y", ctypes.c_int64), ("threads", ctypes.c_int),
                ("arithmetic", ctypes.c_int), ("progress", _PROGRESS), ("progress_user", ctypes.c_void_p)]


# Arrays of rank 1 to MAX_RANK (zrm_array, zrm_array_mask, zrm_array_options); _arrays calls them.
MAX_RANK = 8
MASK_KINDS = {"cells": 0, "box": 1}
NAN_POLICIES = {"propagate": 0, "omit": 1}
_Extents = ctypes.c_int64 * MAX_RANK


class _Array(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("type", ctypes.c_int), ("rank", ctypes.c_int32), ("extent", _Extents),
                ("stride", _Extents)]


class _ArrayMask(ctypes.Structure):
    _fields_ = [("cells", ctypes.c_void_p), ("kind", ctypes.c_int), ("rank", ctypes.c_int32), ("extent", _Extents)]


class _ArrayOptions(ctypes.Structure):
    _fields_ = [("border", ctypes.c_int * MAX_RANK), ("border_value", ctypes.c_double),
                ("explicit_anchor", ctypes.c_int), ("anchor", _Extents), ("threads", ctypes.c_int),
                ("arithmetic", ctypes.c_int), ("nan_policy", ctypes.c_int), ("progress", _PROGRESS),
                ("progress_user", ctypes.c_void_p)]


def _load(path: str) -> ctypes.CDLL:
    try:
        library = ctypes.CDLL(path)
    except OSError as error:
        raise ImportError(f"cannot load {path}: {error}") from error
    declarations = {
        "zrm_morph": ((ctypes.c_int, ctypes.POINTER(_Image), ctypes.POINTER(_Image), ctypes.POINTER(_Mask),
                       ctypes.POINTER(_Options)), ctypes.c_int),
        "zrm_options_init": ((ctypes.POINTER(_Options),), None),
        "zrm_morph_array": ((ctypes.c_int, ctypes.POINTER(_Array), ctypes.POINTER(_Array), ctypes.POINTER(_ArrayMask),
                             ctypes.POINTER(_ArrayOptions)), ctypes.c_int),
        "zrm_array_options_init": ((ctypes.POINTER(_ArrayOptions),), None),
        "zrm_array_plan_create": ((ctypes.POINTER(ctypes.c_void_p), ctypes.c_int, ctypes.c_int32,
                                   ctypes.POINTER(ctypes.c_int64), ctypes.POINTER(_ArrayMask),
                                   ctypes.POINTER(_ArrayOptions)), ctypes.c_int),
        "zrm_array_plan_run": ((ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(_Array), ctypes.POINTER(_Array)),
                               ctypes.c_int),
        "zrm_array_plan_destroy": ((ctypes.c_void_p,), None),
        "zrm_status_message": ((ctypes.c_int,), ctypes.c_char_p),
        "zrm_error_detail": ((), ctypes.c_char_p),
        "zrm_version": ((), ctypes.c_char_p),
    }
    for name, (argtypes, restype) in declarations.items():
        try:
            function = getattr(library, name)
        except AttributeError as error:
            raise ImportError(f"{path} does not provide {name}") from error
        function.argtypes, function.restype = argtypes, restype
    return library


_path = _library.find_zrmorph_library()
_lib = _load(_path)
# The calling thread's text of its last failure (ctypes calls the library on the calling thread).
_error_detail = _lib.zrm_error_detail


def library_path() -> str:
    """The libzrmorph file that zrmorphop.ndimage and zrmorphop.morphology run in."""
    return _path


def version() -> str:
    """The loaded libzrmorph's version, x.y.z."""
    return _lib.zrm_version().decode()


def check_image(image: ArrayLike, name: str = "input", ranks: Tuple[int, int] = (2, 2)) -> np.ndarray:
    """image as an array of a rank in ranks (2-D by default) and of one of the served dtypes (native order or
    not); bool is served as uint8 (its bytes 0 and 1)."""
    image = np.asarray(image)
    if not ranks[0] <= image.ndim <= ranks[1]:
        allowed = "2-D" if ranks == (2, 2) else f"{ranks[0]}-D to {ranks[1]}-D"
        raise ValueError(f"{name} must be {allowed}, got {image.ndim}-D with shape {image.shape}")
    native = image.dtype.newbyteorder("=")
    if native not in _TYPES and native != _BOOL and native != _HALF:
        raise TypeError(f"{name} dtype {image.dtype} is not supported; libzrmorph serves uint8, int8, uint16, int16, "
                        f"uint32, int32, uint64, int64, float16, float32, float64 and bool: convert first, e.g. "
                        f"{name}.astype(np.float32) or .astype(np.float64)")
    return image


def _usable(array: np.ndarray) -> bool:
    """True when the library can take array as a view: adjacent columns, rows forward, native, aligned."""
    item = array.itemsize
    return (array.dtype.isnative and array.strides[1] == item and array.strides[0] >= array.shape[1] * item
            and array.strides[0] % item == 0 and array.ctypes.data % item == 0)


def _view(array: np.ndarray, type_code: int) -> _Image:
    rows, cols = array.shape
    step = array.strides[0] if rows > 1 else max(cols, 1) * array.itemsize
    return _Image(array.ctypes.data, cols, rows, step, type_code)


def check_output(out: object, shape: Tuple[int, ...], dtype: np.dtype, name: str = "output") -> np.ndarray:
    """out as given when it can receive the result (right shape and dtype, writable), else raises."""
    if not isinstance(out, np.ndarray):
        raise TypeError(f"{name} must be a numpy array or None, got {type(out).__name__}")
    if out.shape != tuple(shape):
        raise ValueError(f"{name} has shape {out.shape}, the result has shape {tuple(shape)}")
    if out.dtype.newbyteorder("=") != dtype:
        raise TypeError(f"{name} has dtype {out.dtype}, the result has dtype {dtype}")
    if not out.flags.writeable:
        raise ValueError(f"{name} is not writable")
    return out


def border_value(cval: float, dtype: np.dtype) -> float:
    """The constant the library gets so that its result equals scipy's, which compares cval as a double
    and casts the result: truncation toward zero for integers (a monotone cast, so it commutes with min
    and max), nonzero is True for bool, float32 rounds to nearest as the library does."""
    cval = float(cval)
    if dtype == _HALF:
        # Rounded to float16 once, as a cast to the input's type does; the library then takes it as float32 exactly.
        with np.errstate(over="ignore"):
            return float(np.float16(cval))
    if dtype == np.bool_:
        # Toward zero too: 0.5 is False; NaN is True, as numpy casts it.
        return 0.0 if -1.0 < cval < 1.0 else 1.0
    if dtype.kind in "iu" and math.isfinite(cval):
        cval = float(math.trunc(cval))
    return cval


def check_threads(threads: object) -> int:
    """threads as the library's count: an integer from -1 (the library's rule) up; TypeError for other types,
    bool and text included, ValueError for other numbers."""
    if type(threads) is int and -1 <= threads < 2**31:
        return threads
    meaning = "-1 (the library's rule by image size and mask), 0 (every core), 1 (the calling thread) or N"
    if isinstance(threads, (bool, np.bool_)) or not isinstance(threads, numbers.Real):
        raise TypeError(f"threads must be an integer: {meaning}, got {threads!r}")
    if not isinstance(threads, numbers.Integral) or not -1 <= int(threads) < 2**31:
        raise ValueError(f"threads must be an integer: {meaning}, got {threads!r}")
    return int(threads)


def status_error(status: int, context: str) -> Exception:
    """The Python exception for a library status other than ok, with the library's reason for it; context
    names the call's arguments. Called on the thread that made the call, right after it."""
    message, detail = _lib.zrm_status_message(status).decode(), _error_detail().decode()
    reason = f"{message}: {detail}" if detail else message
    if status == _OUT_OF_MEMORY:
        return MemoryError(f"libzrmorph: {reason}")
    return ValueError(f"libzrmorph refused the call: {reason} ({context})")


def _may_be_long(pixels: int, footprint: np.ndarray) -> bool:
    """True when a call on pixels with the boolean footprint may take more than some tens of milliseconds."""
    rows, cols = footprint.shape
    # The most chords a footprint of that shape holds, before counting them.
    if pixels * rows * ((cols + 1) // 2) < _WATCHED_WORK:
        return False
    chords = np.count_nonzero(footprint[:, 0]) + np.count_nonzero(footprint[:, 1:] & ~footprint[:, :-1])
    return pixels * chords >= _WATCHED_WORK


def _call(operation: str, source: _Image, target: _Image, mask: _Mask, options: _Options, may_be_long: bool) -> int:
    """zrm_morph on the views, watched for Ctrl-C when the call may be long."""
    watched = may_be_long and _interrupt.watch()
    if not watched:
        return _lib.zrm_morph(OPERATIONS[operation], ctypes.byref(source), ctypes.byref(target), ctypes.byref(mask),
                              ctypes.byref(options))
    options.progress = watched
    try:
        return _lib.zrm_morph(OPERATIONS[operation], ctypes.byref(source), ctypes.byref(target), ctypes.byref(mask),
                              ctypes.byref(options))
    finally:
        _interrupt.unwatch()


def run(operation: str, image: ArrayLike, footprint: ArrayLike, anchor: _crop.Cell, mode: str, cval: float,
        out: Optional[np.ndarray], threads: int) -> np.ndarray:
    """operation on the 2-D image by the 2-D boolean footprint, anchor (row, col) into the footprint.

    The result goes into out when given (which is returned), else into a new native-order array. A copy of
    the image is made when the library cannot view it (see _usable); the result is computed
    into a scratch array and copied into out when out cannot be viewed. The call runs without the GIL
    (ctypes releases it for every call into a CDLL). Ctrl-C stops a long call on the main thread: it raises
    KeyboardInterrupt, and out may then be partly written. The footprint is first cut to what can reach the
    image (see _crop)."""
    image = check_image(image)
    threads = check_threads(threads)
    native = image.dtype.newbyteorder("=")
    source, target, compute = sources(image, out, _usable)
    footprint, anchor = _crop.footprint(np.asarray(footprint, dtype=bool), anchor, image.shape, mode)
    mask = np.ascontiguousarray(footprint, dtype=np.uint8)
    options = _Options()
    _lib.zrm_options_init(ctypes.byref(options))
    options.border = BORDERS[mode]
    options.border_value = border_value(cval, native)
    options.explicit_anchor = 1
    options.anchor_y, options.anchor_x = (int(a) for a in anchor)
    options.threads = threads
    options.arithmetic = _WRAP
    status = _call(operation, _view(source, _TYPES[compute]), _view(target, _TYPES[compute]),
                   _Mask(mask.ctypes.data, mask.shape[1], mask.shape[0]), options,
                   _may_be_long(image.size, footprint))
    if status != 0:
        raise status_error(status, f"image {image.shape} {native}, footprint {mask.shape}, mode {mode!r}")
    return finish(operation, target, native, out)


def sources(image: np.ndarray, out: Optional[np.ndarray],
            usable: Callable[[np.ndarray], bool]) -> Tuple[np.ndarray, np.ndarray, np.dtype]:
    """The arrays the library reads and writes for image and out: image itself when usable says the library can
    view it, else a copy; out when given and usable, else a new array of the computed type; and that type (uint8
    for bool, float32 for float16, whose source is then always a float32 copy and whose target a new float32
    array). out is checked first."""
    native = image.dtype.newbyteorder("=")
    as_bytes = native == _BOOL
    compute = np.dtype(np.uint8) if as_bytes else _SINGLE if native == _HALF else native
    if out is not None:
        check_output(out, image.shape, native)
    if native == _HALF:
        return np.array(image, dtype=compute, order="C"), np.empty(image.shape, dtype=compute), compute
    source = image if usable(image) else np.array(image, dtype=native, order="C")
    if as_bytes:
        source = source.view(np.uint8)
    target = out.view(compute) if out is not None and usable(out) else np.empty(image.shape, dtype=compute)
    return source, target, compute


def finish(operation: str, target: np.ndarray, native: np.dtype, out: Optional[np.ndarray]) -> np.ndarray:
    """The library's result in target as the caller's type (bool back from its bytes, float16 cast from
    float32), in out when given (which is returned), else target viewed as that type."""
    if native == np.bool_ and operation in _DIFFERENCES:
        # 0/1 differences wrap to 0, 1 or 255 (an opening may exceed the image next to a constant border);
        # their low bit is the exclusive or that scipy gives for bool, and a bool byte must be 0 or 1.
        np.bitwise_and(target, 1, out=target)
    if native == _HALF:
        # Rounded to nearest as it is stored; a difference beyond float16's range becomes an infinity, silently, as
        # the library's own differences of the other float types do.
        with np.errstate(over="ignore"):
            if out is None:
                return target.astype(native)
            out[...] = target
        return out
    result = target.view(native) if native == _BOOL else target
    if out is None:
        return result
    if result is not out and not np.shares_memory(result, out):
        out[...] = result
    return out
