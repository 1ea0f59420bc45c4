#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""The standard grid timed case by case in two contenders, interleaved round by round.

  grid_compare.py builds A_BUILD B_BUILD   the same faces in two builds (e.g. an earlier revision's
                                           build folder and this one's): B / A per case
  grid_compare.py faces BUILD              two faces in one process (default api against entry): B / A

The faces (bench/face_timer.cpp): entry (the entry points), api (zrm_morph on one thread, float64
too), auto (zrm_morph with its default threads) and platform; --side takes one image side or
several (256,2048,8192), each timed apart. builds --volumes adds the volumes: zrm_morph_array on
one thread (bench/volume_timer.cpp's nd contender) on --volume-side³ uint8, uint16 and float32
volumes by the footprints of bench/volume_bench.py.

bench/face_timer.cpp (and bench/volume_timer.cpp) is compiled into each build folder against that
build's own headers and shipped libraries. Each contender is a process whose one-thread calls run
on the same CPU (--cpu; auto's calls on every CPU), and only one runs at a time; builds starts
both processes afresh before every round, so that no process's placement in memory biases a
case. Every case runs once per round in each contender, A first in odd rounds and B first in even
ones, the cases in a new random order each round; a sample is the median of the calls (1 to 1000)
that take about --sample-ms. The figure of a case is the median over the rounds of the
paired ratio B / A, with the range of those ratios over the median as its spread. Before timing,
every case's result bits are compared between the two contenders where they must agree.
"""
import argparse
import datetime
import hashlib
import json
import math
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = ["uint8", "int16", "uint16", "real32", "float64"]
OPS = ["dilate", "erode"]


def cmake_source_dir(build):
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return line.split("=", 1)[1].strip()
    raise SystemExit(f"grid_compare: {build} is no CMake build folder")


def find_library(build, name):
    """The library as the build made it: the shallowest copy (tests may install others deeper)."""
    found = [os.path.join(root, name) for root, _, files in os.walk(build) if name in files and "test_switches" not in root]
    if not found:
        raise SystemExit(f"grid_compare: {name} not built in {build}")
    return min(found, key=lambda p: (p.count(os.sep), p))


def compile_timer(build, compiler, program="face_timer"):
    """build/PROGRAM, from this folder's bench/PROGRAM.cpp, on that build's headers and libraries."""
    build = os.path.abspath(build)
    source = cmake_source_dir(build)
    names = ("zrmorphop_ipp", "zrmorph", "zripp") if program == "face_timer" else ("zrmorph",)
    libs = [find_library(build, f"lib{n}.so") for n in names]
    out = os.path.join(build, program)
    command = [compiler, "-O2", "-std=c++17", "-pthread", "-I", os.path.join(source, "include"), "-I",
               os.path.join(source, "zripp"), "-I", os.path.join(build, "include"), "-I", HERE,
               os.path.join(HERE, program + ".cpp"), "-o", out, *libs]
    command += ["-Wl,-rpath," + ":".join(sorted({os.path.dirname(p) for p in libs}))]
    subprocess.run(command, check=True)
    return out


class Timer:
    def __init__(self, program, cpu, side):
        command = [program, str(side)] + ([] if cpu is None else [str(cpu)])
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if not answer or answer.startswith("error"):
            raise SystemExit(f"grid_compare: '{line}' failed: {answer or 'no answer'}")
        return answer

    def cases(self):
        self.process.stdin.write("list\n")
        self.process.stdin.flush()
        names = []
        for line in self.process.stdout:
            if line.strip() == "end":
                return names
            names.append(line.strip())
        raise SystemExit("grid_compare: the timer ended while listing")

    def time(self, case, calls):
        """The median of `calls` calls, in seconds."""
        return statistics.median(int(v) for v in self.ask(f"time {case} {calls}").split()) * 1e-9

    def close(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()
        self.process.wait()


class VolumeTimer(Timer):
    """A volume_timer process pinned to the CPU, with cases volume/TYPE/FOOTPRINT (one thread)."""

    def __init__(self, program, cpu, workdir, side):
        command = ([] if cpu is None else ["taskset", "-c", str(cpu)]) + [program]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.workdir, self.side = workdir, side

    def load(self, volumes, footprints):
        for name, path, dtype in volumes:
            self.ask(f"volume {name} {dtype} {self.side} {self.side} {self.side} {path}")
        for name, shape, path in footprints:
            self.ask(f"mask {name} {' '.join(map(str, shape))} {path}")

    def time(self, case, calls):
        _, t, f = case.split("/")
        return statistics.median(int(v) for v in self.ask(f"time nd {t} {f} 1 {calls}").split()) * 1e-9

    def hash(self, case):
        _, t, f = case.split("/")
        path = os.path.join(self.workdir, "result.raw")
        self.ask(f"save nd {t} {f} 1 {path}")
        with open(path, "rb") as result:
            return hashlib.sha1(result.read()).hexdigest()


def volume_timers(args):
    """The two builds' volume timers with every volume and footprint loaded, the cases, and how to
    start fresh timers."""
    import numpy as np  # only the volumes need numpy
    sys.path.insert(0, HERE)
    from volume_bench import TYPES, footprints, random_volume
    workdir = tempfile.mkdtemp(prefix="grid_compare_")
    side = args.volume_side
    volumes = []
    for t, dtype in TYPES.items():
        path = os.path.join(workdir, f"{t}.raw")
        random_volume(dtype, side, 1000 * side + list(TYPES).index(t)).tofile(path)
        volumes.append((t, path, t))
    shapes = []
    for name, cells, box in footprints():
        path = "box" if box else os.path.join(workdir, name + ".mask")
        if not box:
            cells.astype(np.uint8).tofile(path)
        shapes.append((name, cells.shape, path))
    programs = [compile_timer(b, args.compiler, "volume_timer") for b in args.build]

    def start(old=()):
        for t in old:
            t.close()
        timers = [VolumeTimer(p, args.cpu, workdir, side) for p in programs]
        for t in timers:
            t.load(volumes, shapes)
        return timers

    cases = [f"volume/{t}/{name}" for t in TYPES for name, _, _ in shapes]
    return start(), [c for c in cases if re.search(args.filter, c)], start


def run_rounds(pairs, timers, rounds, sample_seconds, seed, renew=None):
    """pairs: [(key, case in A, case in B)]; timers: (A, B). {key: {"a": [s], "b": [s], "ratio": [b/a]}}.

    renew, if given, closes the timers and starts fresh ones before every round but the first: a
    process's memory lands on other pages each time, and how its buffers share the caches' sets
    stays the same for the process's life, which at small images biases every sample of the
    process alike (a build against itself: up to 17 % at 256 x 256, the same
    case in every round)."""
    a, b = timers
    calls = {}
    for key, case_a, case_b in pairs:
        a.time(case_a, 1), b.time(case_b, 1)  # faults in buffers and warms the caches
        one = max(a.time(case_a, 1), b.time(case_b, 1))
        calls[key] = max(1, min(1000, math.ceil(sample_seconds / max(one, 1e-6))))
    results = {key: {"a": [], "b": [], "ratio": []} for key, _, _ in pairs}
    order = list(pairs)
    shuffle = random.Random(seed)
    for r in range(rounds):
        if renew and r > 0:
            a, b = renew((a, b))
        shuffle.shuffle(order)
        for key, case_a, case_b in order:
            if r % 2 == 0:
                ta, tb = a.time(case_a, calls[key]), b.time(case_b, calls[key])
            else:
                tb, ta = b.time(case_b, calls[key]), a.time(case_a, calls[key])
            results[key]["a"].append(ta)
            results[key]["b"].append(tb)
            results[key]["ratio"].append(tb / ta)
        print(f"grid_compare: round {r + 1} of {rounds} done", file=sys.stderr, flush=True)
    for t in {id(t): t for t in (a, b)}.values():
        t.close()
    return results


def summary(results):
    """{key: (median ratio, spread, median a, median b)}, the geometric mean and the median spread."""
    rows = {}
    for key, v in results.items():
        m = statistics.median(v["ratio"])
        spread = (max(v["ratio"]) - min(v["ratio"])) / m if len(v["ratio"]) > 1 else 0.0
        rows[key] = (m, spread, statistics.median(v["a"]), statistics.median(v["b"]))
    gm = math.exp(statistics.fmean(math.log(r[0]) for r in rows.values()))
    return rows, gm, statistics.median(r[1] for r in rows.values())


def mask_names(keys):
    seen = []
    for key in keys:
        mask = key.split("/")[-1]
        if mask not in seen:
            seen.append(mask)
    return seen


def table(rows, face):
    """Markdown: one row per mask, one column per type and operation of the face's cases."""
    columns = [(t, o) for t in TYPES for o in OPS if any(k.startswith(f"{face}/{t}/{o}/") for k in rows)]
    lines = ["| mask | " + " | ".join(f"{t} {o}" for t, o in columns) + " |", "|---|" + "---:|" * len(columns)]
    for mask in mask_names(rows):
        cells = [rows.get(f"{face}/{t}/{o}/{mask}") for t, o in columns]
        if any(cells):
            lines.append(f"| {mask} | " + " | ".join("" if r is None else f"{r[0]:.3f}" for r in cells) + " |")
    return "\n".join(lines)


def load():
    return ", ".join(open("/proc/loadavg").read().split()[:3])


def measure(args, faces):
    """The report: every case's samples per image side (and the volumes'), and how they were taken."""
    programs = [compile_timer(b, args.compiler) for b in args.build]
    sides = [int(v) for v in str(args.side).split(",")]
    report = {"mode": args.mode, "builds": [os.path.abspath(b) for b in args.build], "faces": faces,
              "rounds": args.rounds, "cpu": args.cpu, "side": sides[0], "sides": sides, "sample_ms": args.sample_ms,
              "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"), "load_before": load()}
    report["samples_by_side"] = {str(side): measure_side(args, faces, programs, side) for side in sides}
    report["samples"] = report["samples_by_side"][str(sides[0])]
    if args.mode == "builds" and args.volumes:
        timers, cases, renew = volume_timers(args)
        pairs = [(c, c, c) for c in cases]
        differing = [c for c in cases if timers[0].hash(c) != timers[1].hash(c)]
        if differing:
            raise SystemExit("grid_compare: the builds' volumes differ: " + ", ".join(differing))
        report["volume_side"] = args.volume_side
        report["volume_samples"] = run_rounds(pairs, timers, args.rounds, args.sample_ms * 1e-3, args.seed, renew)
    report["load_after"] = load()
    return report


def measure_side(args, faces, programs, side):
    """Every case's samples at one image side."""
    timers = [Timer(p, args.cpu, side) for p in programs] if args.mode == "builds" else [Timer(programs[0], args.cpu, side)] * 2
    listed = timers[0].cases()
    grid = [c.split("/", 1)[1] for c in listed if c.startswith(faces[0] + "/")]
    grid = [c for c in grid if re.search(args.filter, c)]
    if args.mode == "builds":
        pairs = [(c, c, c) for c in listed if c.split("/", 1)[0] in faces and re.search(args.filter, c.split("/", 1)[1])]
    else:
        pairs = [(c, f"{faces[0]}/{c}", f"{faces[1]}/{c}") for c in grid if f"{faces[1]}/{c}" in listed]

    # The builds must give the same bits; in one process the entry points' real32 restore the
    # infinities and the platform operation alone does not, so only the API and entry point agree.
    if args.mode == "builds" or set(faces) == {"entry", "api"}:
        differing = [k for k, ca, cb in pairs if timers[0].ask(f"hash {ca}") != timers[1].ask(f"hash {cb}")]
        if differing and args.mode == "builds":
            raise SystemExit("grid_compare: the builds' results differ: " + ", ".join(differing))
        for k in differing:
            print(f"grid_compare: {k}: the two faces' results differ", file=sys.stderr)

    def renew(old):
        for t in old:
            t.close()
        return [Timer(p, args.cpu, side) for p in programs]

    return run_rounds(pairs, timers, args.rounds, args.sample_ms * 1e-3, args.seed,
                      renew if args.mode == "builds" else None)


def summary_line(rows, gm, median_spread, faces):
    outside = sorted((k for k, r in rows.items() if abs(r[0] - 1) > 0.05), key=lambda k: -abs(rows[k][0] - 1))
    by_face = ""
    if len(faces) > 1:
        means = [(f, math.exp(statistics.fmean(math.log(r[0]) for k, r in rows.items() if k.startswith(f + "/"))))
                 for f in faces if any(k.startswith(f + "/") for k in rows)]
        by_face = " (" + ", ".join(f"{f} {m:.3f}" for f, m in means) + ")"
    return (f"Geometric mean {gm:.3f} over {len(rows)} cases{by_face}; the ratios of a case's rounds spread over "
            f"{median_spread:.0%} of their median (the median case); {len(outside)} outside ±5 %"
            + (": " + ", ".join(f"{k} {rows[k][0]:.2f} (±{rows[k][1]:.0%})" for k in outside) if outside else "") + ".")


def volume_table(rows):
    """Markdown: one row per footprint, one column per type of the volume cases volume/TYPE/FOOTPRINT."""
    types = []
    for key in rows:
        if key.split("/")[1] not in types:
            types.append(key.split("/")[1])
    lines = ["| footprint | " + " | ".join(types) + " |", "|---|" + "---:|" * len(types)]
    for mask in mask_names(rows):
        cells = [rows.get(f"volume/{t}/{mask}") for t in types]
        lines.append(f"| {mask} | " + " | ".join("" if r is None else f"{r[0]:.3f}" for r in cells) + " |")
    return "\n".join(lines)


def section(report, labels, commit):
    """Markdown for bench/results.md: how the figures were taken, per image side the tables and the
    summary, then the volumes'."""
    faces = report["faces"]
    builds = report["mode"] == "builds"
    by_side = report.get("samples_by_side", {str(report["side"]): report["samples"]})
    if builds:
        a, b = labels or [os.path.basename(p) for p in report["builds"]]
        title = f"## The standard grid: {b} against {a}"
        what = (f"Time in {b} / time in {a} (below 1 {b} is faster), per case: the entry points (`entry`), "
                "`zrm_morph` on one thread (`api`) and on its default threads (`auto`, on every CPU), each a "
                "process of bench/face_timer.cpp built on that build's libraries and started afresh each round, "
                "both results checked equal bit for bit first")
    else:
        label = labels[0] if labels else os.path.basename(report["builds"][0])
        title = f"## The standard grid in one process: {faces[1]} against {faces[0]} ({label})"
        what = (f"Time of {faces[1]} / time of {faces[0]} (below 1 {faces[1]} is faster), per case, in one process of "
                "bench/face_timer.cpp: `entry` the entry point, `api` `zrm_morph` on one thread with the default "
                "options (ignore border), `platform` the platform library's stages alone as the entry point runs them")
    sides = " and ".join(f"{v} x {v}" for v in by_side)
    out = ["", title, "",
           f"`bench/grid_compare.py {report['mode']}`: {what}; {sides}, one-thread calls pinned to CPU "
           f"{report['cpu']}; a sample is the median of the calls of about {report.get('sample_ms', 20):g} ms, the two "
           f"in turn (the first alternating), the cases in a new random order each round; median of "
           f"{report['rounds']} rounds' paired ratios"
           + (f"; run {report['date']}, load average {report['load_before']} before, {report['load_after']} after"
              if "date" in report else "") + (f"; commit {commit}" if commit else "") + ".", ""]
    everything = {}
    for side, samples in by_side.items():
        rows, gm, median_spread = summary(samples)
        everything.update({f"{side}/{k}": v for k, v in rows.items()})
        if len(by_side) > 1:
            out += [f"### {side} x {side}", ""]
        if builds:
            for face in faces:
                if any(k.startswith(face + "/") for k in rows):
                    out += [f"`{face}`:", "", table(rows, face), ""]
        else:
            out += [table({"/" + k: v for k, v in rows.items()}, ""), ""]
        out += [summary_line(rows, gm, median_spread, faces if builds else []), ""]
    if report.get("volume_samples"):
        rows, gm, median_spread = summary(report["volume_samples"])
        everything.update(rows)
        side = report["volume_side"]
        out += [f"### Volumes, {side}³, one thread", "",
                "`zrm_morph_array` (bench/volume_timer.cpp's `nd`) by bench/volume_bench.py's footprints:", "",
                volume_table(rows), "", summary_line(rows, gm, median_spread, []), ""]
    if len(by_side) > 1 or report.get("volume_samples"):
        gm = math.exp(statistics.fmean(math.log(r[0]) for r in everything.values()))
        worst = max(everything, key=lambda k: everything[k][0])
        out += [f"Over all {len(everything)} cases: geometric mean {gm:.3f}; the largest {worst} "
                f"{everything[worst][0]:.3f} (±{everything[worst][1]:.0%})."]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["builds", "faces"])
    parser.add_argument("build", nargs="*", help="A_BUILD B_BUILD for builds, BUILD for faces")
    parser.add_argument("--faces", default=None,
                        help="builds: the faces timed in both (default entry,api; auto too: entry,api,auto); "
                             "faces: A,B (default entry,api)")
    parser.add_argument("--filter", default="", help="only the cases type/op/mask (volume/type/footprint) that match this regex")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--sample-ms", type=float, default=20.0)
    parser.add_argument("--cpu", type=int, default=None, help="the CPU every one-thread call is pinned to")
    parser.add_argument("--side", default="2048", help="the image side, or several: 256,2048")
    parser.add_argument("--volumes", action="store_true", help="builds: the volumes too")
    parser.add_argument("--volume-side", type=int, default=128)
    parser.add_argument("--compiler", default=os.environ.get("CXX", "c++"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--json", help="write every sample here")
    parser.add_argument("--from-json", help="only make the table from the JSON of an earlier run")
    parser.add_argument("--labels", help="names of the builds in the table (A,B), or of the one build (faces)")
    parser.add_argument("--commit", default="")
    parser.add_argument("--out", help="append the Markdown section to this file")
    args = parser.parse_args()
    if args.from_json:
        with open(args.from_json) as f:
            report = json.load(f)
    else:
        faces = (args.faces or "entry,api").split(",")
        if args.mode == "builds" and len(args.build) != 2 or args.mode == "faces" and (len(args.build) != 1 or len(faces) != 2):
            parser.error("builds takes two build folders, faces one build folder and two faces")
        report = measure(args, faces)
        if args.json:
            with open(args.json, "w") as out:
                json.dump(report, out, indent=1)
    text = "\n".join(section(report, args.labels.split(",") if args.labels else None, args.commit))
    print(text)
    if args.out:
        with open(args.out, "a") as out:
            out.write(text + "\n")


if __name__ == "__main__":
    main()
