# SPDX-License-Identifier: BSD-3-Clause
"""The calls of zrmorphop.dask as they run: chunk by chunk (_dask_chunks) or, for the binary calls that repeat
until nothing changes (scipy's iterations < 1, binary_propagation), as overlapping passes of a bounded number
of iterations each, until a pass changes no element; and the stand-ins that refuse the global calls.

A pass of k iterations is exact chunk by chunk (its depth is k times the structure's reach), so the passes
give the in-memory sequence at every k-th iteration. When the structure holds the element itself, a
dilation only adds elements and an erosion only removes them, so the sequence settles at the first
iteration that changes nothing, and a pass that changes nothing has reached it. Without that cell the
sequence may oscillate, and such calls are refused. An opening is the erosion settled, then the dilation
settled; a closing the reverse; a propagation the dilation settled.

Cost: the passes are computed when the function is called (each one persisted, where a dask.distributed
client holds it in its workers' memory), and each one reads and writes the whole array and compares it with
the one before: about (iterations until nothing changes + k) iterations' work, times the overlap (k is the
smallest chunk extent over 8 times the reach, so that the overlap adds at most a quarter along each axis),
plus one comparison of the array per pass.
"""
from typing import Any, Callable, Dict, List, Tuple

import dask.array as da
import numpy as np

from . import _dask_chunks

# The single calls that each repeated call settles, in order.
_SINGLES = {"dilation": ("binary_dilation",), "erosion": ("binary_erosion",), "propagation": ("binary_dilation",),
            "opening": ("binary_erosion", "binary_dilation"), "closing": ("binary_dilation", "binary_erosion")}


def _check_holds_itself(module: str, single: str, given: Dict[str, Any], rank: int) -> None:
    """Raises unless single with these arguments reads the element itself: one element on among outside ones
    off stays on under a dilation, one off among outside ones on stays off under an erosion."""
    dilation = single == "binary_dilation"
    probe = np.full((1,) * rank, dilation)
    arguments = {key: value for key, value in given.items() if key not in ("output", "border_value")}
    kept = _dask_chunks.function(module, single)(probe, border_value=0 if dilation else 1, iterations=1,
                                                 **arguments)
    if bool(np.asarray(kept).ravel()[0]) != dilation:
        raise ValueError(f"{single} repeated until nothing changes by a structure that does not hold the element "
                         f"itself (at the origin) may never settle, and has no chunked form: compute it in memory")


def _iterations(array: da.Array, reach: List[int]) -> int:
    counts = [min(chunks) // (8 * r) for chunks, r in zip(array.chunks, reach) if r > 0]
    return max(1, min(counts, default=1))


def settled(module: str, name: str, array: da.Array, given: Dict[str, Any], keys: Tuple[str, ...],
            aligned: List[da.Array], dtype: np.dtype) -> da.Array:
    """name (a repeated binary call of module) on array, computed here pass by pass; a dask array of dtype."""
    operation = _dask_chunks._operation(name)
    given = {key: value for key, value in given.items() if key not in ("iterations", "output")}
    current = (array != 0).persist()
    for single in _SINGLES[operation]:
        _check_holds_itself(module, single, given, array.ndim)
        reach = _dask_chunks._pass_depth(dict(given, iterations=1), array.ndim)
        iterations = _iterations(array, reach)
        arguments = dict(given, iterations=iterations)
        while True:
            following = _dask_chunks.overlapped(module, single, current, arguments, keys, aligned, np.dtype(bool),
                                                [iterations * r for r in reach], ["constant"] * array.ndim)
            following = following.persist()
            if not bool((following != current).any().compute()):
                break
            current = following
    return current.astype(dtype)


def lazy(module: str, name: str, image: Any, given: Dict[str, Any]) -> da.Array:
    """module's in-memory function name on the dask array image (or anything da.asarray takes), chunk by chunk,
    with the arguments given (by name; threads=1 unless given: dask's workers are the parallelism). The calls
    that repeat until nothing changes are computed here, pass by pass (settled)."""
    array, given, keys, aligned, dtype, arguments = _dask_chunks._prepared(module, name, image, given)
    if _dask_chunks._repeats(name, arguments):
        return settled(module, name, array, given, keys, aligned, dtype)
    return _dask_chunks.overlapped(module, name, array, given, keys, aligned, dtype,
                                   _dask_chunks._depth(name, arguments, array.ndim),
                                   _dask_chunks._modes(arguments, array.ndim))


def refused(name: str, module: str) -> Callable[..., Any]:
    """A stand-in for module's global function name, which no bounded overlap computes chunk by chunk."""
    def call(*args: Any, **kwargs: Any) -> Any:
        raise NotImplementedError(
            f"zrmorphop.dask does not serve {name}: it is global (an element's result may depend on elements "
            f"any distance away), so no chunk can be computed from its neighbourhood alone; compute the array "
            f"and call {module}.{name} on it")
    call.__name__ = call.__qualname__ = name
    return call
