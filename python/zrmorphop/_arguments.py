# SPDX-License-Identifier: BSD-3-Clause
"""The arguments that ndimage, morphology and dask read alike: border modes by name, and footprints with their
centres."""
import numbers
import warnings
from typing import Any, Dict, Optional, Sequence, Tuple, Union, cast

import numpy as np
from numpy.typing import ArrayLike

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


def cells(footprint: Optional[ArrayLike], structure: Optional[ArrayLike]) -> Optional[np.ndarray]:
    """The 2-D boolean footprint that footprint or structure stands for (scipy's precedence), or None for
    neither (a size then stands for a box)."""
    flat = None
    if structure is not None:
        flat = np.asarray(structure)
        if np.any(flat != 0):
            raise NotImplementedError("a non-flat structure is not served (libzrmorph is flat morphology): "
                                      "pass a boolean footprint instead, e.g. footprint=structure.shape and "
                                      "all cells: footprint=np.ones(structure.shape, bool)")
        if footprint is None:
            footprint = np.ones(flat.shape, dtype=bool)
    return None if footprint is None else _checked(footprint, flat)


def _checked(footprint: ArrayLike, structure: Optional[np.ndarray] = None) -> np.ndarray:
    """footprint as a 2-D boolean array with a cell on, of the structure's shape when one is given."""
    on = np.asarray(footprint, dtype=bool)
    if on.ndim != 2:
        raise ValueError(f"footprint must be 2-D, got {on.ndim}-D with shape {on.shape}")
    if structure is not None and structure.shape != on.shape:
        raise ValueError(f"structure has shape {structure.shape}, footprint {on.shape}")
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
