# SPDX-License-Identifier: BSD-3-Clause
"""libzrmorph's calls on arrays of rank 1 to 8 through ctypes (zrm_morph_array): numpy arrays as the library's
strided views, footprints as cells or boxes, a border mode and an anchor per axis."""
import ctypes
from typing import Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _zrmorph as binding

# A footprint: boolean cells of the image's rank, or the extents of a box (every cell on).
Footprint = Union[np.ndarray, Tuple[int, ...]]


def _strides(array: np.ndarray) -> Optional[Tuple[int, ...]]:
    """array's strides as the library takes them, or None when it cannot view array: the innermost axis adjacent,
    each other axis forward and past the bytes the axes inside it span. Axes of one element may have any stride in
    numpy; they get the least the library takes, which no element reads."""
    item = array.itemsize
    if not array.dtype.isnative or array.ctypes.data % item:
        return None
    strides = list(array.strides)
    inner = item  # the bytes the axes from k + 1 on span
    for k in range(array.ndim - 1, -1, -1):
        if array.shape[k] <= 1:
            strides[k] = item if k == array.ndim - 1 else inner
        elif (k == array.ndim - 1 and strides[k] != item) or strides[k] < inner or strides[k] % item:
            return None
        inner += (max(array.shape[k], 1) - 1) * strides[k]
    return tuple(strides)


def _usable(array: np.ndarray) -> bool:
    return array.size == 0 or _strides(array) is not None


def _view(array: np.ndarray, type_code: int) -> binding._Array:
    view = binding._Array(array.ctypes.data, type_code, array.ndim)
    # An empty array's strides need only be positive, the innermost one the element size: packed ones.
    packed = np.cumprod([array.itemsize] + [max(n, 1) for n in array.shape[:0:-1]])[::-1]
    strides = _strides(array) if array.size else None
    for k, n in enumerate(array.shape):
        view.extent[k] = n
        view.stride[k] = int(strides[k] if strides else packed[k])
    return view


def _mask(footprint: Footprint, rank: int) -> Tuple[binding._ArrayMask, Optional[np.ndarray]]:
    """The library's mask for footprint and the cells it points to (kept alive by the caller)."""
    if isinstance(footprint, tuple):
        extents, cells = footprint, None
    else:
        cells = np.ascontiguousarray(footprint, dtype=np.uint8)
        extents = cells.shape
    if len(extents) != rank:
        raise ValueError(f"footprint has rank {len(extents)}, the image rank {rank}")
    mask = binding._ArrayMask(None if cells is None else cells.ctypes.data,
                              binding.MASK_KINDS["box" if cells is None else "cells"], rank)
    for k, n in enumerate(extents):
        mask.extent[k] = int(n)
    return mask, cells


def run(operation: str, image: ArrayLike, footprint: Footprint, anchor: Optional[Sequence[int]],
        modes: Union[str, Sequence[str]], cval: float, out: Optional[np.ndarray], threads: int) -> np.ndarray:
    """operation on the image of rank 1 to 8 by footprint (boolean cells of that rank, or a tuple of a box's
    extents), anchor into it per axis (None: (extent - 1) // 2 on each axis), a mode per axis (or one for all).

    The result goes into out when given (which is returned), else into a new native-order array. A copy of the
    image is made when the library cannot view it and for int8; the result is computed into a scratch array and
    copied into out when out cannot be viewed. The call runs without the GIL."""
    image = binding.check_image(image, ranks=(1, binding.MAX_RANK))
    threads = binding.check_threads(threads)
    native = image.dtype.newbyteorder("=")
    modes = [modes] * image.ndim if isinstance(modes, str) else list(modes)
    if len(modes) != image.ndim or any(mode not in binding.BORDERS for mode in modes):
        raise ValueError(f"modes must be one of {sorted(binding.BORDERS)} or {image.ndim} of them, got {modes!r}")
    source, target, compute = binding.sources(image, out, _usable)
    mask, cells = _mask(footprint, image.ndim)  # cells stay referenced until the call returns
    options = binding._ArrayOptions()
    binding._lib.zrm_array_options_init(ctypes.byref(options))
    for k, mode in enumerate(modes):
        options.border[k] = binding.BORDERS[mode]
    options.border_value = binding.border_value(cval, native)
    if anchor is not None:
        options.explicit_anchor = 1
        for k, a in enumerate(anchor):
            options.anchor[k] = int(a)
    options.threads = threads
    options.arithmetic = binding._WRAP
    code = binding._TYPES[compute]
    status = binding._lib.zrm_morph_array(binding.OPERATIONS[operation], ctypes.byref(_view(source, code)),
                                          ctypes.byref(_view(target, code)), ctypes.byref(mask), ctypes.byref(options))
    if status != 0:
        shape = footprint if isinstance(footprint, tuple) else np.shape(footprint)
        raise binding.status_error(status, f"image {image.shape} {native}, footprint {shape}, modes {modes!r}")
    return binding.finish(operation, target, native, out)
