#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Volumes: dilation of 3-D arrays by ours (the C API's arrays, zrm_morph_array), scipy.ndimage's
grey_dilation and ITK's GrayscaleDilateImageFilter, one thread each, in ns per voxel.

Random uint8, uint16 and float32 volumes; footprints scikit-image's balls (x² + y² + z² <= r²),
cubes, an ellipsoid of radii (2, 7, 7) (z, y, x) and a random 7 x 7 x 7 mask of 50 % cells. Ours
runs on --side³ voxels; a peer on the largest of --peer-sides whose call its time on 64³ says will
take at most --peer-budget seconds (per-voxel figures compare across sizes). Round by round, in a
new random order of the cases each round and the contenders of a case in turn, each contender is
timed once (a sample: the median of a few calls, for about --sample-ms); a call longer than
--once-over seconds is timed in the first round only. Figures are medians over the rounds, with the
range of the samples over the median as the spread. Every contender's result is first compared
with scipy's on small volumes (the border ignored: scipy's constant mode with the type's lowest
value), for every type and footprint.

Then the threads: ours on --threads-side³ uint8 on 1 and 8 threads (ball 5, cube 15) against a
copy of the volume in slabs on as many threads, interleaved the same way, and the peak resident
memory above the process's own just before one call (not in place).

ITK and ours run in bench/volume_timer.cpp (zrmorph_volume_timer), scipy in this process, both
pinned to --cpu for the one-thread part. --json keeps every sample; --out appends the section of
bench/results.md and --plot draws ns per voxel against the ball's radius (bench/volume_report.py). The exit status is 1 when a
contender's result differed from scipy's.
"""
import argparse
import collections
import datetime
import json
import math
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.ndimage as ndi
from skimage.morphology import ball

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from volume_report import BALL_RADII, plot, section  # noqa: E402

TYPES = {"uint8": np.uint8, "uint16": np.uint16, "float32": np.float32}


def footprints():
    """[(name, bool array (z, y, x), whether a box)] in the table's order."""
    out = [(f"ball{r}", ball(r).astype(bool), False) for r in BALL_RADII]
    out += [(f"cube{n}", np.ones((n, n, n), bool), True) for n in (3, 7, 15, 31)]
    z, y, x = np.ogrid[-2:3, -7:8, -7:8]
    out.append(("ellipsoid2x7x7", (z / 2.0) ** 2 + (y / 7.0) ** 2 + (x / 7.0) ** 2 <= 1.0, False))
    out.append(("random7_50", np.random.default_rng(7).random((7, 7, 7)) < 0.5, False))
    return out


def random_volume(dtype, side, seed):
    rng = np.random.default_rng(seed)
    shape = (side, side, side)
    if dtype == np.float32:
        return rng.uniform(-1.0e6, 1.0e6, shape).astype(np.float32)
    return rng.integers(0, np.iinfo(dtype).max, shape, dtype=dtype, endpoint=True)


def lowest(dtype):
    return -np.inf if dtype == np.float32 else np.iinfo(dtype).min


class Timer:
    """A volume_timer process; volumes and masks are handed over as raw files in workdir."""

    def __init__(self, program, workdir, cpus=None):
        self.workdir = workdir
        preexec = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        preexec_fn=preexec)
        self.loaded = set()

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer or answer.startswith("error"):
            raise RuntimeError(f"volume_timer: '{line}': {answer or 'no answer'}")
        return answer

    def volume(self, name, array):
        if name not in self.loaded:
            path = os.path.join(self.workdir, name + ".raw")
            if not os.path.exists(path):
                array.tofile(path)
            d, h, w = array.shape
            self.ask(f"volume {name} {array.dtype.name} {d} {h} {w} {path}")
            self.loaded.add(name)
        return name

    def mask(self, name, cells, box):
        if name not in self.loaded:
            path = "box" if box else os.path.join(self.workdir, name + ".mask")
            if not box:
                cells.astype(np.uint8).tofile(path)
            self.ask(f"mask {name} {' '.join(str(e) for e in cells.shape)} {path}")
            self.loaded.add(name)
        return name

    def time(self, contender, volume, mask, threads, calls):
        return [int(v) * 1e-9 for v in self.ask(f"time {contender} {volume} {mask} {threads} {calls}").split()]

    def result(self, contender, volume, mask, like):
        path = os.path.join(self.workdir, "result.raw")
        self.ask(f"save {contender} {volume} {mask} 1 {path}")
        return np.fromfile(path, like.dtype).reshape(like.shape)

    def close(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()
        self.process.wait()


class Cases:
    """The volumes of every type and side, made once, and the scipy calls on them."""

    def __init__(self, timer):
        self.timer = timer
        self.volumes, self.outputs = {}, {}

    def array(self, tname, side):
        key = (tname, side)
        if key not in self.volumes:
            self.volumes[key] = random_volume(TYPES[tname], side, 1000 * side + list(TYPES).index(tname))
            self.outputs[key] = np.empty_like(self.volumes[key])
        return self.volumes[key]

    def scipy_call(self, tname, side, fp):
        vol = self.array(tname, side)
        ndi.grey_dilation(vol, footprint=fp, mode="constant", cval=lowest(TYPES[tname]), output=self.outputs[(tname, side)])

    def calls(self, e, count):
        """Seconds of `count` calls of the entry's contender on its case."""
        if e.contender == "scipy":
            times = []
            for _ in range(count):
                began = time.perf_counter()
                self.scipy_call(e.tname, e.side, e.fp)
                times.append(time.perf_counter() - began)
            return times
        vname = self.timer.volume(f"{e.tname}_{e.side}", self.array(e.tname, e.side))
        return self.timer.time(e.contender, vname, self.timer.mask(e.fname, e.fp, e.box), e.threads, count)


# One contender on one case: key names it in the report; the entries of a group (a case) are
# timed one after the other in each round.
Entry = collections.namedtuple("Entry", "key group contender tname side fname fp box threads")


def check_results(cases, contenders, fps, types, side):
    """Every contender against scipy on side³ volumes: the cases that differ, and each call's
    seconds there {(contender, type, footprint): seconds}, which size the timed cases."""
    differing, probes = [], {}
    for tname in types:
        vol = cases.array(tname, side)
        vname = cases.timer.volume(f"{tname}_{side}", vol)
        for fname, fp, box in fps:
            began = time.perf_counter()
            want = ndi.grey_dilation(vol, footprint=fp, mode="constant", cval=lowest(TYPES[tname]))
            probes[("scipy", tname, fname)] = time.perf_counter() - began
            for c in contenders:
                if c == "scipy":
                    continue
                mask = cases.timer.mask(fname, fp, box)
                if not np.array_equal(cases.timer.result(c, vname, mask, want), want):
                    differing.append(f"{c} {tname} {fname}")
                probes[(c, tname, fname)] = cases.timer.time(c, vname, mask, 1, 1)[0]
        print(f"volume_bench: {tname} checked against scipy", file=sys.stderr, flush=True)
    return differing, probes


def one_thread_entries(contenders, fps, types, side, peer_sides, budget, probes, probe_side, skip_over):
    """Ours at side; a peer at the largest of peer_sides where its call, estimated per voxel from the
    probe, takes at most the budget, else at the smallest; left out (with its estimate) where even
    that would take over skip_over seconds."""
    entries, skipped = [], {}
    for tname in types:
        for fname, fp, box in fps:
            for c in contenders:
                at = side
                if c not in ("nd", "slices"):
                    per_voxel = probes[(c, tname, fname)] / probe_side ** 3
                    fitting = [s for s in sorted(peer_sides, reverse=True) if per_voxel * s ** 3 <= budget]
                    at = fitting[0] if fitting else min(peer_sides)
                    if per_voxel * at ** 3 > skip_over:
                        skipped[f"{c}/{tname}/{fname}"] = per_voxel * at ** 3
                        continue
                entries.append(Entry(f"{c}/{tname}/{fname}", f"{tname}/{fname}", c, tname, at, fname, fp, box, 1))
    return entries, skipped


def run_rounds(cases, entries, rounds, sample_seconds, once_over, seed):
    """{key: [seconds, a sample per round]}: each group's entries in turn, rotated each round, the
    groups in a new random order; an entry whose call takes over once_over seconds counts its
    first call only."""
    calls, samples = {}, {e.key: [] for e in entries}
    for e in entries:
        first = cases.calls(e, 1)[0]  # also the warm-up
        calls[e.key] = 0 if first > once_over else max(1, min(9, math.ceil(sample_seconds / first)))
        if calls[e.key] == 0:
            samples[e.key].append(first)
    groups = sorted({e.group for e in entries})
    order = random.Random(seed)
    for r in range(rounds):
        order.shuffle(groups)
        for g in groups:
            members = [e for e in entries if e.group == g]
            members = members[r % len(members):] + members[:r % len(members)]
            for e in members:
                if calls[e.key]:
                    samples[e.key].append(statistics.median(cases.calls(e, calls[e.key])))
        print(f"volume_bench: round {r + 1} of {rounds}", file=sys.stderr, flush=True)
    return samples, [k for k, n in calls.items() if n == 0]


def threads_part(args, workdir, cpus):
    """The threads aims and the peak memory, in a timer of its own on the given CPUs."""
    timer = Timer(args.timer, workdir, cpus=cpus)
    cases = Cases(timer)
    side = args.threads_side
    entries = []
    for fname, fp, box in footprints():
        if fname in ("ball5", "cube15"):
            entries += [Entry(f"{fname}/t{n}", fname, "nd", "uint8", side, fname, fp, box, n) for n in (1, 8)]
            if fname == "cube15":
                entries += [Entry(f"memcpy/t{n}", fname, "memcpy", "uint8", side, fname, fp, box, n) for n in (1, 8)]
    samples, _ = run_rounds(cases, entries, args.rounds, args.sample_ms * 1e-3, args.once_over, args.seed + 1)
    timer.close()
    # The peak of a first call, in a process of its own: nothing the library keeps between calls
    # (work buffers, threads) is resident before it.
    peak = {}
    for e in entries:
        if e.contender == "nd":
            fresh = Timer(args.timer, workdir, cpus=cpus)
            vname = fresh.volume(f"uint8_{side}", cases.array("uint8", side))
            peak[e.key] = int(fresh.ask(f"peak nd {vname} {fresh.mask(e.fname, e.fp, e.box)} {e.threads}"))
            fresh.close()
    return {"side": side, "samples": samples, "peak": peak}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--timer", required=True, help="the zrmorph_volume_timer program")
    parser.add_argument("--side", type=int, default=256)
    parser.add_argument("--peer-sides", default="256,128,64,32")
    parser.add_argument("--peer-budget", type=float, default=3.0, help="seconds a peer's call may take")
    parser.add_argument("--once-over", type=float, default=10.0)
    parser.add_argument("--skip-over", type=float, default=60.0,
                        help="a peer's case whose call would take longer even at the smallest side is left out")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sample-ms", type=float, default=200.0)
    parser.add_argument("--types", default=",".join(TYPES))
    parser.add_argument("--filter", default="", help="only the footprints whose name matches")
    parser.add_argument("--contenders", default="nd,scipy,itk,slices", help="nd, scipy, itk, slices")
    parser.add_argument("--check-side", type=int, default=24)
    parser.add_argument("--threads-side", type=int, default=512, help="0: no threads part")
    parser.add_argument("--cpu", type=int, default=None, help="the CPU the one-thread part is pinned to")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--json", help="write every sample here")
    parser.add_argument("--out", help="append the Markdown section to this file")
    parser.add_argument("--commit", default="")
    parser.add_argument("--plot", help="draw ns per voxel against the ball's radius into this PNG")
    parser.add_argument("--from-json", help="only make the table (and plot) from a JSON of an earlier run")
    args = parser.parse_args()

    if args.from_json:
        with open(args.from_json) as f:
            report = json.load(f)
    else:
        report = measure(args)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(report, f, indent=1)
    text = "\n".join(section(report, args.commit or report.get("commit", "")))
    print(text)
    if args.out:
        with open(args.out, "a") as f:
            f.write(text + "\n")
    if args.plot:
        plot(report, args.plot)
    if report["differing"]:
        sys.exit("volume_bench: results differ from scipy's: " + ", ".join(report["differing"]))


def measure(args):
    types = args.types.split(",")
    contenders = args.contenders.split(",")
    fps = [f for f in footprints() if re.search(args.filter, f[0])]
    load = lambda: ", ".join(open("/proc/loadavg").read().split()[:3])
    report = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"), "load_before": load(),
              "side": args.side, "rounds": args.rounds, "peer_budget": args.peer_budget, "once_over": args.once_over,
              "check_side": args.check_side, "cpu": args.cpu, "peer_sides": [int(v) for v in args.peer_sides.split(",")], "types": types, "contenders": contenders,
              "footprints": [f[0] for f in fps], "commit": args.commit}
    every_cpu = os.sched_getaffinity(0)
    with tempfile.TemporaryDirectory(prefix="volume_bench.") as workdir:
        if args.cpu is not None:
            os.sched_setaffinity(0, {args.cpu})
        timer = Timer(args.timer, workdir)
        cases = Cases(timer)
        report["differing"], probes = check_results(cases, contenders, fps, types, args.check_side)
        for d in report["differing"]:
            print(f"volume_bench: {d} differs from scipy", file=sys.stderr)
        report["algorithms"] = {}
        if "itk" in contenders:
            for tname in types:
                vname = timer.volume(f"{tname}_{args.check_side}", cases.array(tname, args.check_side))
                for fname, fp, box in fps:
                    report["algorithms"][f"{tname}/{fname}"] = timer.ask(f"algorithm {vname} {timer.mask(fname, fp, box)}")
        peer_sides = [int(s) for s in args.peer_sides.split(",")]
        entries, report["skipped"] = one_thread_entries(contenders, fps, types, args.side, peer_sides, args.peer_budget,
                                                        probes, args.check_side, args.skip_over)
        report["sides"] = {e.key: e.side for e in entries}
        print(f"volume_bench: {len(entries)} cases to time, {len(report['skipped'])} left out", file=sys.stderr, flush=True)
        report["samples"], report["once"] = run_rounds(cases, entries, args.rounds, args.sample_ms * 1e-3, args.once_over,
                                                       args.seed)
        timer.close()
        cases.volumes.clear()
        if args.threads_side > 0:
            os.sched_setaffinity(0, every_cpu)
            report["threads"] = threads_part(args, workdir, every_cpu)
    report["load_after"] = load()
    try:
        report["itk_version"] = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "libinsighttoolkit5-dev"],
                                               capture_output=True, text=True).stdout.split("-")[0] or None
    except OSError:
        report["itk_version"] = None
    return report


if __name__ == "__main__":
    main()
