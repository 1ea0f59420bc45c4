# SPDX-License-Identifier: BSD-3-Clause
"""libzrmorph's calls on arrays of rank 1 to 8 (zrm_morph_array) through the compiled binding: numpy arrays as
the library's strided views, footprints as cells or boxes, a border mode and an anchor per axis."""
from typing import Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _zrmorph as binding

# A footprint: boolean cells of the image's rank, or the extents of a box (every cell on).
Footprint = Union[np.ndarray, Tuple[int, ...]]


def run(operation: str, image: ArrayLike, footprint: Footprint, anchor: Optional[Sequence[int]],
        modes: Union[str, Sequence[str]], cval: float, out: Optional[np.ndarray], threads: int,
        nan_policy: str = "propagate") -> np.ndarray:
    """operation on the image of rank 1 to 8 by footprint (boolean cells of that rank, or a tuple of a box's
    extents), anchor into it per axis (None: (extent - 1) // 2 on each axis; else one entry per axis), a mode
    per axis (or one for all), NaNs propagating or omitted (nan_policy 'propagate' or 'omit').

    The result goes into out when given (which is returned), else into a new native-order array. A copy of the
    image is made when the library cannot view it; the result is computed into a scratch array and copied into
    out when out cannot be viewed. The call runs without the GIL; Ctrl-C stops a long call on the main thread
    with KeyboardInterrupt, out then untouched (a call that may be long writes a scratch array, copied into out
    once complete). Refused arguments raise the errors of binding.explain."""
    if isinstance(image, np.ndarray) and binding.is_half(image):
        return binding.in_single(lambda single, c: _run(operation, single, footprint, anchor, modes, c, None, threads,
                                                        nan_policy, _explain), image, cval, out)
    return _run(operation, image, footprint, anchor, modes, cval, out, threads, nan_policy, _explain)


_run, _explain = binding._core.run, binding.explain
