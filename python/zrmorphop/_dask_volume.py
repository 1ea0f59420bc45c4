# SPDX-License-Identifier: BSD-3-Clause
"""The in-memory calls on arrays of any rank through zrmorphop._arrays, with the arguments and conventions of
zrmorphop.ndimage (a box of `size` or a footprint, its cell n // 2 + origin under each output element) and of
zrmorphop.morphology (a footprint, default the cross of the image's rank, centred): the reference of the
chunked form on volumes, by name (zrmorphop._dask_chunks.lazy("zrmorphop._dask_volume", "_volume_grey_opening",
...)), for the names whose public function takes no volumes."""
from typing import Any, Callable, Optional

import numpy as np
from numpy.typing import ArrayLike

from . import _arguments, _arrays

_OPERATIONS = {"dilation": "dilate", "erosion": "erode", "opening": "open", "closing": "close",
               "morphological_gradient": "gradient", "white_tophat": "tophat", "black_tophat": "blackhat"}


def _volume_ndimage(operation: str) -> Callable[..., np.ndarray]:
    def run(input: ArrayLike, size: Any = None, footprint: Optional[ArrayLike] = None, structure: None = None,
            output: None = None, mode: Any = "reflect", cval: float = 0.0, origin: Any = 0, *,
            threads: int = -1) -> np.ndarray:
        image = np.asarray(input)
        cells = np.ones(np.broadcast_to(size, (image.ndim,)), bool) if footprint is None else np.asarray(
            footprint, bool)
        shifts = np.broadcast_to(origin, (image.ndim,))
        modes = [mode] * image.ndim if isinstance(mode, str) else list(mode)
        anchor = [n // 2 + int(s) for n, s in zip(cells.shape, shifts)]
        return _arrays.run(operation, image, cells, anchor, [_arguments.SCIPY_MODES[m] for m in modes], cval,
                           None, threads)
    return run


def _volume_morphology(operation: str) -> Callable[..., np.ndarray]:
    def run(image: ArrayLike, footprint: Optional[ArrayLike] = None, out: None = None, *, mode: str = "ignore",
            cval: float = 0.0, threads: int = -1) -> np.ndarray:
        array = np.asarray(image)
        cross = np.add.reduce(np.indices((3,) * array.ndim) != 1) <= 1
        cells = cross if footprint is None else np.asarray(footprint, bool)
        return _arrays.run(operation, array, cells, [n // 2 for n in cells.shape], _arguments.MODES[mode], cval,
                           None, threads)
    return run


_volume_grey_dilation, _volume_grey_erosion, _volume_grey_opening, _volume_grey_closing = (
    _volume_ndimage(_OPERATIONS[name]) for name in ("dilation", "erosion", "opening", "closing"))
_volume_morphological_gradient, _volume_grey_white_tophat, _volume_grey_black_tophat = (
    _volume_ndimage(_OPERATIONS[name]) for name in ("morphological_gradient", "white_tophat", "black_tophat"))
_volume_dilation, _volume_erosion, _volume_opening, _volume_closing, _volume_white_tophat, _volume_black_tophat = (
    _volume_morphology(_OPERATIONS[name]) for name in ("dilation", "erosion", "opening", "closing",
                                                       "white_tophat", "black_tophat"))
