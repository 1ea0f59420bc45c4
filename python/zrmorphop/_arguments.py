# SPDX-License-Identifier: BSD-3-Clause
"""The arguments that ndimage, morphology and dask read alike: border modes by name (one, or one per axis), values
per axis, and footprints with their centres; and the one-call paths of ndimage and morphology, which give
arguments the compiled binding takes as they are to it in one call, with the general paths' results and errors,
and return None to leave every other call (a conversion, a cut footprint, another output type, a structure, a
shift) to the general paths."""
import numbers
import warnings
from typing import Any, Dict, Optional, Sequence, Tuple, Union, cast

import numpy as np
from numpy.typing import ArrayLike

from . import _zrmorph
from ._footprints import cross

# A footprint of morphology and dask: cells (nonzero is on), a sequence of (cells, repeats), or None (the cross).
Footprint = Union[ArrayLike, Sequence[Tuple[ArrayLike, int]], None]

# scipy.ndimage's modes by name, as the library's borders: its filters treat the grid-* names as synonyms.
SCIPY_MODES = {"reflect": "reflect", "constant": "constant", "nearest": "nearest", "mirror": "mirror",
               "wrap": "wrap", "grid-mirror": "reflect", "grid-constant": "constant", "grid-wrap": "wrap"}
# scipy.ndimage's modes, and the library's own rule: the outside never changes a result.
MODES = dict(SCIPY_MODES, ignore="ignore")

# scikit-image's default footprint: the cross of the four neighbours and the centre.
_CROSS = np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], dtype=bool)


def check_mode(mode: object, modes: Dict[str, str] = MODES) -> str:
    """The library's border for one of modes, else ValueError."""
    if not isinstance(mode, str) or mode not in modes:
        raise ValueError(f"mode must be one of {', '.join(map(repr, modes))}, got {mode!r}")
    return modes[mode]


def _checked(footprint: ArrayLike) -> np.ndarray:
    """footprint as a 2-D boolean array with a cell on."""
    on = np.asarray(footprint, dtype=bool)
    if on.ndim != 2:
        raise ValueError(f"footprint must be 2-D, got {on.ndim}-D with shape {on.shape}")
    if not on.any():
        raise ValueError("All-zero footprint is not supported.")
    return on


def _is_sequence(footprint: Footprint) -> bool:
    """True for a sequence of (2-D footprint, repeats) pairs, as opposed to a nested list of cells."""
    return (isinstance(footprint, (tuple, list)) and len(footprint) > 0 and
            all(isinstance(pair, tuple) and len(pair) == 2 and isinstance(pair[1], numbers.Integral)
                and np.ndim(pair[0]) == 2 for pair in footprint))


def _composed(sequence: Sequence[Tuple[ArrayLike, int]]) -> Tuple[np.ndarray, np.ndarray]:
    """The footprint a sequence of (footprint, repeats) composes to (their Minkowski sum) and its centre: the
    sum of the parts' centres, so that composing symmetric parts gives a centred footprint."""
    composed, anchor = np.ones((1, 1), dtype=bool), np.zeros(2, dtype=np.int64)
    for given, repeats in sequence:
        part = _checked(given)
        if repeats < 0:
            raise ValueError(f"a footprint's repeat count must not be negative, got {repeats}")
        for _ in range(int(repeats)):
            grown = np.zeros((composed.shape[0] + part.shape[0] - 1, composed.shape[1] + part.shape[1] - 1), bool)
            for row, col in zip(*np.nonzero(part)):
                grown[row:row + composed.shape[0], col:col + composed.shape[1]] |= composed
            composed = grown
            anchor += np.array(part.shape) // 2
    return composed, anchor


def footprint_and_anchor(footprint: Footprint) -> Tuple[np.ndarray, np.ndarray]:
    """The 2-D boolean footprint an argument of morphology stands for (None: the cross) and the cell (row, col)
    at its centre."""
    if _is_sequence(footprint):
        return _composed(cast(Sequence[Tuple[ArrayLike, int]], footprint))
    on = _checked(_CROSS if footprint is None else cast(ArrayLike, footprint))
    return on, np.array(on.shape) // 2


def renamed(footprint: Any, selem: Any, name: str) -> Any:
    """footprint from scikit-image 0.19's deprecated argument name selem, with its warning (at the caller of
    the caller)."""
    if footprint is not None:
        raise TypeError(f"{name}() got both footprint and selem (its deprecated name)")
    warnings.warn(f"`selem` is a deprecated argument name for `{name}`. It will be removed in version 1.0. "
                  f"Please use `footprint` instead.", FutureWarning, stacklevel=3)
    return selem


def per_axis(value: object, rank: int, name: str) -> Tuple[int, ...]:
    """value as one integer per axis: an integer for every axis, or a sequence of rank integers."""
    if type(value) is int or isinstance(value, numbers.Integral):
        return (int(value),) * rank
    try:
        values = tuple(cast(Sequence[object], value))
    except TypeError:
        raise TypeError(f"{name} must be an integer or {rank} integers (one per axis), got {value!r}") from None
    if len(values) != rank or not all(isinstance(v, numbers.Integral) for v in values):
        raise ValueError(f"{name} must be an integer or {rank} integers (one per axis), got {value!r}")
    return tuple(int(v) for v in cast(Sequence[int], values))


def borders(mode: object, rank: int, modes: Dict[str, str] = SCIPY_MODES) -> Tuple[str, ...]:
    """The library's border per axis for one mode name or a sequence of rank names."""
    if isinstance(mode, str):
        border = modes.get(mode)
        return (border,) * rank if border is not None else (check_mode(mode, modes),)
    try:
        names = tuple(cast(Sequence[object], mode))
    except TypeError:
        raise ValueError(f"mode must be one of {', '.join(map(repr, modes))} or a sequence of {rank} of them, "
                         f"got {mode!r}") from None
    if len(names) != rank:
        raise ValueError(f"mode must be one name or {rank} (one per axis), got {mode!r}")
    return tuple(check_mode(name, modes) for name in names)


def array_cells(footprint: ArrayLike, rank: int) -> np.ndarray:
    """footprint as a boolean array of rank with a cell on."""
    on = np.asarray(footprint, dtype=bool)
    if on.ndim != rank:
        raise ValueError(f"footprint must be {rank}-D as the input is, got {on.ndim}-D with shape {on.shape}")
    if not on.any():
        raise ValueError("All-zero footprint is not supported.")
    return on


# The dtypes the binding reads as they are (native byte order; bool as its bytes): arrays of these, with arguments
# the binding takes as they are, go to it in one call (see direct_cells, fits and centre).
DIRECT_TYPES = frozenset(_zrmorph._core.TYPES) | {np.dtype(np.bool_)}

_NAN_POLICIES = ("propagate", "omit")


def direct_cells(footprint: object, rank: int) -> bool:
    """True when footprint is cells the binding reads as they are and the package would take as given: a
    C-ordered bool or uint8 array of rank with a cell on."""
    return (type(footprint) is np.ndarray and footprint.ndim == rank and footprint.dtype.char in "?B" and
            footprint.flags.c_contiguous and _zrmorph._core.any_cell(footprint))


def fits(shape: Tuple[int, ...], image_shape: Tuple[int, ...]) -> bool:
    """True when no extent of shape exceeds the image's: the footprint needs no cut (see _crop)."""
    for extent, length in zip(shape, image_shape):
        if extent > length:
            return False
    return True


def centre(shape: Tuple[int, ...]) -> Optional[Tuple[int, ...]]:
    """The anchor extent // 2 on each axis for the binding: None (its own centre, (extent - 1) // 2) when every
    extent is odd."""
    for extent in shape:
        if not extent & 1:
            return tuple(n // 2 for n in shape)
    return None


def _box(size: object, rank: int) -> Optional[Tuple[int, ...]]:
    """The extents of the box a size of plain positive ints stands for, else None (the general path decides)."""
    if type(size) is int:
        return (size,) * rank if size >= 1 else None
    if type(size) is not tuple or len(size) != rank:
        return None
    for extent in size:
        if type(extent) is not int or extent < 1:
            return None
    return size


def direct_grey(operation: str, input: ArrayLike, size: object, footprint: Optional[ArrayLike], output: object,
            mode: object, cval: float, origin: object, nan_policy: str, threads: int,
            mirrored: bool) -> Optional[np.ndarray]:
    """ndimage's result of one call of the binding, for the arguments it takes as they are (an array of a direct
    type, a box by a size or a footprint of cells within the image's extents, origin 0, one mode, no output, no
    structure), else None: the same result and errors as the general path, without its conversions."""
    if (type(input) is not np.ndarray or output is not None or type(origin) is not int or origin != 0 or
            type(mode) is not str or type(nan_policy) is not str or input.dtype not in DIRECT_TYPES):
        return None
    border, rank = SCIPY_MODES.get(mode), input.ndim
    if border is None or nan_policy not in _NAN_POLICIES or not 1 <= rank <= _zrmorph.MAX_RANK:
        return None
    cells: Union[None, np.ndarray, Tuple[int, ...]]
    if footprint is None:
        cells = _box(size, rank)
        if cells is None:
            return None
        shape = cells
    elif size is None and not mirrored and direct_cells(footprint, rank):
        cells = cast(np.ndarray, footprint)
        shape = cells.shape
    else:
        return None
    if not fits(shape, input.shape):
        return None
    # A filter's mirrored anchor at origin 0 is (n - 1) // 2, the binding's own centre.
    anchor = None if mirrored else centre(shape)
    return _zrmorph._core.run(operation, input, cells, anchor, border, float(cval), None, threads, nan_policy,
                              _zrmorph.explain)


def direct_morphology(operation: str, image: ArrayLike, footprint: Footprint, out: Optional[np.ndarray], mode: str,
            cval: float, threads: int, shifts: Optional[Tuple[Optional[bool], Optional[bool]]]
            ) -> Optional[np.ndarray]:
    """The result of one call of the binding, for the arguments it takes as they are (an array of a direct type,
    the default footprint or cells within the image's extents, no shift, a border by name, no out), else None: the
    same result and errors as the general path, without its conversions."""
    if (type(image) is not np.ndarray or out is not None or type(mode) is not str or image.dtype not in DIRECT_TYPES
            or (shifts is not None and (shifts[0] is not None or shifts[1] is not None))):
        return None
    border, rank = MODES.get(mode), image.ndim
    if border is None or not 1 <= rank <= _zrmorph.MAX_RANK:
        return None
    if footprint is None:
        footprint = cross(rank)
    elif not direct_cells(footprint, rank):
        return None
    shape = cast(np.ndarray, footprint).shape
    if not fits(shape, image.shape):
        return None
    return _zrmorph._core.run(operation, image, footprint, centre(shape), border, cval, None, threads, "propagate",
                              _zrmorph.explain)
