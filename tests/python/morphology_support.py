# SPDX-License-Identifier: BSD-3-Clause
"""What the tests of zrmorphop.ndimage and zrmorphop.morphology share: the dtypes they cover and random images."""
import numpy as np

DTYPES = [np.uint8, np.int16, np.uint16, np.float32, np.int32, np.int64, np.float64, np.int8]


def random_image(rng, dtype, shape):
    """Reals on a grid of quarters with repeats; integers over their range (int64 below 2**53 in magnitude,
    since scipy.ndimage passes int64 through double, exact only there)."""
    if np.dtype(dtype).kind == "f":
        return (rng.integers(-200, 200, shape) * 0.75).astype(dtype)
    info = np.iinfo(dtype)
    if np.dtype(dtype).itemsize == 8:
        return rng.integers(-(2**53), 2**53, shape, dtype=dtype, endpoint=True)
    return rng.integers(info.min, int(info.max) + 1, shape, dtype=np.int64).astype(dtype)
