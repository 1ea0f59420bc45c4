#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Writes the fuzz seeds in corpus/: small files the tool's own writers made (through `zrmorphop`) and
the demo tests' hostile files below a few kilobytes, and JPEG files from Pillow. Run: tests/tool/make_seeds.py PATH-OF-ZRMORPHOP"""
import pathlib
import subprocess
import sys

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
                      ("u16.pgm", ["-t", "uint16"])]:
    kind = {"png": "png", "tif": "tiff", "pgm": "pnm"}[name.split(".")[1]]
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
