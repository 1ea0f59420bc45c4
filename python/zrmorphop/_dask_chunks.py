# SPDX-License-Identifier: BSD-3-Clause
"""The chunked form of an in-memory function on dask arrays of any rank: how far the function reads around an
element along each axis (its depth), how the array's true edges keep the border the in-memory call gives them,
and one map_overlap whose calls look the in-memory function up by name in the process that computes them.

Depth: a pass by a footprint of extent n with its origin shifted by o reads at most n // 2 + |o| elements to
either side along that axis, whatever side a function reflects the footprint to; a sequence of (footprint,
repeats) reads the sum over its parts; a call reads its passes' depths added up (openings, closings and
top-hats two passes, binary ones `iterations` passes each way).

Borders: every block is computed by the in-memory function with the caller's own arguments, and keeps only
the elements at least the depth away from the sides it shares with its neighbours, so a side the block shares
never reaches a kept element, while a side on the array's edge is that edge and gets the in-memory border
there, every pass of a composite function included. The modes that fold the array onto itself (reflect,
mirror, nearest) read within the depth of the edge, which the block holds; 'wrap' reads the far side, which
dask's periodic boundary brings next to the edge. Where the depth reaches across an axis, every block holds
the whole axis.
"""
import functools
import importlib
import inspect
import math
import numbers
from typing import Any, Callable, Dict, List, Tuple

import dask.array as da
import numpy as np

# The modes that read the far side of an axis; every other mode reads within the depth of the edge or nothing.
_WRAP = ("wrap", "grid-wrap")
# A call's passes by the function's name without its prefix: the footprint's depth is read that many times.
_PASSES = {"dilation": 1, "erosion": 1, "minimum_filter": 1, "maximum_filter": 1, "morphological_gradient": 1,
           "opening": 2, "closing": 2, "white_tophat": 2, "black_tophat": 2}
# The arguments that hold arrays of the input's shape: chunked with it, overlapped by the same depth.
_ALIGNED = ("mask",)
# The arguments that would name an array to write into, which a dask array's result never is.
_OUTPUTS = ("output", "out")


def check_chunks(image: da.Array, name: str = "image") -> None:
    """Raises unless every chunk's extent is known: the overlaps and borders are laid out by them."""
    if any(math.isnan(extent) for extents in image.chunks for extent in extents):
        raise ValueError(f"{name} has chunks of unknown size {image.chunks} (as after indexing by a dask array); "
                         f"the chunk sizes must be known: call {name}.compute_chunk_sizes() first")


def function(module: str, name: str) -> Callable[..., Any]:
    """The in-memory function name of module, as that module defines it now."""
    found = getattr(importlib.import_module(module), name, None)
    if found is None:
        raise NotImplementedError(f"{module} has no {name}, so there is none for dask arrays either")
    return found


def _operation(name: str) -> str:
    for prefix in ("_volume_", "grey_", "binary_"):
        name = name[len(prefix):] if name.startswith(prefix) else name
    return name


def _per_axis(value: Any, rank: int) -> List[int]:
    values = [value] * rank if isinstance(value, numbers.Integral) else list(value)
    return [abs(int(v)) for v in values]


def _is_sequence(footprint: Any) -> bool:
    return (isinstance(footprint, (tuple, list)) and len(footprint) > 0 and
            all(isinstance(pair, tuple) and len(pair) == 2 and isinstance(pair[1], numbers.Integral)
                and np.ndim(pair[0]) > 0 for pair in footprint))


def _footprint_depth(footprint: Any, rank: int) -> List[int]:
    """Elements read to either side along each axis by one pass of footprint (None: a cross, 3 per axis)."""
    if footprint is None:
        return [1] * rank
    if _is_sequence(footprint):
        parts = [[int(repeats) * (n // 2) for n in np.shape(cells)] for cells, repeats in footprint]
        return [sum(part[axis] for part in parts) for axis in range(rank)]
    return [n // 2 for n in np.shape(footprint)]


def _pass_depth(arguments: Dict[str, Any], rank: int) -> List[int]:
    """Elements one pass reads to either side along each axis, from the in-memory call's arguments."""
    # Only the extents count: a footprint's (or scikit-image's selem), else a structure's (scipy's binary
    # functions' footprint, or the grey functions' footprint of its extents), else a box of size.
    given = [arguments.get(key) for key in ("footprint", "selem", "structure")]
    footprint = next((value for value in given if value is not None), None)
    if footprint is None and arguments.get("size") is not None:
        footprint = np.empty(_per_axis(arguments["size"], rank), bool)
    depth = _footprint_depth(footprint, rank)
    shifts = _per_axis(arguments.get("origin", 0), rank)
    # scikit-image's shifts move the centre of an even footprint by one.
    moved = 1 if arguments.get("shift_x") or arguments.get("shift_y") else 0
    return [d + s + moved for d, s in zip(depth, shifts)]


def _repeats(name: str, arguments: Dict[str, Any]) -> bool:
    """True for the calls that repeat until nothing changes: binary_propagation and iterations < 1."""
    return _operation(name) == "propagation" or int(arguments.get("iterations", 1)) < 1


def _depth(name: str, arguments: Dict[str, Any], rank: int) -> List[int]:
    operation = _operation(name)
    if operation not in _PASSES:
        raise NotImplementedError(f"{name} has no chunked form")
    passes = _PASSES[operation] * int(arguments.get("iterations", 1))
    return [passes * d for d in _pass_depth(arguments, rank)]


def _modes(arguments: Dict[str, Any], rank: int) -> List[str]:
    mode = arguments.get("mode", "constant")
    return [mode] * rank if isinstance(mode, str) else list(mode)


def _on_block(block: np.ndarray, *aligned: np.ndarray, module: str, name: str, keys: Tuple[str, ...],
          given: Dict[str, Any]) -> np.ndarray:
    return function(module, name)(block, **given, **dict(zip(keys, aligned)))


def _aligned(image: da.Array, value: Any, key: str) -> da.Array:
    array = da.asarray(value)
    if array.shape != image.shape:
        raise ValueError(f"{key} has shape {array.shape}, the input {image.shape}")
    check_chunks(array, key)
    return array.rechunk(image.chunks)


def _prepared(module: str, name: str, image: Any, given: Dict[str, Any]) -> Tuple[
        da.Array, Dict[str, Any], Tuple[str, ...], List[da.Array], np.dtype, Dict[str, Any]]:
    """The dask array, the arguments for the in-memory call without those aligned with the array, their names
    and dask arrays, the result's dtype, and every argument of the in-memory call with its defaults."""
    array = da.asarray(image)
    check_chunks(array, "input")
    memory = function(module, name)
    given = dict(given)
    for key in _OUTPUTS:
        if isinstance(given.get(key), (np.ndarray, da.Array)):
            raise TypeError(f"{key} must be a dtype or None for a dask array: the result is a new dask array "
                            f"(write it into an array with dask.array.store)")
    if "threads" in inspect.signature(memory).parameters and "threads" not in given:
        given["threads"] = 1
    keys = tuple(key for key in _ALIGNED if given.get(key) is not None)
    aligned = [_aligned(array, given.pop(key), key) for key in keys]
    # One call on a single element checks the arguments now, as the in-memory call would, and gives the dtype.
    probe = np.zeros((1,) * array.ndim, array.dtype)
    ones = {key: np.ones(probe.shape, part.dtype) for key, part in zip(keys, aligned)}
    dtype = np.asarray(memory(probe, **given, **ones)).dtype
    arguments = inspect.signature(memory).bind(probe, **given, **ones)
    arguments.apply_defaults()
    return array, given, keys, aligned, dtype, dict(arguments.arguments)


def overlapped(module: str, name: str, array: da.Array, given: Dict[str, Any], keys: Tuple[str, ...],
               aligned: List[da.Array], dtype: np.dtype, depths: List[int], modes: List[str]) -> da.Array:
    """One map_overlap of the in-memory call, reading depths elements past each chunk along each axis."""
    on_block = functools.partial(_on_block, module=module, name=name, keys=keys, given=given)
    meta = np.empty((0,) * array.ndim, dtype)
    if array.ndim == 0 or array.size == 0:
        return da.map_blocks(on_block, array, *aligned, dtype=dtype, meta=meta)
    depth: Dict[int, int] = {}
    boundary: Dict[int, str] = {}
    for axis, (reach, mode, extent) in enumerate(zip(depths, modes, array.shape)):
        # A depth across the axis: every block holds the whole axis, and the in-memory border is exact on it.
        across = reach >= extent
        depth[axis] = extent - 1 if across else reach
        boundary[axis] = "periodic" if mode in _WRAP and not across and reach else "none"
    result = da.map_overlap(on_block, array, *aligned, depth=depth, boundary=boundary, dtype=dtype, meta=meta,
                            align_arrays=False)
    return result.rechunk(array.chunks)
