#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Opens a volume larger than is comfortable in memory (512 x 2048 x 2048 uint8, 2 GiB, by default) by a
ball, on a dask.distributed cluster or dask's threads here, writing the result chunk by chunk into a .npy
file, with a progress bar and the throughput at the end.

The input is generated lazily, chunk by chunk (smooth shading, bright specks and dark pits, from a seed per
chunk), so it never exists whole; each worker writes the chunks it finishes straight into the output file
(a memory map of it), so the result never exists whole either.

    large_volume.py [--shape 512 2048 2048] [--chunk 128 512 512] [--radius 5] [--mode reflect]
                    [--out large_volume.npy] [--workers 4 | --workers 0 --threads 4 | --scheduler tcp://host:8786]
                    [--check 2]

--workers starts a LocalCluster of that many processes on this machine (the default, 4); 0 runs --threads
of dask's threads in this process instead (default: one a core); --scheduler joins a running cluster (its
workers must be able to import zrmorphop and write --out, e.g. a shared folder). --check compares that many
interior windows of the file with the in-memory opening afterwards. Read the result with
np.load(out, mmap_mode='r').
"""
import argparse
import os
import sys
import time

import dask.array as da
import numpy as np

import zrmorphop
import zrmorphop.dask


def ball(radius):
    """The cells within Euclidean distance radius of the centre, in a (2 radius + 1) cube."""
    grid = np.ogrid[(slice(-radius, radius + 1),) * 3]
    return sum(axis * axis for axis in grid) <= radius * radius


def generated_chunk(placeholder, block_info=None):
    """One chunk of the synthetic volume: shading over the whole volume plus noise, bright specks and dark
    pits, seeded by the chunk's place; made in a few passes over the chunk, so that making it costs less than
    opening it."""
    info = block_info[None]
    location, shape = info["array-location"], info["shape"]
    rng = np.random.default_rng([start for start, _ in location])
    planes, rows, cols = (np.arange(start, stop, dtype=np.float32) / extent
                          for (start, stop), extent in zip(location, shape))
    # 84 + 64 s with s in [-1, 1], plus noise below 32: within 20 to 179, no clipping needed.
    outer = (64 * np.sin(5.0 * planes))[:, None, None] * np.sin(6.0 * rows)[None, :, None]
    volume = (outer * np.cos(4.0 * cols)[None, None, :] + 84).astype(np.uint8)
    volume += np.frombuffer(rng.bytes(volume.size), np.uint8).reshape(volume.shape) & 31
    flat = volume.reshape(-1)
    count = flat.size // 500
    flat[rng.integers(0, flat.size, count)] = 255
    flat[rng.integers(0, flat.size, count)] = 0
    return volume


def synthetic_volume(shape, chunk):
    # The placeholder's chunks are never filled in memory: each task makes its own chunk instead.
    placeholder = da.empty(shape, dtype=np.uint8, chunks=chunk)
    return placeholder.map_blocks(generated_chunk, dtype=np.uint8, meta=np.empty((0, 0, 0), np.uint8))


class NpyFile:
    """A dask.array.store target: each chunk is written into the .npy file by whichever process computed it,
    through a memory map of the file opened for that chunk (no flush: the page cache writes it back, and
    every process reading the file sees it at once)."""

    def __init__(self, path):
        self.path = path

    def __setitem__(self, region, block):
        mapped = np.load(self.path, mmap_mode="r+")
        mapped[region] = block
        del mapped


def check_windows(path, volume, footprint, mode, count):
    """Interior windows of the file against the in-memory opening of the window and a margin."""
    output = np.load(path, mmap_mode="r")
    margin = footprint.shape[0]  # an opening reads twice the radius
    window = [min(64, extent - 2 * margin) for extent in output.shape]
    if min(window) < 1:
        sys.exit("the volume is too small for a window away from its edges")
    rng = np.random.default_rng(7)
    for _ in range(count):
        corner = [int(rng.integers(margin, extent - margin - size + 1)) for extent, size in zip(output.shape, window)]
        source = volume[tuple(slice(c - margin, c + size + margin) for c, size in zip(corner, window))].compute()
        expected = zrmorphop.morphology.opening(source, footprint, mode=mode)
        inner = tuple(slice(margin, margin + size) for size in window)
        if not np.array_equal(output[tuple(slice(c, c + size) for c, size in zip(corner, window))], expected[inner]):
            sys.exit(f"window at {tuple(corner)} differs from the in-memory result")
    print(f"check: {count} windows of {' x '.join(map(str, window))} equal the in-memory result")


def arguments(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shape", type=int, nargs=3, default=[512, 2048, 2048], help="planes, rows, columns")
    parser.add_argument("--chunk", type=int, nargs=3, default=[128, 512, 512], help="a chunk's planes, rows, columns")
    parser.add_argument("--radius", type=int, default=5, help="radius of the ball")
    parser.add_argument("--mode", default="reflect", help="border mode (zrmorphop.morphology's modes)")
    parser.add_argument("--out", default="large_volume.npy", help=".npy file written")
    parser.add_argument("--workers", type=int, default=4, help="worker processes of a LocalCluster; 0: threads here")
    parser.add_argument("--threads", type=int, default=os.cpu_count(), help="threads with --workers 0")
    parser.add_argument("--scheduler", help="address of a running dask.distributed scheduler to use instead")
    parser.add_argument("--check", type=int, default=0, help="interior windows to compare afterwards")
    return parser.parse_args(argv)


def main(argv=None):
    args = arguments(argv)
    client = None
    if args.scheduler or args.workers > 0:
        import distributed
        if args.scheduler:
            client = distributed.Client(args.scheduler)
        else:
            cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                               host="127.0.0.1", dashboard_address="127.0.0.1:0")
            client = distributed.Client(cluster)
        print(f"dask cluster: {client}", flush=True)
        workers = f"{len(client.scheduler_info()['workers'])} workers"
    else:
        workers = f"{args.threads} threads of dask's in this process"

    shape = tuple(args.shape)
    volume = synthetic_volume(shape, tuple(args.chunk))
    footprint = ball(args.radius)
    result = zrmorphop.dask.opening(volume, footprint, mode=args.mode)
    path = os.path.abspath(args.out)
    np.lib.format.open_memmap(path, mode="w+", dtype=np.uint8, shape=shape).flush()
    stored = da.store(result, NpyFile(path), lock=False, compute=False)
    start = time.perf_counter()
    if client is not None:
        import distributed
        future = client.compute(stored)
        distributed.progress(future)
        future.result()
    else:
        from dask.diagnostics import ProgressBar
        with ProgressBar():
            stored.compute(scheduler="threads", num_workers=args.threads)
    elapsed = time.perf_counter() - start
    voxels = int(np.prod(shape))
    gib = voxels / 2**30
    print(f"\n{' x '.join(map(str, shape))} uint8 ({gib:.2f} GiB), opening by ball({args.radius}), mode "
          f"{args.mode!r}, {workers}, chunks of {' x '.join(map(str, args.chunk))}: {elapsed:.1f} s, "
          f"{gib * 1024 / elapsed:.1f} MiB/s, {voxels / elapsed / 1e6:.1f} Mvoxel/s, written to {path}")
    if args.check:
        check_windows(path, volume, footprint, args.mode, args.check)
    if client is not None:
        client.close()


if __name__ == "__main__":
    main()
