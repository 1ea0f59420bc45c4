#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Writes the fuzz seeds in corpus/: small files the tool's own writers made (through `zrmorphop`), the
demo tests' hostile files below a few kilobytes, JPEG files from Pillow, and files that hold less than
they declare (a PNG stream ending early, a TIFF strip table too short), and TIFF stacks: written by the tool
from tifffile's stacks (plain, ImageJ, a hyperstack), an OME-TIFF, and stacks with unequal pages or a looping chain. Run: tests/tool/make_seeds.py PATH-OF-ZRMORPHOP"""
import pathlib
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))
import numpy as np  # noqa: E402
import test_demo_files as hostile  # noqa: E402

here = pathlib.Path(__file__).resolve().parent / "corpus"
tool = sys.argv[1]
for kind in ["png", "jpeg", "tiff", "pnm"]:
    (here / kind).mkdir(parents=True, exist_ok=True)

rng = np.random.default_rng(3)
source = here / "source.pgm"
source.write_bytes(b"P5 13 7 255\n" + rng.integers(0, 256, 91).astype(np.uint8).tobytes())
for name, options in [("u8.png", []), ("u16.png", ["-t", "uint16"]), ("u8.tif", []), ("u16.tif", ["-t", "uint16"]),
                      ("i16.tif", ["-t", "int16"]), ("f32.tif", ["-t", "real32"]), ("u8.pgm", []),
                      ("u16.pgm", ["-t", "uint16"]), ("u8.jpg", [])]:
    kind = {"png": "png", "tif": "tiff", "pgm": "pnm", "jpg": "jpeg"}[name.split(".")[1]]
    subprocess.run([tool, "dilate", str(source), str(here / kind / f"written-{name}"), *options, "-q"], check=True)
source.unlink()
for name, contents, _, _ in hostile.HOSTILE:
    if isinstance(contents, bytes) and len(contents) < 4096:
        kind = "png" if name.endswith(".png") else "pnm"
        (here / kind / f"hostile-{name}").write_bytes(contents)
# JPEG seeds from Pillow (Debian's python3-pil, over the same libjpeg): gray, colour, progressive, and cut.
from PIL import Image  # noqa: E402

pixels = rng.integers(0, 256, (9, 17, 3)).astype(np.uint8)
Image.fromarray(pixels[:, :, 0]).save(here / "jpeg" / "gray.jpg", quality=90)
Image.fromarray(pixels).save(here / "jpeg" / "colour.jpg", quality=75)
Image.fromarray(pixels).save(here / "jpeg" / "progressive.jpg", progressive=True)
data = (here / "jpeg" / "gray.jpg").read_bytes()
(here / "jpeg" / "cut.jpg").write_bytes(data[:len(data) // 2])


# Files that hold less than they declare: an 8x10 gray PNG whose stream ends cleanly after 3 rows (or,
# interlaced, after the first pass), and an 8x8 TIFF in strips of 3 rows with one StripOffsets entry.
def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


first_rows = b"".join(b"\0" + bytes(range(y * 8, y * 8 + 8)) for y in range(3))
for interlace, name, rows in [(0, "short.png", first_rows), (1, "short-interlaced.png", b"\0\x05\0\x06")]:
    header = struct.pack(">IIBBBBB", 8, 10, 8, 0, 0, 0, interlace)
    (here / "png" / name).write_bytes(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
                                      png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))
entries = [(256, 3, 1, 8), (257, 3, 1, 8), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, 1, 8),
           (277, 3, 1, 1), (278, 3, 1, 3), (279, 4, 3, 8 + 64 + 2 + 12 * 9 + 4)]
directory = struct.pack("<H", len(entries)) + b"".join(
    struct.pack("<HHII", tag, kind, count, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, count, value, 0)
    for tag, kind, count, value in entries) + struct.pack("<I", 0)
(here / "tiff" / "few-strip-offsets.tif").write_bytes(b"II*\0" + struct.pack("<I", 8 + 64) + bytes(range(64)) +
                                                      directory + struct.pack("<III", 24, 24, 16))


# Stacks: the tool's multi-page output of tifffile's stacks, and two that a volume refuses.
import tifffile  # noqa: E402

stack = rng.integers(0, 256, (3, 5, 6)).astype(np.uint8)
tifffile.imwrite(here / "stack-source.tif", stack, photometric="minisblack")
tifffile.imwrite(here / "imagej-source.tif", stack.astype(np.uint16), imagej=True, metadata={"axes": "ZYX"})
tifffile.imwrite(here / "hyper-source.tif", np.stack([stack, stack]).astype(np.float32), imagej=True,
                 metadata={"axes": "ZCYX"})
tifffile.imwrite(here / "tiff" / "ome-stack.tif", np.stack([stack, stack], axis=1), ome=True, metadata={"axes": "ZCYX"})
for source, name in [("stack-source.tif", "written-stack.tif"), ("imagej-source.tif", "written-imagej.tif"),
                     ("hyper-source.tif", "written-hyperstack.tif")]:
    subprocess.run([tool, "dilate", str(here / source), str(here / "tiff" / name), "-s", "ball", "-r", "1", "-q"],
                   check=True)
    (here / source).unlink()
tifffile.imwrite(here / "tiff" / "unequal-pages.tif", stack[0], photometric="minisblack")
tifffile.imwrite(here / "tiff" / "unequal-pages.tif", stack[1, :4].astype(np.uint16), photometric="minisblack",
                 append=True)
# Two 2x2 pages whose second directory links back to the first.
page_entries = [(256, 3, 1, 2), (257, 3, 1, 2), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, 1, 8),
                (277, 3, 1, 1), (278, 3, 1, 2), (279, 4, 1, 4)]


def ifd(following):
    return struct.pack("<H", len(page_entries)) + b"".join(
        struct.pack("<HHII", tag, kind, count, value) if kind == 4 else struct.pack("<HHIHH", tag, kind, count, value, 0)
        for tag, kind, count, value in page_entries) + struct.pack("<I", following)


first, second = 12, 12 + len(ifd(0))
(here / "tiff" / "looping-pages.tif").write_bytes(b"II*\0" + struct.pack("<I", first) + bytes([1, 2, 3, 4]) +
                                                  ifd(second) + ifd(first))
