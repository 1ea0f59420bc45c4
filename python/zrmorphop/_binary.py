# SPDX-License-Identifier: BSD-3-Clause
"""scipy.ndimage's binary morphology on libzrmorph: binary_erosion, binary_dilation, binary_opening,
binary_closing and binary_propagation, with scipy's signatures and, bit for bit, its results.

Arrays of rank 0 to 8 of any numeric dtype (nonzero is True, NaN included); a structure of the same rank (nonzero
cells are on; by default the cross of generate_binary_structure(rank, 1)); iterations (< 1: until nothing
changes); a mask (only its True elements change, at every iteration); border_value (nonzero: the outside is
True); an origin per axis; output as an array (the result is cast into it) or a dtype; brute_force is accepted
and changes nothing (every iteration is computed in full, which is what scipy's shortcut computes too).

The steps run on the library's rows packed 64 elements to a word (zrm_binary_array), iterations and both
halves of an opening or closing in one call; the GIL is released meanwhile, and a call is not interrupted by
Ctrl-C. Beyond scipy: a keyword-only `threads` (as in zrmorphop.ndimage; results are identical for every count),
float16 inputs. Differences, where scipy's behaviour is a fault: an origin outside the structure raises
ValueError (scipy raises IndexError or reads past the structure); output given as a dtype gives that dtype
(scipy returns bool); iterations < 1 with a structure whose origin cell is off, whose steps may cycle without
settling, raises ValueError on the first repeated state (scipy loops for ever); a 0-D input with iterations
other than 1 is served (scipy's shortcut stops the process with SIGFPE).
"""
import functools
import hashlib
import numbers
import operator
from typing import Any, Optional, Sequence, Set, Tuple, Union, cast

import numpy as np
from numpy.typing import ArrayLike, DTypeLike

from . import _arrays, _packed, _zrmorph

__all__ = ["binary_erosion", "binary_dilation", "binary_opening", "binary_closing", "binary_propagation"]

PerAxis = Union[int, Sequence[int]]
Output = Union[np.ndarray, DTypeLike, None]

# Whether settling steps run on the library's packed rows (zrm_binary_array); else each step is a call of the
# array engine on the bytes here, as for steps that may cycle (the tests run both).
PACKED = True


@functools.lru_cache(maxsize=None)
def _cross(rank: int) -> np.ndarray:
    """The cells at city-block distance 0 or 1 from the centre of a 3 x ... x 3 box of the given rank (one
    read-only array per rank)."""
    grid = np.indices((3,) * rank) - 1
    cells = np.abs(grid).sum(axis=0) <= 1
    cells.setflags(write=False)
    return cells


def _image(input: ArrayLike) -> np.ndarray:
    """input as a boolean array (nonzero is True), the input itself when it is a native bool array."""
    image = np.asarray(input)
    if np.iscomplexobj(image):
        raise TypeError("Complex type not supported")
    if image.dtype.kind not in "biuf":
        raise TypeError(f"input dtype {image.dtype} is not supported: give numbers or booleans")
    if image.ndim > _zrmorph.MAX_RANK:
        raise ValueError(f"input must be 0-D to {_zrmorph.MAX_RANK}-D, got {image.ndim}-D")
    if image.dtype == np.bool_:
        return image
    return image != 0


def _structure(structure: Optional[ArrayLike], rank: int) -> np.ndarray:
    if structure is None:
        return _cross(rank)
    cells = np.asarray(structure)
    if np.iscomplexobj(cells):
        raise TypeError("Complex type not supported")
    cells = cells != 0
    if cells.ndim != rank:
        raise RuntimeError("structure and input must have same dimensionality")
    if cells.size < 1:
        raise RuntimeError("structure must not be empty")
    return cells


def _origin(origin: PerAxis, shape: Tuple[int, ...]) -> Tuple[int, ...]:
    """scipy's origin per axis, checked to lie inside the structure: its cell n // 2 + o on an extent n."""
    if isinstance(origin, numbers.Integral):
        shifts = (int(origin),) * len(shape)
    else:
        shifts = tuple(operator.index(o) for o in cast(Sequence[Any], origin))
        if len(shifts) != len(shape):
            raise RuntimeError("sequence argument must have length equal to input rank")
    for extent, shift in zip(shape, shifts):
        if not -(extent // 2) <= shift <= (extent - 1) // 2:
            raise ValueError(f"invalid origin {origin!r} for a structure of shape {shape}")
    return shifts


def _output(output: Output, shape: Tuple[int, ...]) -> Tuple[Optional[np.ndarray], np.dtype]:
    """The array to write into (or None) and the result's dtype."""
    if isinstance(output, np.ndarray):
        if np.iscomplexobj(output):
            raise TypeError("Complex output type not supported")
        if output.shape != shape:
            raise RuntimeError("output shape not correct")
        if not output.flags.writeable:
            raise ValueError("output is not writable")
        return output, output.dtype
    if output is None:
        return None, np.dtype(bool)
    try:
        dtype = np.dtype(output)
    except TypeError:
        raise TypeError(f"output must be an array, a dtype or None, got {output!r}") from None
    if dtype.kind == "c":
        raise TypeError("Complex output type not supported")
    return None, dtype


class _Call:
    """One checked call: the image, structure, mask, border and anchor shared by its passes."""

    def __init__(self, input: ArrayLike, structure: Optional[ArrayLike], iterations: Any, mask: Optional[ArrayLike],
                 output: Output, border_value: Any, origin: PerAxis, threads: int):
        try:
            self.iterations = operator.index(iterations)
        except TypeError:
            raise TypeError("iterations parameter should be an integer") from None
        image = _image(input)
        self.shape = image.shape
        self.cells = _structure(structure, image.ndim)
        self.mask: Optional[np.ndarray] = None
        if mask is not None:
            self.mask = np.asarray(mask)
            if self.mask.shape != image.shape:
                raise RuntimeError("mask and input must have equal sizes")
            self.mask = self.mask != 0
        self.shifts = _origin(origin, self.cells.shape)
        if isinstance(border_value, (bool, np.bool_)):
            border_value = int(border_value)
        self.border = 1.0 if operator.index(border_value) else 0.0
        self.output, self.dtype = _output(output, image.shape)
        self.threads = _zrmorph.check_threads(threads)
        self.written = False  # whether the library wrote the result into output itself
        # Rank 0 is the rank-1 case of one element.
        self.image = image.reshape(1) if image.ndim == 0 else image
        if self.cells.ndim == 0:
            self.cells = self.cells.reshape(1)
            self.shifts = (0,)

    def anchor(self) -> Tuple[int, ...]:
        return tuple(n // 2 + o for n, o in zip(self.cells.shape, self.shifts))

    def origin_on(self) -> bool:
        return bool(self.cells[self.anchor()])

    def run(self, *operations: str) -> np.ndarray:
        """The steps of operations ('erode', 'dilate'), each repeated, on the image: in the library when it
        settles (iterations >= 1, or the origin cell on), else step by step here, watching for a cycle."""
        if self.image.size == 0 or not PACKED or (self.iterations < 1 and not self.origin_on()):
            image = self.image
            for operation in operations:
                image = self.repeat(operation, image)
            return image
        mask = None if self.mask is None else self.mask.reshape(self.image.shape)
        result, self.written = _packed.run(operations, self.image, self.cells, self.anchor(), self.border != 0,
                                           self.iterations, mask, self.output, self.threads)
        return result

    def step(self, operation: str, image: np.ndarray) -> np.ndarray:
        """One erosion or dilation of image, the masked-out elements kept."""
        if image.size == 0:
            return image.copy()
        if not self.cells.any():
            # No cell read: erosion is True everywhere, dilation False.
            result = np.full(image.shape, operation == "erode")
        else:
            result = _arrays.run(operation, image, self.cells, self.anchor(), "constant", self.border, None,
                                 self.threads)
        if self.mask is not None:
            np.copyto(result, image, where=~self.mask.reshape(image.shape))
        return result

    def repeat(self, operation: str, image: np.ndarray) -> np.ndarray:
        """self.iterations steps of operation, or (iterations < 1) steps until nothing changes."""
        if self.iterations >= 1:
            for _ in range(self.iterations):
                result = self.step(operation, image)
                # A step is a function of its input alone: once one changes nothing, none after it would.
                if np.array_equal(result, image):
                    return result
                image = result
            return image
        # With the origin cell on, every step only removes (erosion) or only adds (dilation): it settles.
        seen: Optional[Set[bytes]] = None if self.origin_on() else {_digest(image)}
        while True:
            result = self.step(operation, image)
            if np.array_equal(result, image):
                return result
            if seen is not None:
                digest = _digest(result)
                if digest in seen:
                    raise ValueError("iterations < 1: the structure's origin cell is off and the steps cycle "
                                     "without settling; give a number of iterations")
                seen.add(digest)
            image = result

    def finish(self, result: np.ndarray) -> np.ndarray:
        result = result.reshape(self.shape)
        if self.output is not None:
            if not self.written:
                self.output[...] = result
            return self.output
        return result if self.dtype == np.bool_ else result.astype(self.dtype)


def _digest(image: np.ndarray) -> bytes:
    return hashlib.blake2b(np.packbits(image).tobytes(), digest_size=16).digest()


def binary_erosion(input: ArrayLike, structure: Optional[ArrayLike] = None, iterations: int = 1,
                   mask: Optional[ArrayLike] = None, output: Output = None, border_value: int = 0,
                   origin: PerAxis = 0, brute_force: bool = False, *, threads: int = -1) -> np.ndarray:
    """True where the structure, placed at the element by its origin, covers only True elements (the outside is
    border_value), repeated iterations times; as scipy.ndimage.binary_erosion.

    >>> binary_erosion(np.array([0, 1, 1, 1, 0]), [1, 1, 1]).astype(int).tolist()
    [0, 0, 1, 0, 0]
    """
    call = _Call(input, structure, iterations, mask, output, border_value, origin, threads)
    return call.finish(call.run("erode"))


def binary_dilation(input: ArrayLike, structure: Optional[ArrayLike] = None, iterations: int = 1,
                    mask: Optional[ArrayLike] = None, output: Output = None, border_value: int = 0,
                    origin: PerAxis = 0, brute_force: bool = False, *, threads: int = -1) -> np.ndarray:
    """True where the structure reflected about its origin, placed at the element, covers a True element (the
    outside is border_value), repeated iterations times; as scipy.ndimage.binary_dilation.

    >>> binary_dilation(np.array([0, 0, 1, 0, 0]), [1, 1, 0]).astype(int).tolist()
    [0, 1, 1, 0, 0]
    """
    call = _Call(input, structure, iterations, mask, output, border_value, origin, threads)
    return call.finish(call.run("dilate"))


def binary_opening(input: ArrayLike, structure: Optional[ArrayLike] = None, iterations: int = 1,
                   output: Output = None, origin: PerAxis = 0, mask: Optional[ArrayLike] = None,
                   border_value: int = 0, brute_force: bool = False, *, threads: int = -1) -> np.ndarray:
    """binary_erosion then binary_dilation, each iterations times with the same arguments; as
    scipy.ndimage.binary_opening.

    >>> binary_opening(np.array([0, 1, 0, 1, 1, 1, 0]), [1, 1, 1]).astype(int).tolist()
    [0, 0, 0, 1, 1, 1, 0]
    """
    call = _Call(input, structure, iterations, mask, output, border_value, origin, threads)
    return call.finish(call.run("erode", "dilate"))


def binary_closing(input: ArrayLike, structure: Optional[ArrayLike] = None, iterations: int = 1,
                   output: Output = None, origin: PerAxis = 0, mask: Optional[ArrayLike] = None,
                   border_value: int = 0, brute_force: bool = False, *, threads: int = -1) -> np.ndarray:
    """binary_dilation then binary_erosion, each iterations times with the same arguments; as
    scipy.ndimage.binary_closing.

    >>> binary_closing(np.array([0, 1, 1, 0, 1, 1, 0]), [1, 1, 1]).astype(int).tolist()
    [0, 1, 1, 1, 1, 1, 0]
    """
    call = _Call(input, structure, iterations, mask, output, border_value, origin, threads)
    return call.finish(call.run("dilate", "erode"))


def binary_propagation(input: ArrayLike, structure: Optional[ArrayLike] = None, mask: Optional[ArrayLike] = None,
                       output: Output = None, border_value: int = 0, origin: PerAxis = 0, *,
                       threads: int = -1) -> np.ndarray:
    """binary_dilation until nothing changes, only inside the mask; as scipy.ndimage.binary_propagation.

    >>> binary_propagation(np.array([0, 1, 0, 0, 0]), mask=np.array([1, 1, 1, 0, 1])).astype(int).tolist()
    [1, 1, 1, 0, 0]
    """
    return binary_dilation(input, structure, -1, mask, output, border_value, origin, threads=threads)
