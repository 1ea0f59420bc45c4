# SPDX-License-Identifier: BSD-3-Clause
"""Geodesic reconstruction and what is built on it, on numpy arrays of rank 1 to 8: scikit-image's
reconstruction, h_maxima, h_minima, local_maxima and local_minima, a grey fill_holes, and scipy.ndimage's
binary_fill_holes, on libzrmorph's zrm_reconstruct (exact, in the input's dtype, on one thread) and, for
bool images, zrm_binary_fill_holes (packed rows, on one thread)."""
import functools
import numbers
import warnings
from typing import Any, Callable, Optional, Sequence, Tuple, TypeVar, Union, cast

import numpy as np
from numpy.typing import ArrayLike, DTypeLike

from . import _zrmorph as binding
from ._arguments import renamed

_Function = TypeVar("_Function", bound=Callable[..., Any])


def _takes_selem(function: _Function) -> _Function:
    """function also takes scikit-image 0.19's deprecated `selem=` for `footprint=`, with its warning."""
    @functools.wraps(function)
    def call(*args: Any, **kwargs: Any) -> Any:
        if "selem" in kwargs:
            kwargs["footprint"] = renamed(kwargs.get("footprint"), kwargs.pop("selem"), function.__name__)
        return function(*args, **kwargs)
    return call  # type: ignore[return-value]


def _compute_dtype(dtype: np.dtype) -> np.dtype:
    """The served dtype the library computes dtype in, exactly: itself, uint8 for bool, float32 for float16,
    a wider signed integer for an unsigned one the library lacks."""
    dtype = dtype.newbyteorder("=")
    if dtype in binding._TYPES:
        return dtype
    if dtype == np.bool_:
        return np.dtype(np.uint8)
    if dtype == np.float16:
        return np.dtype(np.float32)
    if dtype.kind == "u" and dtype.itemsize < 8:
        return np.dtype(np.int64)
    raise TypeError(f"dtype {dtype} is not served: convert to one of uint8, int8, int16, uint16, int32, int64, "
                    f"float32, float64 or bool first")


def reconstruct(marker: np.ndarray, mask: np.ndarray, method: str, footprint: np.ndarray,
                anchor: Sequence[int]) -> np.ndarray:
    """The reconstruction by dilation (method 'dilation': marker under mask) or erosion ('erosion': over it)
    of marker and mask, arrays of one dtype and shape, in a new array of that dtype: element p reads the
    elements at p + cell - anchor for each cell of footprint (a boolean array of their rank). ValueError
    from the library when the marker is on the wrong side of the mask. Runs without the GIL."""
    dtype = marker.dtype.newbyteorder("=")
    compute = _compute_dtype(dtype)
    shape = marker.shape
    marker = np.ascontiguousarray(marker.reshape(shape or (1,)), dtype=dtype).astype(compute, copy=False)
    mask = np.ascontiguousarray(mask.reshape(shape or (1,)), dtype=dtype).astype(compute, copy=False)
    cells = np.ascontiguousarray(footprint, dtype=bool).reshape(footprint.shape or (1,))
    result = np.empty(marker.shape, dtype=compute)
    if result.size:
        failure = binding._core.reconstruct("dilate" if method == "dilation" else "erode", marker, mask, result,
                                            cells, [int(a) for a in anchor] or [0])
        if failure is not None:
            raise binding.status_error(*failure, f"marker and mask {shape} {dtype}, method {method!r}")
    return result.astype(dtype, copy=False).reshape(shape)


def _connectivity(rank: int, connectivity: int) -> np.ndarray:
    """scipy's generate_binary_structure(rank, connectivity): 3 cells per axis, those within connectivity
    steps of the centre along axes."""
    steps = np.indices((3,) * rank).reshape(rank, -1) - 1
    return (np.abs(steps).sum(axis=0) <= connectivity).reshape((3,) * rank)


@_takes_selem
def reconstruction(seed: ArrayLike, mask: ArrayLike, method: str = "dilation", footprint: Optional[ArrayLike] = None,
                   offset: Optional[ArrayLike] = None) -> np.ndarray:
    """Morphological reconstruction of seed under mask by dilation, or over it by erosion (scikit-image's).

    Reconstruction by dilation spreads every seed value through the footprint's neighbours as long as the
    mask allows (the limit of ``min(dilation(seed), mask)``); by erosion the dual. The footprint (default:
    every neighbour, 3 per axis) must have odd extents unless offset, its centre, is given. The result has
    the dtype of seed and mask (their common one), exactly: scikit-image 0.19 returns float64 and rounds
    integers above 2^53. Memory: the image with a margin, twice, plus 9 bytes per element.
    """
    seed, mask = np.asarray(seed), np.asarray(mask)
    if seed.shape != mask.shape:
        raise ValueError(f"seed has shape {seed.shape} and mask {mask.shape}: they must be equal")
    if method not in ("dilation", "erosion"):
        raise ValueError(f"Reconstruction method can be one of 'erosion' or 'dilation'. Got '{method}'.")
    if method == "dilation" and np.any(seed > mask):
        raise ValueError("Intensity of seed image must be less than that of the mask image for reconstruction "
                         "by dilation.")
    if method == "erosion" and np.any(seed < mask):
        raise ValueError("Intensity of seed image must be greater than that of the mask image for "
                         "reconstruction by erosion.")
    rank = max(seed.ndim, 1)
    footprint = np.ones((3,) * rank, bool) if footprint is None else np.asarray(footprint).astype(bool)
    if offset is None:
        if not all(d % 2 == 1 for d in footprint.shape):
            raise ValueError("Footprint dimensions must all be odd")
        offset = np.array([d // 2 for d in footprint.shape])
    else:
        # scikit-image 0.19 compares offset.ndim (1) with the footprint's rank, so refuses every offset of
        # a footprint of rank 2 or more; the offset's length is what must match.
        offset = np.asarray(offset).reshape(-1)
        if len(offset) != footprint.ndim:
            raise ValueError("Offset and footprint ndims must be equal.")
        if not all(0 <= o < d for o, d in zip(offset, footprint.shape)):
            raise ValueError("Offset must be included inside footprint")
    dtype = np.result_type(seed, mask)
    # scikit-image spreads a value from p to p + cell - offset: the library's p reads p + cell - anchor,
    # so it gets the footprint reflected.
    reflected = footprint[(slice(None, None, -1),) * footprint.ndim]
    anchor = [d - 1 - int(o) for d, o in zip(footprint.shape, offset)]
    return reconstruct(seed.astype(dtype, copy=False), mask.astype(dtype, copy=False), method, reflected, anchor)


def _h_transform(image: ArrayLike, h: Union[int, float], footprint: Optional[ArrayLike], maxima: bool) -> np.ndarray:
    image = np.asarray(image)
    if h > np.ptp(image):
        return np.zeros(image.shape, dtype=np.uint8)
    if np.issubdtype(type(h), np.floating) and np.issubdtype(image.dtype, np.integer):
        if h % 1 != 0:
            warnings.warn("possible precision loss converting image to floating point. To silence this warning, "
                          "ensure image and h have same data type.", stacklevel=3)
            image = image.astype(float)
        else:
            h = image.dtype.type(h)
    if h == 0:
        raise ValueError(f"h = 0 is ambiguous, use local_{'maxima' if maxima else 'minima'}() instead?")
    if np.issubdtype(image.dtype, np.floating):
        resolution = 2 * np.finfo(image.dtype).resolution * np.abs(image)
        shifted = image - h - resolution if maxima else image + h + resolution
    else:
        low, high = np.iinfo(image.dtype).min, np.iinfo(image.dtype).max
        if h > high - low:
            raise ValueError("The constant is not compatible with the image data type.")
        if image.dtype.itemsize < 8:
            wide = image.astype(np.int64)
            shifted = np.clip(wide - int(h) if maxima else wide + int(h), low, high).astype(image.dtype)
        else:
            step = image.dtype.type(h)
            shifted = image - step if maxima else image + step
            shifted[image < low + step if maxima else image > high - step] = low if maxima else high
    rec = reconstruction(shifted, image, "dilation" if maxima else "erosion", footprint)
    # The residue in float64, as scikit-image takes it.
    residue = image.astype(np.float64) - rec if maxima else rec.astype(np.float64) - image
    return (residue >= h).astype(np.uint8)


@_takes_selem
def h_maxima(image: ArrayLike, h: Union[int, float], footprint: Optional[ArrayLike] = None) -> np.ndarray:
    """The maxima of height h or more (scikit-image's): uint8, 1 on every regional maximum of image whose
    dynamic is at least h. A float h on an integer image with a fraction converts the image to float64
    with a warning; h = 0 is refused (see local_maxima)."""
    return _h_transform(image, h, footprint, True)


@_takes_selem
def h_minima(image: ArrayLike, h: Union[int, float], footprint: Optional[ArrayLike] = None) -> np.ndarray:
    """The minima of depth h or more (scikit-image's): uint8, 1 on every regional minimum of image whose
    dynamic is at least h (see h_maxima)."""
    return _h_transform(image, h, footprint, False)


def _neighbours(rank: int, footprint: Optional[ArrayLike], connectivity: Optional[int]) -> np.ndarray:
    """The 3 x ... x 3 neighbourhood of the extrema: footprint, else the cells within connectivity steps."""
    if footprint is None:
        return _connectivity(rank, rank if connectivity is None else connectivity)
    footprint = np.asarray(footprint).astype(bool)
    if footprint.ndim != rank:
        raise ValueError(f"number of dimensions in image ({rank}) and footprint ({footprint.ndim}) do not match")
    if any(d != 3 for d in footprint.shape):
        raise ValueError(f"dimension size in footprint is not 3: {footprint.shape}")
    return footprint


def _next(image: np.ndarray, maxima: bool) -> np.ndarray:
    """Each element moved one step down (maxima) or up in its dtype's order, saturating."""
    if image.dtype.kind == "f":
        return np.nextafter(image, image.dtype.type(-np.inf if maxima else np.inf))
    if image.dtype == np.bool_:
        return np.zeros_like(image) if maxima else np.ones_like(image)
    info = np.iinfo(image.dtype)
    return np.where(image == (info.min if maxima else info.max), image,
                    image - 1 if maxima else image + 1).astype(image.dtype)


def _extrema(image: ArrayLike, footprint: Optional[ArrayLike], connectivity: Optional[int], indices: bool,
             allow_borders: bool, maxima: bool) -> Union[np.ndarray, Tuple[np.ndarray, ...]]:
    image = np.asarray(image)
    flags = np.zeros(image.shape, dtype=bool)
    if image.size and not allow_borders and any(s < 3 for s in image.shape):
        warnings.warn("maxima can't exist for an image with any dimension smaller 3 if borders aren't allowed",
                      stacklevel=3)
    elif image.size:
        neighbours = _neighbours(image.ndim, footprint, connectivity)
        anchor = [1] * image.ndim
        method = "dilation" if maxima else "erosion"
        rec = reconstruct(_next(image, maxima), image, method, neighbours, anchor)
        # A plateau at the image's least value (greatest, for minima) never counts: it would be the whole
        # image, which scikit-image does not count, or meet the border its padding holds that value on.
        flags = (image > rec if maxima else image < rec) & (image != (image.min() if maxima else image.max()))
        if not allow_borders:
            # Plateaus that meet the border do not count: those reached from their border elements.
            edge = np.zeros(image.shape, dtype=bool)
            for axis in range(image.ndim):
                for end in (0, -1):
                    edge[(slice(None),) * axis + (end,)] = True
            reached = reconstruct((flags & edge).view(np.uint8), flags.view(np.uint8), "dilation", neighbours,
                                  anchor)
            flags &= ~reached.view(bool)
    return np.nonzero(flags) if indices else flags


@_takes_selem
def local_maxima(image: ArrayLike, footprint: Optional[ArrayLike] = None, connectivity: Optional[int] = None,
                 indices: bool = False, allow_borders: bool = True) -> Union[np.ndarray, Tuple[np.ndarray, ...]]:
    """The regional maxima of image (scikit-image's): plateaus, joined by the footprint (default: every
    neighbour, or those within connectivity steps), with no higher neighbour. A bool array, or its nonzero
    indices with indices=True; allow_borders=False drops plateaus that meet the border."""
    return _extrema(image, footprint, connectivity, indices, allow_borders, True)


@_takes_selem
def local_minima(image: ArrayLike, footprint: Optional[ArrayLike] = None, connectivity: Optional[int] = None,
                 indices: bool = False, allow_borders: bool = True) -> Union[np.ndarray, Tuple[np.ndarray, ...]]:
    """The regional minima of image (scikit-image's); see local_maxima."""
    return _extrema(image, footprint, connectivity, indices, allow_borders, False)


def _fill_packed(image: np.ndarray, structure: np.ndarray, anchor: Sequence[int]) -> np.ndarray:
    """The filled bool image by libzrmorph's zrm_binary_fill_holes: element p reads p + cell - anchor for the
    cells of structure (a boolean array of image's rank), the background it does not join to the outside
    filled. Runs without the GIL."""
    src = np.ascontiguousarray(image).reshape(image.shape or (1,))
    dst = np.empty(src.shape, dtype=bool)
    if src.size:
        cells = np.ascontiguousarray(structure, dtype=bool).reshape(structure.shape or (1,))
        failure = binding._core.fill_holes(src, dst, cells, [int(a) for a in anchor] or [0])
        if failure is not None:
            raise binding.status_error(*failure, f"image {image.shape}, structure {structure.shape}")
    return dst.reshape(image.shape)


def _outside_readers(shape: Tuple[int, ...], footprint: np.ndarray, anchor: Sequence[int]) -> np.ndarray:
    """The elements that read a position outside the array through one of footprint's cells."""
    cells = np.nonzero(footprint)
    readers = np.zeros(shape, dtype=bool)
    for axis, n in enumerate(shape):
        if not len(cells[axis]):
            continue
        before, after = anchor[axis] - cells[axis].min(), cells[axis].max() - anchor[axis]
        index = [slice(None)] * len(shape)
        index[axis] = slice(0, max(before, 0))
        readers[tuple(index)] = True
        index[axis] = slice(max(n - max(after, 0), 0), n)
        readers[tuple(index)] = True
    return readers


def fill_holes(image: ArrayLike, footprint: Optional[ArrayLike] = None) -> np.ndarray:
    """Grey hole filling: every basin that does not reach the border filled up to its lowest way out, the
    reconstruction by erosion of image from its border. The footprint joins neighbours (default: those one
    step along an axis, as scipy's binary_fill_holes, whose result this equals on bool images). The result
    has image's dtype."""
    image = np.asarray(image)
    neighbours = _connectivity(max(image.ndim, 1), 1) if footprint is None else np.asarray(footprint).astype(bool)
    anchor = [(d - 1) // 2 for d in neighbours.shape]
    if image.size == 0:
        return image.copy()
    if image.dtype == np.bool_ and neighbours.ndim == image.ndim:
        return _fill_packed(image, neighbours, anchor)
    high = True if image.dtype == np.bool_ else (np.inf if image.dtype.kind == "f" else np.iinfo(image.dtype).max)
    marker = np.where(_outside_readers(image.shape, neighbours, anchor), image, image.dtype.type(high))
    return reconstruct(marker.astype(image.dtype), image, "erosion", neighbours, anchor)


def binary_fill_holes(input: ArrayLike, structure: Optional[ArrayLike] = None,
                      output: Optional[Union[np.ndarray, DTypeLike]] = None,
                      origin: Union[int, Sequence[int]] = 0) -> Optional[np.ndarray]:
    """Fills the holes of a binary image (scipy.ndimage's): the background that the structure (default:
    neighbours one step along an axis) does not join to the outside becomes foreground. output: an array
    to write the result into (then None is returned, as scipy does) or a dtype; origin moves the structure."""
    image = np.asarray(input).astype(bool, copy=False)
    rank = max(image.ndim, 1)
    structure = _connectivity(rank, 1) if structure is None else np.asarray(structure).astype(bool)
    origins = [int(origin)] * rank if isinstance(origin, numbers.Integral) else [int(o) for o in cast(Sequence[int], origin)]
    if len(origins) != rank:
        raise RuntimeError("sequence argument must have length equal to input rank")
    for o, d in zip(origins, structure.shape):
        if not -(d // 2) <= o <= (d - 1) // 2:
            raise ValueError("invalid origin")
    # scipy dilates by the structure reflected, its centre d // 2 + origin moved with it.
    reflected = structure[(slice(None, None, -1),) * structure.ndim]
    anchor = [d - 1 - (d // 2 + o) for d, o in zip(structure.shape, origins)]
    if reflected.ndim != rank:
        raise RuntimeError("structure and input must have same dimensionality")
    result = _fill_packed(image, reflected, anchor)
    if isinstance(output, np.ndarray):
        output[...] = result
        return None
    return result if output is None else result.astype(output)
