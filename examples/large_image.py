#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Opens and then closes an image larger than is comfortable in memory (2.25 GiB by default) by a disk, on
a dask.distributed cluster, writing the result chunk by chunk into a raw file, with a progress bar and the
throughput at the end.

The input is generated lazily, chunk by chunk (smooth shading, bright specks and dark pits, from a seed per
chunk), so it never exists whole; each worker writes the chunks it finishes straight into the output file.

    large_image.py [--size 49152] [--chunk 4096] [--radius 7] [--out large_image.raw]
                   [--mode reflect] [--workers 4 | --scheduler tcp://host:8786] [--check 3]

--workers starts a LocalCluster of that many processes on this machine (the default, 4); --scheduler joins a
running cluster instead (its workers must be able to import zrmorphop and write --out, e.g. a shared folder).
--check compares that many interior windows of the file with the in-memory functions afterwards.
The output is --size x --size uint8, rows one after another (numpy: np.memmap(out, np.uint8, 'r',
shape=(size, size))).
"""
import argparse
import os
import sys
import time

import dask.array as da
import numpy as np

import zrmorphop
import zrmorphop.dask


def generated_chunk(placeholder, block_info=None):
    """One chunk of the synthetic image: shading over the whole image plus specks and pits, seeded by the chunk."""
    info = block_info[None]
    (row0, row1), (col0, col1) = info["array-location"]
    size = info["shape"][0]
    rng = np.random.default_rng([row0, col0])
    rows = np.arange(row0, row1, dtype=np.float32)[:, None] / size
    cols = np.arange(col0, col1, dtype=np.float32)[None, :] / size
    shading = 96 + 64 * np.sin(6.0 * rows) * np.cos(4.0 * cols)
    noise = rng.integers(-12, 13, (row1 - row0, col1 - col0), dtype=np.int16)
    image = np.clip(shading + noise, 0, 255).astype(np.uint8)
    specks = rng.random(image.shape, dtype=np.float32)
    image[specks < 0.002] = 255
    image[specks > 0.998] = 0
    return image


def synthetic_image(size, chunk):
    # The placeholder's chunks are never filled in memory: each task makes its own chunk instead.
    placeholder = da.empty((size, size), dtype=np.uint8, chunks=chunk)
    return placeholder.map_blocks(generated_chunk, dtype=np.uint8, meta=np.empty((0, 0), np.uint8))


class RawFile:
    """A dask.array.store target: each chunk is written into the raw file by whichever process computed it,
    row by row at its place (no mapping of the whole file, no flush: the page cache writes it back)."""

    def __init__(self, path, shape):
        self.path, self.shape = path, shape

    def __setitem__(self, region, block):
        rows, cols = region
        block = np.ascontiguousarray(block, dtype=np.uint8)
        descriptor = os.open(self.path, os.O_WRONLY)
        try:
            for index, row in enumerate(range(rows.start, rows.stop)):
                os.pwrite(descriptor, block[index].data, row * self.shape[1] + cols.start)
        finally:
            os.close(descriptor)


def check_windows(path, image, size, radius, mode, count):
    """Interior windows of the file against the in-memory opening and closing of the window and a margin."""
    output = np.memmap(path, np.uint8, "r", shape=(size, size))
    footprint = zrmorphop.disk(radius)
    margin, window = 4 * radius + 1, 512
    rng = np.random.default_rng(7)
    for _ in range(count):
        row, col = (int(v) for v in rng.integers(margin, size - margin - window, 2))
        source = image[row - margin:row + window + margin, col - margin:col + window + margin].compute()
        expected = zrmorphop.closing(zrmorphop.opening(source, footprint, mode=mode), footprint, mode=mode)
        if not np.array_equal(output[row:row + window, col:col + window],
                              expected[margin:margin + window, margin:margin + window]):
            sys.exit(f"window at ({row}, {col}) differs from the in-memory result")
    print(f"check: {count} windows of {window} x {window} equal the in-memory result")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", type=int, default=49152, help="rows and columns (49152: 2.25 GiB of uint8)")
    parser.add_argument("--chunk", type=int, default=4096, help="rows and columns of a chunk")
    parser.add_argument("--radius", type=int, default=7, help="radius of the disk")
    parser.add_argument("--mode", default="reflect", help="border mode (zrmorphop.morphology's modes)")
    parser.add_argument("--out", default="large_image.raw", help="raw uint8 file written")
    parser.add_argument("--workers", type=int, default=4, help="worker processes of a LocalCluster")
    parser.add_argument("--scheduler", help="address of a running dask.distributed scheduler to use instead")
    parser.add_argument("--check", type=int, default=0, help="interior windows to compare afterwards")
    args = parser.parse_args()

    import distributed
    if args.scheduler:
        client = distributed.Client(args.scheduler)
    else:
        cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                           host="127.0.0.1", dashboard_address="127.0.0.1:0")
        client = distributed.Client(cluster)
    print(f"dask cluster: {client}", flush=True)

    image = synthetic_image(args.size, args.chunk)
    footprint = zrmorphop.disk(args.radius)
    opened = zrmorphop.dask.opening(image, footprint, mode=args.mode)
    result = zrmorphop.dask.closing(opened, footprint, mode=args.mode)
    path = os.path.abspath(args.out)
    with open(path, "wb") as out:
        out.truncate(args.size * args.size)
    stored = da.store(result, RawFile(path, (args.size, args.size)), lock=False, compute=False)
    start = time.perf_counter()
    future = client.compute(stored)
    distributed.progress(future)
    future.result()
    elapsed = time.perf_counter() - start
    gib = args.size * args.size / 2**30
    print(f"\n{args.size} x {args.size} uint8 ({gib:.2f} GiB), opening and closing by disk({args.radius}), mode "
          f"{args.mode!r}, {len(client.scheduler_info()['workers'])} workers, "
          f"chunks of {args.chunk}: {elapsed:.1f} s, {gib * 1024 / elapsed:.0f} MiB/s, "
          f"{args.size * args.size / elapsed / 1e6:.0f} Mpixel/s, written to {path}")
    if args.check:
        check_windows(path, image, args.size, args.radius, args.mode, args.check)
    client.close()


if __name__ == "__main__":
    main()
