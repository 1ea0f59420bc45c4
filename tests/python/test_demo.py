# SPDX-License-Identifier: BSD-3-Clause
"""Tests of `zrmorphop demo`: out of the box, results against scipy through its 16-bit output, and its errors."""
import os
import pathlib
import struct
import subprocess
import zlib

import numpy as np
import pytest
import scipy.ndimage as ndi

TOOL = os.environ.get("ZRMORPHOP_TOOL", "zrmorphop")
OPERATIONS = ["dilate", "erode", "open", "close", "gradient", "tophat", "blackhat"]


def run_demo(*arguments, cwd):
    return subprocess.run([TOOL, "demo", *map(str, arguments)], cwd=cwd, capture_output=True, text=True, timeout=120)


def write_pnm(path, image, magic=b"P5"):
    maxval = 65535 if image.dtype == np.uint16 else 255
    height, width = image.shape[:2]
    data = image.astype(">u2").tobytes() if maxval == 65535 else image.astype(np.uint8).tobytes()
    path.write_bytes(magic + f"\n{width} {height}\n{maxval}\n".encode() + data)


def write_png(path, image):
    """Gray, gray+alpha, RGB or RGBA PNG of 8 or 16 bits, unfiltered: enough to feed the demo."""
    height, width = image.shape[:2]
    channels = 1 if image.ndim == 2 else image.shape[2]
    colour_type = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    bits = 16 if image.dtype == np.uint16 else 8
    rows = image.astype(">u2" if bits == 16 else np.uint8).reshape(height, -1)
    raw = b"".join(b"\0" + row.tobytes() for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, bits, colour_type, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) +
                     chunk(b"IEND", b""))


def read_pgm16(path):
    data = path.read_bytes()
    magic, width, height, maxval, pixels = data.split(maxsplit=4)
    assert magic == b"P5" and maxval == b"65535"
    return np.frombuffer(pixels, ">u2").reshape(int(height), int(width)).astype(np.uint16)


def png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", f"{path} is not a PNG"
    return struct.unpack(">II", data[16:24])


def reference(operation, image, footprint, anchor=None):
    """scipy's result for the element's anchor (x, y); None is the default ((w - 1) // 2, (h - 1) // 2)."""
    height, width = footprint.shape
    ax, ay = anchor if anchor else ((width - 1) // 2, (height - 1) // 2)
    origin = [ay - height // 2, ax - width // 2]
    if operation == "dilate":
        return ndi.grey_dilation(image, footprint=footprint, mode="constant", cval=0, origin=origin)
    if operation == "erode":
        return ndi.grey_erosion(image, footprint=footprint, mode="constant", cval=65535, origin=origin)
    if operation == "open":
        return reference("dilate", reference("erode", image, footprint, anchor), footprint, anchor)
    if operation == "close":
        return reference("erode", reference("dilate", image, footprint, anchor), footprint, anchor)
    if operation == "gradient":
        return reference("dilate", image, footprint, anchor) - reference("erode", image, footprint, anchor)
    if operation == "blackhat":
        return reference("close", image, footprint, anchor) - image
    return image - reference("open", image, footprint, anchor)


def test_runs_out_of_the_box(tmp_path):
    done = run_demo(cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    folder = tmp_path / "demo-out"
    sizes = {name: png_size(folder / f"{name}.png") for name in ["original", *OPERATIONS]}
    assert len(set(sizes.values())) == 1, sizes
    sheet_width, sheet_height = png_size(folder / "side-by-side.png")
    width, height = sizes["original"]
    assert sheet_width > 2 * width and sheet_height > 2 * height
    for operation in OPERATIONS:
        call = f"zrm_morph {operation} uint8"
        assert call in done.stdout and " ms" in done.stdout.split(call, 1)[1].splitlines()[0]
    assert "disk radius 3 (7x7, 29 cells)" in done.stdout
    assert "summary:" in done.stdout


@pytest.fixture(params=["pgm", "png"])
def sixteen_bit_input(tmp_path, request):
    rng = np.random.default_rng(21)
    image = rng.integers(0, 65536, (37, 53)).astype(np.uint16)  # not square, so x and y cannot be swapped
    path = tmp_path / f"input.{request.param}"
    (write_pnm if request.param == "pgm" else write_png)(path, image)
    return path, image


# (options, footprint, anchor (x, y) or None for the default)
ELEMENTS = [
    (["-s", "rect", "-r", "4x3"], np.ones((3, 4), bool), None),
    (["-s", "disk", "-r", "2"], np.array([[0, 0, 1, 0, 0], [0, 1, 1, 1, 0], [1, 1, 1, 1, 1], [0, 1, 1, 1, 0],
                                          [0, 0, 1, 0, 0]], bool), None),
    (["-s", "line", "-r", "5", "-a", "90"], np.ones((5, 1), bool), None),
    # 45 degrees counter-clockwise runs from the lower left to the upper right, rows growing downwards.
    (["-s", "line", "-r", "3", "-a", "45"], np.array([[0, 0, 1], [0, 1, 0], [1, 0, 0]], bool), None),
    (["-s", "diamond", "-r", "1"], np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], bool), None),
    # A line of length 2 has its anchor and the next cell along the angle.
    (["-s", "line", "-r", "2", "-a", "10"], np.ones((1, 2), bool), None),
    (["-s", "line", "-r", "2", "-a", "45"], np.array([[0, 1], [1, 0]], bool), (0, 1)),
    (["-s", "line", "-r", "2", "-a", "80"], np.ones((2, 1), bool), None),
    (["-s", "line", "-r", "4", "-a", "30"], np.array([[0, 0, 1, 1], [0, 1, 0, 0], [1, 0, 0, 0]], bool), (1, 1)),
    (["-s", "line", "-r", "4", "-a", "-60"], np.array([[1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 0, 1]], bool), None),
    (["-s", "line", "-r", "4", "-a", "135"], np.eye(4, dtype=bool), None),
]


@pytest.mark.parametrize("type_name", ["uint16", "int16", "real32"])
@pytest.mark.parametrize("arguments, footprint, anchor", ELEMENTS)
def test_sixteen_bit_results_match_scipy(tmp_path, sixteen_bit_input, arguments, footprint, anchor, type_name):
    path, image = sixteen_bit_input
    done = run_demo(path, *arguments, "-t", type_name, "-o", "out", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    for operation in OPERATIONS:
        np.testing.assert_array_equal(read_pgm16(tmp_path / "out" / f"{operation}.pgm"),
                                      reference(operation, image, footprint, anchor), err_msg=f"{operation} {arguments}")


def test_mask_image_is_the_structuring_element(tmp_path, sixteen_bit_input):
    path, image = sixteen_bit_input
    footprint = np.array([[1, 0, 0, 0], [1, 1, 0, 1]], bool)  # even width, asymmetric
    write_pnm(tmp_path / "mask.pgm", np.where(footprint, 200, 60).astype(np.uint8))  # 200 >= 255 / 2 > 60
    done = run_demo(path, "-m", "mask.pgm", "-p", "erode,dilate", "-o", "out", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    for operation in ("dilate", "erode"):
        np.testing.assert_array_equal(read_pgm16(tmp_path / "out" / f"{operation}.pgm"),
                                      reference(operation, image, footprint))
    assert not (tmp_path / "out" / "open.png").exists()


@pytest.mark.parametrize("name, channels, notes", [
    ("colour.ppm", 3, ["colour converted to gray"]),
    ("colour.png", 3, ["colour converted to gray"]),
    ("colour-alpha.png", 4, ["colour converted to gray", "alpha channel ignored"]),
    ("gray-alpha.png", 2, ["alpha channel ignored"]),
])
def test_colour_and_alpha_are_dropped_with_a_note(tmp_path, name, channels, notes):
    pixels = np.random.default_rng(2).integers(0, 256, (20, 30, channels)).astype(np.uint8)
    if name.endswith(".ppm"):
        write_pnm(tmp_path / name, pixels, magic=b"P6")
    else:
        write_png(tmp_path / name, pixels)
    done = run_demo(name, "-p", "dilate", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    for note in notes:
        assert note in done.stdout
    if channels == 2:
        assert "colour" not in done.stdout
    assert png_size(tmp_path / "demo-out" / "dilate.png") == (30, 20)


def test_help_explains_every_option(tmp_path):
    done = run_demo("--help", cwd=tmp_path)
    assert done.returncode == 0
    for option in ["--shape", "--size", "--angle", "--mask", "--ops", "--type", "--output", "--repeat", "x^2 + y^2 <= R^2",
                   "exactly L cells"]:
        assert option in done.stdout
    assert not (tmp_path / "demo-out").exists()


def prepare_files(folder):
    (folder / "notes.txt").write_text("not an image\n")
    (folder / "plain.pgm").write_text("P2\n2 2\n255\n0 1 2 3\n")
    (folder / "truncated.png").write_bytes(b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR")
    (folder / "empty.png").write_bytes(b"")
    (folder / "short.pgm").write_bytes(b"P5\n40 30\n255\n" + bytes(600))
    write_pnm(folder / "black.pgm", np.zeros((3, 3), np.uint8))
    (folder / "a-file").write_text("")


ERRORS = [
    (["missing.png"], 1, "cannot open 'missing.png'"),
    (["notes.txt"], 1, "unsupported format"),
    (["plain.pgm"], 1, "plain-text PGM/PPM"),
    (["truncated.png"], 1, "cannot decode 'truncated.png'"),
    (["empty.png"], 1, "is empty"),
    (["short.pgm"], 1, "truncated"),
    (["-o", "a-file/out"], 1, "cannot create output folder"),
    (["-m", "missing-mask.png"], 1, "cannot open 'missing-mask.png'"),
    (["-m", "black.pgm"], 1, "selects nothing"),
    (["-s", "star"], 2, "unknown shape 'star'"),
    (["-s", "disk", "-r", "abc"], 2, "bad disk radius 'abc'"),
    (["-s", "disk", "-r", "1000"], 2, "out of range"),
    (["-s", "square", "-r", "0"], 2, "out of range"),
    (["-s", "rect", "-r", "5"], 2, "WIDTHxHEIGHT"),
    (["-s", "rect", "-r", "5x"], 2, "bad rectangle height"),
    (["-s", "line", "-a", "north"], 2, "bad angle 'north'"),
    (["-s", "disk", "-a", "30"], 2, "--angle applies only to --shape line"),
    (["-s", "mask"], 2, "needs --mask"),
    (["-p", "dilate,blur"], 2, "unknown operation 'blur'"),
    (["-t", "int32"], 2, "unknown type 'int32'"),
    (["-n", "0"], 2, "out of range"),
    (["--frobnicate"], 2, "--frobnicate"),
    (["--shape"], 2, "--shape"),
    (["one.png", "two.png"], 2, "not expected: two.png"),
]


@pytest.mark.parametrize("arguments, status, message", ERRORS)
def test_bad_input_gives_a_clear_message_and_status(tmp_path, arguments, status, message):
    prepare_files(tmp_path)
    done = run_demo(*arguments, cwd=tmp_path)
    assert done.returncode == status, done.stdout + done.stderr
    assert message in done.stderr
    assert len(done.stderr.splitlines()) == 1, done.stderr
    assert not (tmp_path / "demo-out").exists()


def test_output_folder_that_is_a_file_fails_before_any_library_call(tmp_path):
    (tmp_path / "a-file").write_text("")
    done = run_demo("-o", "a-file", cwd=tmp_path)
    assert done.returncode == 1
    assert "cannot create output folder 'a-file'" in done.stderr and len(done.stderr.splitlines()) == 1
    assert "zrm_morph" not in done.stdout


def element_line(stdout):
    return next(line for line in stdout.splitlines() if line.startswith("  element"))


def test_angle_beyond_a_turn_is_the_same_line_as_its_remainder(tmp_path, sixteen_bit_input):
    path, image = sixteen_bit_input
    runs = {}
    for angle in ["1e308", "296"]:  # 1e308 = 296 (mod 360)
        done = run_demo(path, "-s", "line", "-r", "801", "-a", angle, "-p", "dilate", "-o", angle, cwd=tmp_path)
        assert done.returncode == 0, done.stderr
        runs[angle] = element_line(done.stdout).split(" degrees ", 1)[1], read_pgm16(tmp_path / angle / "dilate.pgm")
    assert runs["1e308"][0] == runs["296"][0]
    np.testing.assert_array_equal(runs["1e308"][1], runs["296"][1])


@pytest.mark.parametrize("length, angle", [(21, 45), (2, 45), (2, 135), (7, 30), (8, 100), (801, 296)])
def test_line_has_exactly_its_length_in_cells(tmp_path, length, angle):
    done = run_demo("-s", "line", "-r", length, "-a", angle, "-p", "dilate", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert f", {length} cells)" in element_line(done.stdout)
