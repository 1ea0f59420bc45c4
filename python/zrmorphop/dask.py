# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop's functions on dask arrays of any rank, chunked along any axes, lazily, equal bit for bit to the
in-memory call on the whole array for any chunking (uneven chunks, chunks smaller than the footprint, one).

Here are scikit-image's names as zrmorphop.morphology has them (dilation, erosion, opening, closing,
white_tophat, black_tophat, binary_dilation, binary_erosion, binary_opening, binary_closing) and scipy's
that do not clash with them (grey_dilation, grey_erosion, grey_opening, grey_closing, morphological_gradient,
minimum_filter, maximum_filter, binary_propagation); `zrmorphop.dask.ndimage` holds all of scipy's names as
zrmorphop.ndimage has them (its white_tophat and binary_* included), `zrmorphop.dask.morphology` all of
scikit-image's. Each takes the in-memory function's arguments and calls it by name on every chunk, in the
process that computes the chunk (a dask.distributed worker included), so a dask function serves what the
in-memory one serves: ranks, dtypes, modes, footprints.

Each chunk is computed with the elements around it that the call reads (dask's map_overlap): per axis, the
footprint's reach (n // 2 + |origin| for an extent n; the sum over a sequence of (footprint, repeats)) times
the call's passes (two for openings, closings and top-hats; `iterations` each way for the binary ones).
The border modes act at the array's true edges exactly as in memory, every pass of a composite call
included: a chunk's side on the array's edge is that edge to the in-memory call, while the sides it shares
are never read by the elements it keeps; 'wrap' gets the far side from dask's periodic boundary.

The calls that repeat until nothing changes (scipy's `iterations` < 1, binary_propagation) have no bound on
how far one element's result reaches: they run, when called, as overlapping passes of a bounded number of
iterations k each until a pass changes no element, and return a dask array of the persisted result. Cost:
about (iterations until nothing changes + k) iterations' work plus one comparison of the array a pass, with k
the smallest chunk extent over 8 times the structure's reach (so a propagation across many chunks takes
many passes: larger chunks take fewer). A structure that does not hold the element itself may never settle
and is refused (ValueError).

Not served: reconstruction and what is built on it (reconstruction, h_maxima, h_minima, local_maxima,
local_minima, fill_holes, binary_fill_holes): an element's result may depend on elements any distance away
along a path of the mask, so no bounded overlap makes a chunk's result exact; these names raise
NotImplementedError saying so (compute the array and call zrmorphop.morphology's or ndimage's). Nor are
an output array (`output=` or `out=` an array, TypeError: the result is a new dask array; a dtype
is served), and chunks of unknown size (ValueError: call compute_chunk_sizes() first).

Each chunk is computed by the library with threads=1 unless asked otherwise: dask's workers are the parallelism.

>>> import dask.array as da, numpy as np, zrmorphop, zrmorphop.dask
>>> image = da.from_array(np.arange(64, dtype=np.uint8).reshape(8, 8), chunks=3)
>>> bool((zrmorphop.dask.opening(image, zrmorphop.disk(2)).compute() ==
...       zrmorphop.opening(image.compute(), zrmorphop.disk(2))).all())
True
"""
import inspect
from typing import Any, Callable, Dict, Optional, Union

import dask.array as da
import numpy as np  # noqa: F401  (the doctests use it)
from numpy.typing import ArrayLike, DTypeLike

from ._arguments import Footprint
from ._dask_chunks import check_chunks
from ._dask_settle import lazy as _lazy
from ._dask_settle import refused

__all__ = ["dilation", "erosion", "opening", "closing", "white_tophat", "black_tophat", "binary_dilation",
           "binary_erosion", "binary_opening", "binary_closing", "grey_dilation", "grey_erosion", "grey_opening",
           "grey_closing", "morphological_gradient", "minimum_filter", "maximum_filter", "binary_propagation",
           "reconstruction", "h_maxima", "h_minima", "local_maxima", "local_minima", "fill_holes", "binary_fill_holes",
           "ndimage", "morphology", "check_chunks"]

# Global: an element's result may depend on the whole array (see the module).
reconstruction = refused("reconstruction", "zrmorphop.morphology")
h_maxima = refused("h_maxima", "zrmorphop.morphology")
h_minima = refused("h_minima", "zrmorphop.morphology")
local_maxima = refused("local_maxima", "zrmorphop.morphology")
local_minima = refused("local_minima", "zrmorphop.morphology")
fill_holes = refused("fill_holes", "zrmorphop.morphology")
binary_fill_holes = refused("binary_fill_holes", "zrmorphop.ndimage")

# A dask array, or anything da.asarray takes.
Image = Union[da.Array, ArrayLike]
PerAxis = Any  # an int or one per axis, as the in-memory function takes it
Output = Optional[DTypeLike]
_SIGNATURES: Dict[Callable[..., da.Array], inspect.Signature] = {}


def _call(module: str, name: str, wrapper: Callable[..., da.Array], values: Dict[str, Any]) -> da.Array:
    """_lazy(module, name) with the arguments of wrapper's call that differ from its defaults (which are the
    in-memory function's), the in-memory defaults for the others, and the keyword options."""
    signature = _SIGNATURES.setdefault(wrapper, inspect.signature(wrapper))
    image = values.pop(next(iter(signature.parameters)))
    given = dict(values.pop("options", {}))
    for key, value in values.items():
        if value is not signature.parameters[key].default:
            given[key] = value
    return _lazy(module, name, image, given)


def _ndimage(name: str, wrapper: Callable[..., da.Array], values: Dict[str, Any]) -> da.Array:
    return _call("zrmorphop.ndimage", name, wrapper, values)


def _morphology(name: str, wrapper: Callable[..., da.Array], values: Dict[str, Any]) -> da.Array:
    return _call("zrmorphop.morphology", name, wrapper, values)


_GREY = """zrmorphop.ndimage.{0} of a dask array of any rank, lazily: the same arguments (output a dtype or
    None; threads per chunk, 1 unless given; more keywords pass through to the in-memory call)."""
_MORPHOLOGY = """zrmorphop.morphology.{0} of a dask array of any rank, lazily: the same arguments (out None;
    threads per chunk, 1 unless given; more keywords pass through to the in-memory call)."""


def _documented(template: str) -> Callable[[Callable[..., da.Array]], Callable[..., da.Array]]:
    def document(wrapper: Callable[..., da.Array]) -> Callable[..., da.Array]:
        name = wrapper.__name__.lstrip("_").replace("ndimage_", "")
        wrapper.__doc__ = template.format(name) + (wrapper.__doc__ or "")
        return wrapper
    return document


# scikit-image's names.

def dilation(image: Image, footprint: Footprint = None, out: None = None, shift_x: bool = False,
             shift_y: bool = False, *, mode: str = "ignore", cval: float = 0.0, threads: int = 1,
             **options: Any) -> da.Array:
    """zrmorphop.morphology.dilation of a dask array of any rank, lazily; the same arguments (out None; threads
    per chunk; more keywords pass through to the in-memory call).

    >>> dilation(da.ones((4, 4), dtype=np.uint8, chunks=2)).compute().tolist()[0]
    [1, 1, 1, 1]
    """
    return _morphology("dilation", dilation, locals())


def erosion(image: Image, footprint: Footprint = None, out: None = None, shift_x: bool = False,
            shift_y: bool = False, *, mode: str = "ignore", cval: float = 0.0, threads: int = 1,
            **options: Any) -> da.Array:
    """zrmorphop.morphology.erosion of a dask array, lazily; arguments as for dilation.

    >>> erosion(da.ones((4, 4), dtype=np.uint8, chunks=2), mode="constant").compute().tolist()[0]
    [0, 0, 0, 0]
    """
    return _morphology("erosion", erosion, locals())


@_documented(_MORPHOLOGY)
def opening(image: Image, footprint: Footprint = None, out: None = None, *, mode: str = "ignore",
            cval: float = 0.0, threads: int = 1, **options: Any) -> da.Array:
    return _morphology("opening", opening, locals())


@_documented(_MORPHOLOGY)
def closing(image: Image, footprint: Footprint = None, out: None = None, *, mode: str = "ignore",
            cval: float = 0.0, threads: int = 1, **options: Any) -> da.Array:
    return _morphology("closing", closing, locals())


@_documented(_MORPHOLOGY)
def white_tophat(image: Image, footprint: Footprint = None, out: None = None, *, mode: str = "ignore",
                 cval: float = 0.0, threads: int = 1, **options: Any) -> da.Array:
    return _morphology("white_tophat", white_tophat, locals())


@_documented(_MORPHOLOGY)
def black_tophat(image: Image, footprint: Footprint = None, out: None = None, *, mode: str = "ignore",
                 cval: float = 0.0, threads: int = 1, **options: Any) -> da.Array:
    return _morphology("black_tophat", black_tophat, locals())


@_documented(_MORPHOLOGY)
def binary_dilation(image: Image, footprint: Footprint = None, out: None = None, **options: Any) -> da.Array:
    return _morphology("binary_dilation", binary_dilation, locals())


@_documented(_MORPHOLOGY)
def binary_erosion(image: Image, footprint: Footprint = None, out: None = None, **options: Any) -> da.Array:
    return _morphology("binary_erosion", binary_erosion, locals())


@_documented(_MORPHOLOGY)
def binary_opening(image: Image, footprint: Footprint = None, out: None = None, **options: Any) -> da.Array:
    return _morphology("binary_opening", binary_opening, locals())


@_documented(_MORPHOLOGY)
def binary_closing(image: Image, footprint: Footprint = None, out: None = None, **options: Any) -> da.Array:
    return _morphology("binary_closing", binary_closing, locals())


# scipy.ndimage's names.

@_documented(_GREY)
def grey_dilation(input: Image, size: PerAxis = None, footprint: Optional[ArrayLike] = None,
                  structure: Optional[ArrayLike] = None, output: Output = None, mode: Any = "reflect",
                  cval: float = 0.0, origin: PerAxis = 0, *, threads: int = 1, **options: Any) -> da.Array:
    return _ndimage("grey_dilation", grey_dilation, locals())


@_documented(_GREY)
def grey_erosion(input: Image, size: PerAxis = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: Any = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, threads: int = 1, **options: Any) -> da.Array:
    return _ndimage("grey_erosion", grey_erosion, locals())


@_documented(_GREY)
def grey_opening(input: Image, size: PerAxis = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: Any = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, threads: int = 1, **options: Any) -> da.Array:
    return _ndimage("grey_opening", grey_opening, locals())


@_documented(_GREY)
def grey_closing(input: Image, size: PerAxis = None, footprint: Optional[ArrayLike] = None,
                 structure: Optional[ArrayLike] = None, output: Output = None, mode: Any = "reflect",
                 cval: float = 0.0, origin: PerAxis = 0, *, threads: int = 1, **options: Any) -> da.Array:
    return _ndimage("grey_closing", grey_closing, locals())


@_documented(_GREY)
def morphological_gradient(input: Image, size: PerAxis = None, footprint: Optional[ArrayLike] = None,
                           structure: Optional[ArrayLike] = None, output: Output = None, mode: Any = "reflect",
                           cval: float = 0.0, origin: PerAxis = 0, *, threads: int = 1,
                           **options: Any) -> da.Array:
    return _ndimage("morphological_gradient", morphological_gradient, locals())


@_documented(_GREY)
def _ndimage_white_tophat(input: Image, size: PerAxis = None, footprint: Optional[ArrayLike] = None,
                          structure: Optional[ArrayLike] = None, output: Output = None, mode: Any = "reflect",
                          cval: float = 0.0, origin: PerAxis = 0, *, threads: int = 1,
                          **options: Any) -> da.Array:
    return _ndimage("white_tophat", _ndimage_white_tophat, locals())


@_documented(_GREY)
def _ndimage_black_tophat(input: Image, size: PerAxis = None, footprint: Optional[ArrayLike] = None,
                          structure: Optional[ArrayLike] = None, output: Output = None, mode: Any = "reflect",
                          cval: float = 0.0, origin: PerAxis = 0, *, threads: int = 1,
                          **options: Any) -> da.Array:
    return _ndimage("black_tophat", _ndimage_black_tophat, locals())


@_documented(_GREY)
def minimum_filter(input: Image, size: PerAxis = None, footprint: Optional[ArrayLike] = None, output: Output = None,
                   mode: Any = "reflect", cval: float = 0.0, origin: PerAxis = 0, *, threads: int = 1,
                   **options: Any) -> da.Array:
    return _ndimage("minimum_filter", minimum_filter, locals())


@_documented(_GREY)
def maximum_filter(input: Image, size: PerAxis = None, footprint: Optional[ArrayLike] = None, output: Output = None,
                   mode: Any = "reflect", cval: float = 0.0, origin: PerAxis = 0, *, threads: int = 1,
                   **options: Any) -> da.Array:
    return _ndimage("maximum_filter", maximum_filter, locals())


@_documented(_GREY)
def _ndimage_binary_dilation(input: Image, structure: Optional[ArrayLike] = None, iterations: int = 1,
                             mask: Optional[Image] = None, output: Output = None, border_value: int = 0,
                             origin: PerAxis = 0, brute_force: bool = False, **options: Any) -> da.Array:
    return _ndimage("binary_dilation", _ndimage_binary_dilation, locals())


@_documented(_GREY)
def _ndimage_binary_erosion(input: Image, structure: Optional[ArrayLike] = None, iterations: int = 1,
                            mask: Optional[Image] = None, output: Output = None, border_value: int = 0,
                            origin: PerAxis = 0, brute_force: bool = False, **options: Any) -> da.Array:
    return _ndimage("binary_erosion", _ndimage_binary_erosion, locals())


@_documented(_GREY)
def _ndimage_binary_opening(input: Image, structure: Optional[ArrayLike] = None, iterations: int = 1,
                            output: Output = None, origin: PerAxis = 0, mask: Optional[Image] = None,
                            border_value: int = 0, brute_force: bool = False, **options: Any) -> da.Array:
    return _ndimage("binary_opening", _ndimage_binary_opening, locals())


@_documented(_GREY)
def _ndimage_binary_closing(input: Image, structure: Optional[ArrayLike] = None, iterations: int = 1,
                            output: Output = None, origin: PerAxis = 0, mask: Optional[Image] = None,
                            border_value: int = 0, brute_force: bool = False, **options: Any) -> da.Array:
    return _ndimage("binary_closing", _ndimage_binary_closing, locals())


@_documented(_GREY)
def binary_propagation(input: Image, structure: Optional[ArrayLike] = None, mask: Optional[Image] = None,
                       output: Output = None, border_value: int = 0, origin: PerAxis = 0,
                       **options: Any) -> da.Array:
    """Computed when called, as passes until nothing changes (see the module)."""
    return _ndimage("binary_propagation", binary_propagation, locals())


class ndimage:
    """scipy.ndimage's names on dask arrays, as zrmorphop.ndimage has them."""
    grey_dilation = staticmethod(grey_dilation)
    grey_erosion = staticmethod(grey_erosion)
    grey_opening = staticmethod(grey_opening)
    grey_closing = staticmethod(grey_closing)
    morphological_gradient = staticmethod(morphological_gradient)
    white_tophat = staticmethod(_ndimage_white_tophat)
    black_tophat = staticmethod(_ndimage_black_tophat)
    minimum_filter = staticmethod(minimum_filter)
    maximum_filter = staticmethod(maximum_filter)
    binary_dilation = staticmethod(_ndimage_binary_dilation)
    binary_erosion = staticmethod(_ndimage_binary_erosion)
    binary_opening = staticmethod(_ndimage_binary_opening)
    binary_closing = staticmethod(_ndimage_binary_closing)
    binary_propagation = staticmethod(binary_propagation)
    binary_fill_holes = staticmethod(binary_fill_holes)


class morphology:
    """scikit-image's names on dask arrays, as zrmorphop.morphology has them."""
    dilation = staticmethod(dilation)
    erosion = staticmethod(erosion)
    opening = staticmethod(opening)
    closing = staticmethod(closing)
    white_tophat = staticmethod(white_tophat)
    black_tophat = staticmethod(black_tophat)
    binary_dilation = staticmethod(binary_dilation)
    binary_erosion = staticmethod(binary_erosion)
    binary_opening = staticmethod(binary_opening)
    binary_closing = staticmethod(binary_closing)
    reconstruction = staticmethod(reconstruction)
    h_maxima = staticmethod(h_maxima)
    h_minima = staticmethod(h_minima)
    local_maxima = staticmethod(local_maxima)
    local_minima = staticmethod(local_minima)
    fill_holes = staticmethod(fill_holes)
