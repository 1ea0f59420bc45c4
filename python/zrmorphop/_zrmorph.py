# SPDX-License-Identifier: BSD-3-Clause
"""libzrmorph through the compiled binding zrmorphop._core: the library opened by the package's search rules,
the names and types it serves, the checks whose errors the package raises, and one call on 2-D numpy arrays,
shared by ndimage and morphology."""
import numbers
from typing import Any, Callable, Optional, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _crop, _library

try:
    from . import _core
except ImportError as error:
    raise ImportError(f"zrmorphop's compiled binding zrmorphop._core is missing or cannot be loaded ({error}): "
                      f"install zrmorphop from its wheel or with `cmake --install` of a build, or import it from "
                      f"a build folder's python/ (where the build puts the binding beside the sources), not from "
                      f"the source tree") from error

_TYPES = _core.TYPES
OPERATIONS = _core.OPERATIONS
BORDERS = _core.BORDERS
MASK_KINDS = _core.MASK_KINDS
NAN_POLICIES = _core.NAN_POLICIES
MAX_RANK = _core.MAX_RANK
_OUT_OF_MEMORY = _core.OUT_OF_MEMORY
# bool is served through uint8 as it is (0 and 1).
_BOOL = np.dtype(np.bool_)
# float16 is computed in float32 and cast back: every float16 is a float32, the maximum and minimum of float16
# values are float16 values, and a difference of two float16 values rounded to float32 and then to float16 is the
# difference rounded to float16 once (float32 has more than twice float16's 11 significant bits plus 2), so the
# results are those of float16 arithmetic.
_HALF = np.dtype(np.float16)


def is_half(image: Any) -> bool:
    return isinstance(image, np.ndarray) and image.dtype.kind == "f" and image.dtype.itemsize == 2


def in_single(call: Callable[[np.ndarray, float], np.ndarray], image: np.ndarray, cval: float,
              out: Optional[np.ndarray]) -> np.ndarray:
    """call(image as float32, cval rounded to float16 once, as a cast to the input's type does) for a float16
    image, its result rounded to float16 into out when given (which is returned), else into a new array. A
    difference beyond float16's range becomes an infinity, silently, as the library's own differences do."""
    if out is not None:
        check_output(out, image.shape, _HALF)
    with np.errstate(over="ignore"):
        result = call(np.asarray(image, dtype=np.float32), float(np.float16(cval))).astype(_HALF)
    if out is None:
        return result
    out[...] = result
    return out


def library_path() -> str:
    """The libzrmorph file that zrmorphop.ndimage and zrmorphop.morphology run in."""
    return _path


def version() -> str:
    """The loaded libzrmorph's version, x.y.z."""
    return _core.version()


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


def status_error(status: int, message: str, detail: str, context: str) -> Exception:
    """The Python exception for a library status other than ok, with the library's message and the calling
    thread's reason for it (detail); context names the call's arguments."""
    reason = f"{message}: {detail}" if detail else message
    if status == _OUT_OF_MEMORY:
        return MemoryError(f"libzrmorph: {reason}")
    return ValueError(f"libzrmorph refused the call: {reason} ({context})")


def explain(arguments: Tuple[Any, ...], status: Optional[int], message: Optional[str], detail: Optional[str]) -> None:
    """Raises the error for a call of _core.run with arguments (operation, image, footprint, anchor, modes, cval,
    out, threads, nan_policy): the first of the checks below that refuses them, in their order, or, when the
    library failed (status not None), the error for its status, message and detail."""
    operation, image, footprint, anchor, modes, cval, out, threads, nan_policy = arguments
    if operation not in OPERATIONS:
        raise ValueError(f"operation must be one of {sorted(OPERATIONS)}, got {operation!r}")
    image = check_image(image, ranks=(1, MAX_RANK))
    check_threads(threads)
    native = image.dtype.newbyteorder("=")
    modes = [modes] * image.ndim if isinstance(modes, str) else list(modes)
    if len(modes) != image.ndim or any(mode not in BORDERS for mode in modes):
        raise ValueError(f"modes must be one of {sorted(BORDERS)} or {image.ndim} of them, got {modes!r}")
    if nan_policy not in NAN_POLICIES:
        raise ValueError(f"nan_policy must be one of {sorted(NAN_POLICIES)}, got {nan_policy!r}")
    if out is not None:
        check_output(out, image.shape, native)
    shape = footprint if isinstance(footprint, tuple) else np.ascontiguousarray(footprint, dtype=np.uint8).shape
    if len(shape) != image.ndim:
        raise ValueError(f"footprint has rank {len(shape)}, the image rank {image.ndim}")
    if anchor is not None and len(list(anchor)) != image.ndim:
        raise ValueError(f"anchor has {len(list(anchor))} entries, the image rank {image.ndim}: {anchor!r}")
    if status is not None:
        raise status_error(status, message or "", detail or "",
                           f"image {image.shape} {native}, footprint {tuple(shape)}, modes {modes!r}")


def run(operation: str, image: ArrayLike, footprint: ArrayLike, anchor: _crop.Cell, mode: str, cval: float,
        out: Optional[np.ndarray], threads: int) -> np.ndarray:
    """operation on the 2-D image by the 2-D boolean footprint, anchor (row, col) into the footprint.

    The result goes into out when given (which is returned), else into a new native-order array. A copy of
    the image is made when the library cannot view it; the result is computed into a scratch array and
    copied into out when out cannot be viewed. The call runs without the GIL. Ctrl-C stops a long call on
    the main thread: it raises KeyboardInterrupt, and out is then untouched. The footprint is first cut to
    what can reach the image (see _crop)."""
    if type(image) is not np.ndarray or image.ndim != 2:
        image = check_image(image)  # the binding checks the rest, with the same errors
    footprint, anchor = _crop.footprint(np.asarray(footprint, dtype=bool), anchor, image.shape, mode)
    if is_half(image):
        return in_single(lambda single, c: _core.run(operation, single, footprint, anchor, mode, c, None, threads,
                                                     "propagate", explain), image, cval, out)
    return _core.run(operation, image, footprint, anchor, mode, cval, out, threads, "propagate", explain)


_path = _library.find_zrmorph_library()
_core.load(_path, check_threads)
