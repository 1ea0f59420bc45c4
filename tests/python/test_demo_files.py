# SPDX-License-Identifier: BSD-3-Clause
"""Tests of the tool's file input through `zrmorphop demo`: hostile and malformed files, and PNM maxval."""
import os
import random
import resource
import struct
import subprocess
import zlib

import numpy as np
import pytest

TOOL = os.environ.get("ZRMORPHOP_TOOL", "zrmorphop")
# Each run gets at most 1 GiB of address space, so that input which makes memory grow fails rather
# than exhausting the machine. A sanitizer reserves terabytes of address space, so there is no cap then.
SANITIZED = bool(os.environ.get("ZRMORPHOP_SANITIZED"))
ADDRESS_SPACE_CAP = 1 << 30
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def cap_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_CAP, ADDRESS_SPACE_CAP))


def run_demo(*arguments, cwd):
    return subprocess.run([TOOL, "demo", *map(str, arguments)], cwd=cwd, capture_output=True, text=True, timeout=120,
                          errors="replace", preexec_fn=None if SANITIZED else cap_address_space)


def chunk(kind, data, length=None):
    length = len(data) if length is None else length
    return struct.pack(">I", length) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def ihdr(width=4, height=4, depth=8, colour=0, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))


def idat(width=4, height=4, length=None):
    return chunk(b"IDAT", zlib.compress(b"".join(b"\0" + bytes(range(width)) for _ in range(height))), length)


IEND = chunk(b"IEND", b"")


def png(*chunks):
    return SIGNATURE + b"".join(chunks)


def pnm(header, raster=b""):
    return header.encode() + raster


def sparse_png_with_large_text(path):
    """A valid 4 x 4 PNG with a 256 MiB text chunk (a sparse file, cheap to make) before its IEND."""
    size = 1 << 28
    with open(path, "wb") as out:
        out.write(png(ihdr(), idat()) + struct.pack(">I", size) + b"tEXt")
        out.seek(size, os.SEEK_CUR)
        out.write(b"\0\0\0\0" + IEND)


def inflating_png(path, inflated=3 << 29):
    """A 4 x 4 PNG of 1.5 MB whose IDAT inflates to 1.5 GiB: independent deflate blocks of zeros, repeated."""
    block = 1 << 20
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    segment = deflate.compress(bytes(block)) + deflate.flush(zlib.Z_FULL_FLUSH)
    adler = (inflated % 65521) << 16 | 1  # the Adler-32 of zeros: sum 1, running total one per byte
    data = b"\x78\xda" + segment * (inflated // block) + b"\x03\x00" + struct.pack(">I", adler)
    path.write_bytes(png(ihdr(), chunk(b"IDAT", data), IEND))


# (file name, contents or a function writing them, options before the file, reason in the error line).
HOSTILE = [
    ("idat-2g.png", png(ihdr(), idat(length=0x80000000), IEND), [], "2147483648"),
    ("idat-4g.png", png(ihdr(), idat(length=0xFFFFFFFF), IEND), [], "4294967295"),
    ("past-end.png", png(ihdr(), idat(length=1000), IEND), [], "past the end"),
    ("signature-only.png", SIGNATURE, [], "IHDR"),
    ("idat-first.png", png(idat(), ihdr(), IEND), [], "IHDR"),
    ("short-ihdr.png", png(chunk(b"IHDR", bytes(12)), idat(), IEND), [], "IHDR"),
    ("no-idat.png", png(ihdr(), IEND), [], "IDAT"),
    ("no-iend.png", png(ihdr(), idat()), [], "IEND"),
    ("zero-width.png", png(ihdr(width=0), idat(), IEND), [], "width 0"),
    ("zero-height.png", png(ihdr(height=0), idat(), IEND), [], "height 0"),
    ("depth-3.png", png(ihdr(depth=3), idat(), IEND), [], "bit depth 3"),
    ("palette-16.png", png(ihdr(depth=16, colour=3), idat(), IEND), [], "bit depth 16"),
    ("colour-type-5.png", png(ihdr(colour=5), idat(), IEND), [], "colour type 5"),
    ("interlace-2.png", png(ihdr(interlace=2), idat(), IEND), [], "interlace"),
    ("newline-type.png", png(ihdr(), chunk(b"\n\n\n\n", b""), idat(), IEND), [], "chunk type"),
    ("huge.png", png(ihdr(40000, 40000), idat(), IEND), [], "at most 1073741824 pixels"),
    ("over-limit.png", png(ihdr(20, 20), idat(), IEND), ["--max-pixels", "399"], "at most 399 pixels"),
    ("large-chunk.png", sparse_png_with_large_text, [], "more data than"),
    ("inflating.png", inflating_png, [], "inflates to more than a 4x4 image needs"),
    ("huge-mask.png", png(ihdr(2000, 2000), idat(), IEND), ["-m"], "at most 1001x1001"),
    ("zero-width.pgm", pnm("P5 0 7 255\n", bytes(7)), [], "width 0"),
    ("zero-both.pgm", pnm("P5 0 0 255\n"), [], "width 0"),
    ("negative.pgm", pnm("P5 -4 4 255\n", bytes(16)), [], "width '-4'"),
    ("zero-height.pgm", pnm("P5 5 0 255\n"), [], "height 0"),
    ("comment-only.pgm", pnm("P5\n# nothing but a comment\n"), [], "width"),
    ("wide.pgm", pnm("P5 4294967297 1 255\n", bytes(1)), [], "width 4294967297"),
    ("maxval-0.pgm", pnm("P5 2 2 0\n", bytes(4)), [], "maxval 0"),
    ("maxval-65536.pgm", pnm("P5 2 2 65536\n", bytes(8)), [], "maxval 65536"),
    ("above-maxval.pgm", pnm("P5 2 2 100\n", bytes([0, 50, 200, 100])), [], "above the maxval 100"),
    ("above-maxval-16.pgm", pnm("P5 2 1 1000\n", struct.pack(">2H", 1000, 1001)), [], "above the maxval 1000"),
    ("short-16.pgm", pnm("P5 2 2 65535\n", bytes(6)), [], "truncated"),
    ("short.ppm", pnm("P6 4 4 255\n", bytes(40)), [], "truncated"),
    ("huge.pgm", pnm("P5 40000 40000 255\n"), [], "at most 1073741824 pixels"),
    ("huge-mask.pgm", pnm("P5 2000 2000 255\n", bytes(100)), ["-m"], "at most 1001x1001"),
    ("/dev/zero", None, [], "unsupported format"),
]


@pytest.mark.parametrize("name, contents, options, reason", HOSTILE, ids=[case[0] for case in HOSTILE])
def test_hostile_file_is_refused_in_one_line(tmp_path, name, contents, options, reason):
    if callable(contents):
        contents(tmp_path / name)
    elif contents is not None:
        (tmp_path / name).write_bytes(contents)
    before = sorted(tmp_path.iterdir())
    done = run_demo(*options, name, cwd=tmp_path)
    assert done.returncode == 1, done.stdout + done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 1, done.stderr
    assert f"'{name}'" in lines[0] and reason in lines[0], lines[0]
    assert sorted(tmp_path.iterdir()) == before


def test_png_from_an_endless_pipe_is_read_only_as_far_as_its_size_allows(tmp_path):
    """A 4 x 4 PNG whose next chunk claims 2 GiB, fed through a pipe: the demo stops reading at once."""
    process = subprocess.Popen([TOOL, "demo", "/dev/stdin"], cwd=tmp_path, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=None if SANITIZED else cap_address_space)
    sent, offered = 0, 1 << 27
    try:
        process.stdin.write(png(ihdr(), idat()) + struct.pack(">I", 0x7FFFFFF0) + b"tEXt")
        block = bytes(1 << 16)
        while sent < offered:
            process.stdin.write(block)
            sent += len(block)
    except BrokenPipeError:
        pass
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == 1 and "more data than a 4x4 image" in stderr.decode(), stderr
    assert sent < offered and stdout == b""
    assert not list(tmp_path.iterdir())


def mutations(count, seed=8):
    """Copies of a small valid PNG with bytes overwritten, inserted or cut off: many decode errors."""
    rng = random.Random(seed)
    image = np.random.default_rng(seed).integers(0, 256, (12, 16)).astype(np.uint8)
    raw = b"".join(b"\1" + row.tobytes() for row in image)  # filter type 1 makes the rows depend on each other
    good = png(ihdr(16, 12), chunk(b"IDAT", zlib.compress(raw)), IEND)
    for _ in range(count):
        data = bytearray(good)
        kind = rng.randrange(3)
        if kind == 0:
            for _ in range(rng.randint(1, 4)):
                data[rng.randrange(8, len(data))] = rng.randrange(256)
        elif kind == 1:
            at = rng.randrange(8, len(data))
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        else:
            del data[rng.randrange(9, len(data)):]
        yield bytes(data)


def interlaced_png(image):
    """An 8-bit gray PNG in Adam7 order: seven passes of every few rows and columns, unfiltered."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b""
    for x0, y0, dx, dy in passes:
        part = image[y0::dy, x0::dx]
        if part.size:
            raw += b"".join(b"\0" + row.tobytes() for row in part)
    height, width = image.shape
    return png(ihdr(width, height, interlace=1), chunk(b"IDAT", zlib.compress(raw)), IEND)


# Many short rows, and a megabyte that compresses well: its decoder's blocks need the cap's pixel terms.
@pytest.mark.parametrize("shape", [(61, 3), (700, 1500)])
def test_interlaced_png_reads_as_its_pixels(tmp_path, shape):
    if shape[0] < 100:
        image = np.random.default_rng(7).integers(0, 256, shape).astype(np.uint8)
    else:
        image = (np.add.outer(np.arange(shape[0]), np.arange(shape[1])) // 7 % 256).astype(np.uint8)
    (tmp_path / "interlaced.png").write_bytes(interlaced_png(image))
    (tmp_path / "plain.pgm").write_bytes(pnm(f"P5 {shape[1]} {shape[0]} 255\n", image.tobytes()))
    for name in ["interlaced.png", "plain.pgm"]:
        done = run_demo(name, "-p", "dilate", "-o", name + "-out", cwd=tmp_path)
        assert done.returncode == 0, done.stderr
    original = (tmp_path / "interlaced.png-out" / "original.png").read_bytes()
    assert original == (tmp_path / "plain.pgm-out" / "original.png").read_bytes()
    if image.size < 1000:
        np.testing.assert_array_equal(read_gray_png(tmp_path / "plain.pgm-out" / "original.png"), image)


def test_every_decode_failure_names_a_reason(tmp_path):
    for index, data in enumerate(mutations(300)):
        name = f"mutated-{index}.png"
        (tmp_path / name).write_bytes(data)
        done = run_demo(name, "-p", "dilate", "-o", f"out-{index}", cwd=tmp_path)
        assert done.returncode in (0, 1), (name, done.returncode, done.stderr)
        if done.returncode == 1:
            lines = done.stderr.splitlines()
            assert len(lines) == 1 and f"'{name}'" in lines[0], done.stderr
            assert lines[0].split(f"'{name}'", 1)[1].strip(" :"), lines[0]


def test_size_limit_in_the_help_is_the_one_enforced(tmp_path):
    help_text = run_demo("--help", cwd=tmp_path).stdout.replace("\n", " ")
    limit = int(help_text.split("--max-pixels", 1)[1].split("(default ", 1)[1].split(")", 1)[0])
    (tmp_path / "over.pgm").write_bytes(pnm(f"P5 {limit + 1} 1 255\n"))
    (tmp_path / "at.pgm").write_bytes(pnm(f"P5 {limit // 4} 4 255\n", bytes(100)))
    over, at = run_demo("over.pgm", cwd=tmp_path), run_demo("at.pgm", cwd=tmp_path)
    assert over.returncode == 1 and f"at most {limit} pixels" in over.stderr, over.stderr
    assert at.returncode == 1 and "truncated" in at.stderr, at.stderr


def read_pgm16(path):
    magic, width, height, maxval, pixels = path.read_bytes().split(maxsplit=4)
    assert magic == b"P5" and maxval == b"65535"
    return np.frombuffer(pixels, ">u2").reshape(int(height), int(width))


def read_gray_png(path):
    """The 8-bit gray PNGs the demo writes: IDAT data inflated and each row's filter undone."""
    data, chunks, at = path.read_bytes(), {}, 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    width, height, depth, colour = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, colour) == (8, 0)
    raw, rows, previous = zlib.decompress(chunks[b"IDAT"]), [], bytes(width)
    for y in range(height):
        kind, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            left, up = line[x - 1] if x else 0, previous[x]
            upper_left = previous[x - 1] if x else 0
            guess = left + up - upper_left
            nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - upper_left), 2, upper_left))
            line[x] = (line[x] + [0, left, up, (left + up) // 2, nearest[2]][kind]) & 255
        rows.append(bytes(line))
        previous = line
    return np.frombuffer(b"".join(rows), np.uint8).reshape(height, width)


def scaled(samples, maxval, full):
    return (np.asarray(samples, np.int64) * full * 2 + maxval) // (2 * maxval)


@pytest.mark.parametrize("maxval, samples", [
    (1000, [0, 1, 499, 500, 999, 1000]),
    (300, [0, 1, 150, 299, 300, 7]),
    (100, [0, 1, 50, 99, 100, 2]),
    (15, [0, 1, 7, 8, 14, 15]),
    (1, [0, 1, 1, 0, 1, 0]),
])
def test_pnm_maxval_is_scaled_to_the_full_range(tmp_path, maxval, samples):
    sixteen = maxval > 255
    raster = struct.pack(f">{len(samples)}{'H' if sixteen else 'B'}", *samples)
    (tmp_path / "in.pgm").write_bytes(pnm(f"P5 3 2 {maxval}\n", raster))
    done = run_demo("in.pgm", "-p", "dilate", "-o", "out", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    if sixteen:
        original = read_pgm16(tmp_path / "out" / "original.pgm")
    else:
        original = read_gray_png(tmp_path / "out" / "original.png")
    np.testing.assert_array_equal(original, scaled(samples, maxval, 65535 if sixteen else 255).reshape(2, 3))


def test_ppm_maxval_is_scaled_before_the_gray_conversion(tmp_path):
    rgb = np.array([[0, 3, 1], [2, 2, 2], [3, 0, 0], [1, 1, 3]])
    (tmp_path / "in.ppm").write_bytes(pnm("P6 2 2 3\n", rgb.astype(np.uint8).tobytes()))
    done = run_demo("in.ppm", "-p", "dilate", "-o", "out", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    r, g, b = (rgb * 85).T
    np.testing.assert_array_equal(read_gray_png(tmp_path / "out" / "original.png"),
                                  np.floor(0.299 * r + 0.587 * g + 0.114 * b + 0.5).reshape(2, 2))


def test_bilevel_mask_selects_its_ones(tmp_path):
    footprint = np.array([[1, 0, 0], [1, 1, 1]], np.uint8)
    (tmp_path / "mask.pgm").write_bytes(pnm("P5 3 2 1\n", footprint.tobytes()))
    done = run_demo("-m", "mask.pgm", "-p", "dilate", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "(3x2, 4 cells)" in done.stdout


def test_sixteen_bit_pgm_with_bytes_after_the_raster(tmp_path):
    image = np.random.default_rng(5).integers(0, 65536, (5, 7)).astype(np.uint16)
    raster = image.astype(">u2").tobytes()
    (tmp_path / "in.pgm").write_bytes(pnm("P5\n# made by a test\n7 5\n65535\n", raster + b"more bytes"))
    done = run_demo("in.pgm", "-p", "dilate", "-o", "out", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    np.testing.assert_array_equal(read_pgm16(tmp_path / "out" / "original.pgm"), image)
