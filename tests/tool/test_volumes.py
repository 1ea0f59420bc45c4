# SPDX-License-Identifier: BSD-3-Clause
"""zrmorphop on stacks written by tifffile (Debian's python3-tifffile): every operation by ball, cube and
octahedron against scipy.ndimage, ImageJ hyperstacks channel by channel and frame by frame with their
description kept, tiled and compressed stacks, stacks of unequal pages refused with the page named, and
reconstruct and fill-holes against scikit-image and scipy."""
import os
import subprocess

import numpy as np
import pytest
import scipy.ndimage as ndi
import tifffile

TOOL = os.environ.get("ZRMORPHOP_TOOL", "zrmorphop")


def run(*arguments, cwd):
    return subprocess.run([TOOL, *map(str, arguments)], cwd=cwd, capture_output=True, text=True, timeout=120)


def ball(radius):
    z, y, x = np.mgrid[-radius:radius + 1, -radius:radius + 1, -radius:radius + 1]
    return x * x + y * y + z * z <= radius * radius


def octahedron(radius):
    z, y, x = np.mgrid[-radius:radius + 1, -radius:radius + 1, -radius:radius + 1]
    return abs(x) + abs(y) + abs(z) <= radius


ELEMENTS = {"ball": ball, "octahedron": octahedron, "cube": lambda side: np.ones((side,) * 3, bool)}


def scipy_result(operation, volume, footprint, mode):
    """The tool's operations by scipy.ndimage on odd, symmetric footprints (where scipy's reflection of the
    footprint and its origin agree with the tool's anchor), differences in the volume's type."""
    def dilate(f):
        return ndi.grey_dilation(f, footprint=footprint, mode=mode)

    def erode(f):
        return ndi.grey_erosion(f, footprint=footprint, mode=mode)
    return {"dilate": lambda: dilate(volume), "erode": lambda: erode(volume),
            "open": lambda: dilate(erode(volume)), "close": lambda: erode(dilate(volume)),
            "gradient": lambda: dilate(volume) - erode(volume), "tophat": lambda: volume - dilate(erode(volume)),
            "blackhat": lambda: erode(dilate(volume)) - volume}[operation]()


def sample(shape, dtype, seed):
    rng = np.random.default_rng(seed)
    if dtype == np.float32:
        return (rng.integers(-4000, 4000, shape) / 16).astype(np.float32)
    return rng.integers(0, np.iinfo(dtype).max, shape, endpoint=True).astype(dtype)


@pytest.mark.parametrize("operation, shape, size, dtype, pages, border", [
    ("dilate", "ball", 1, np.uint8, 1, "reflect"),
    ("erode", "cube", 3, np.uint8, 2, "reflect"),
    ("open", "octahedron", 2, np.uint8, 9, "nearest"),
    ("close", "ball", 2, np.uint16, 9, "reflect"),
    ("gradient", "cube", 3, np.uint16, 2, "mirror"),
    ("tophat", "ball", 1, np.float32, 7, "reflect"),
    ("blackhat", "octahedron", 1, np.float32, 2, "wrap"),
    ("dilate", "ball", 3, np.float32, 1, "nearest"),
])
def test_stacks_match_scipy_and_keep_their_type(tmp_path, operation, shape, size, dtype, pages, border):
    volume = sample((pages, 11, 13), dtype, seed=pages * 7 + size)
    tifffile.imwrite(tmp_path / "in.tif", volume, photometric="minisblack")
    done = run(operation, "in.tif", "out.tif", "-s", shape, "-r", size, "--border", border, "-q", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    with tifffile.TiffFile(tmp_path / "out.tif") as out:
        assert len(out.pages) == pages
        result = np.stack([page.asarray() for page in out.pages])
    assert result.dtype == dtype
    expected = scipy_result(operation, volume, ELEMENTS[shape](size), border)
    np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("axes, shape", [("ZYX", (6, 9, 10)), ("ZCYX", (4, 2, 9, 10)), ("TZCYX", (3, 4, 2, 7, 8)),
                                         ("TYX", (5, 9, 10))])
def test_imagej_hyperstacks_keep_channels_and_frames_apart_and_their_description(tmp_path, axes, shape):
    volume = sample(shape, np.uint16, seed=len(axes))
    tifffile.imwrite(tmp_path / "in.tif", volume, imagej=True, metadata={"axes": axes, "spacing": 0.5, "unit": "um"})
    done = run("dilate", "in.tif", "out.tif", "-s", "ball", "-r", 1, "-q", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    with tifffile.TiffFile(tmp_path / "in.tif") as before, tifffile.TiffFile(tmp_path / "out.tif") as after:
        assert after.is_imagej
        assert after.pages[0].description == before.pages[0].description
        assert after.series[0].axes == before.series[0].axes
        result = after.asarray()
    # The ball reaches along slices, rows and columns only: extent 1 along channels and frames.
    footprint = ball(1) if "Z" in axes else ball(1)[1]
    expand = [axis for axis, name in enumerate(axes) if name in "CT"]
    footprint = np.expand_dims(footprint, expand) if expand else footprint
    np.testing.assert_array_equal(result, ndi.grey_dilation(volume, footprint=footprint, mode="constant", cval=0))


@pytest.mark.parametrize("axes, shape", [("ZYX", (5, 8, 9)), ("ZCYX", (4, 2, 8, 9)), ("TZYX", (2, 3, 8, 9))])
def test_ome_tiff_planes_are_ordered_by_their_description(tmp_path, axes, shape):
    volume = sample(shape, np.uint8, seed=len(axes) + 20)
    tifffile.imwrite(tmp_path / "in.ome.tif", volume, ome=True, metadata={"axes": axes})
    done = run("erode", "in.ome.tif", "out.tif", "-s", "ball", "-r", 1, "--border", "nearest", "-q", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    footprint = np.expand_dims(ball(1), [axis for axis, name in enumerate(axes) if name in "CT"])
    result = tifffile.imread(tmp_path / "out.tif").reshape(shape)
    np.testing.assert_array_equal(result, ndi.grey_erosion(volume, footprint=footprint, mode="nearest"))


def test_ome_tiff_planes_in_another_order_are_refused(tmp_path):
    tifffile.imwrite(tmp_path / "in.ome.tif", sample((2, 3, 8, 9), np.uint8, seed=1), ome=True,
                     metadata={"axes": "CZYX"})
    done = run("erode", "in.ome.tif", "out.tif", "-s", "ball", cwd=tmp_path)
    assert done.returncode == 1
    assert "orders its planes XYZCT" in done.stderr and done.stderr.count("\n") == 1


def test_tiled_and_compressed_stacks_read_as_volumes(tmp_path):
    volume = sample((5, 40, 36), np.uint8, seed=11)
    tifffile.imwrite(tmp_path / "tiled.tif", volume, photometric="minisblack", tile=(16, 16), compression="zlib")
    tifffile.imwrite(tmp_path / "strips.tif", volume, photometric="minisblack", rowsperstrip=7)
    for name in ["tiled.tif", "strips.tif"]:
        done = run("erode", name, "out.tif", "-s", "cube", "-r", 3, "--border", "nearest", "-q", cwd=tmp_path)
        assert done.returncode == 0, done.stderr
        np.testing.assert_array_equal(tifffile.imread(tmp_path / "out.tif"),
                                      ndi.grey_erosion(volume, size=3, mode="nearest"))


def test_a_two_d_element_without_volume_reads_the_first_page_as_before(tmp_path):
    volume = sample((4, 12, 12), np.uint8, seed=5)
    tifffile.imwrite(tmp_path / "in.tif", volume, photometric="minisblack")
    assert run("dilate", "in.tif", "page.tif", "-s", "square", "-r", 3, "--border", "reflect", "-q",
               cwd=tmp_path).returncode == 0
    assert run("dilate", "in.tif", "every.tif", "-s", "square", "-r", 3, "--border", "reflect", "--volume", "-q",
               cwd=tmp_path).returncode == 0
    page = tifffile.imread(tmp_path / "page.tif")
    every = tifffile.imread(tmp_path / "every.tif")
    assert page.shape == (12, 12) and every.shape == (4, 12, 12)
    for z in range(4):
        np.testing.assert_array_equal(every[z], ndi.grey_dilation(volume[z], size=3, mode="reflect"))
    np.testing.assert_array_equal(page, every[0])


@pytest.mark.parametrize("second, reason", [
    (np.zeros((12, 11), np.uint8), "page 1 is 11x12 and page 0 12x12"),
    (np.zeros((12, 12), np.uint16), "page 1 holds 1 sample(s) of uint16 and page 0 1 sample(s) of uint8"),
    (np.zeros((12, 12), np.float32), "page 1 holds 1 sample(s) of real32"),
])
def test_stacks_of_unequal_pages_are_refused_with_the_page_named(tmp_path, second, reason):
    tifffile.imwrite(tmp_path / "in.tif", np.zeros((12, 12), np.uint8))
    tifffile.imwrite(tmp_path / "in.tif", second, append=True)
    done = run("dilate", "in.tif", "out.tif", "-s", "ball", cwd=tmp_path)
    assert done.returncode == 1
    assert reason in done.stderr and "'in.tif'" in done.stderr
    assert done.stderr.count("\n") == 1
    assert not (tmp_path / "out.tif").exists()


@pytest.mark.parametrize("method, connectivity, dtype, pages", [
    ("dilation", "full", np.uint8, 5),
    ("erosion", "1", np.uint16, 4),
    ("dilation", "1", np.float32, 3),
    ("erosion", "full", np.int16, 1),
])
def test_reconstruct_is_scikit_images_on_stacks(tmp_path, method, connectivity, dtype, pages):
    from skimage.morphology import reconstruction
    mask = sample((pages, 9, 11), dtype, 7)
    noise = sample(mask.shape, dtype, 8)
    marker = np.minimum(noise, mask) if method == "dilation" else np.maximum(noise, mask)
    tifffile.imwrite(tmp_path / "marker.tif", marker, photometric="minisblack")
    tifffile.imwrite(tmp_path / "mask.tif", mask, photometric="minisblack")
    done = run("reconstruct", "marker.tif", "mask.tif", "out.tif", "--volume", "--method", method,
               "--connectivity", connectivity, "-q", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    got = tifffile.imread(tmp_path / "out.tif").reshape(mask.shape)
    assert got.dtype == mask.dtype
    footprint = ndi.generate_binary_structure(3, 1 if connectivity == "1" else 3)
    # scikit-image returns float64, exact for these types.
    expected = reconstruction(marker.astype(np.float64), mask.astype(np.float64), method=method, footprint=footprint)
    np.testing.assert_array_equal(got.astype(np.float64), expected)


@pytest.mark.parametrize("connectivity, rank", [("1", 1), ("full", 3)])
def test_fill_holes_of_a_binary_stack_is_scipys(tmp_path, connectivity, rank):
    volume = np.random.default_rng(9).random((6, 12, 14)) < 0.55
    tifffile.imwrite(tmp_path / "in.tif", volume.astype(np.uint8) * 255, photometric="minisblack")
    done = run("fill-holes", "in.tif", "out.tif", "--volume", "--connectivity", connectivity, "-q", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    got = tifffile.imread(tmp_path / "out.tif")
    expected = ndi.binary_fill_holes(volume, structure=ndi.generate_binary_structure(3, rank))
    assert got.shape == volume.shape
    np.testing.assert_array_equal(got == 255, expected)
    assert set(np.unique(got)) <= {0, 255}
