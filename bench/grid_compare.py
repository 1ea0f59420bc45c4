#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""The standard grid timed case by case in two contenders, interleaved round by round.

  grid_compare.py builds A_BUILD B_BUILD   the same faces in two builds (e.g. an earlier revision's
                                           build folder and this one's): B / A per case
  grid_compare.py faces BUILD              two faces in one process (default api against entry): B / A

bench/face_timer.cpp is compiled into each build folder against that build's own headers and
shipped libraries. Each contender is a face_timer process pinned to the same CPU (--cpu), so only
one runs at a time. Every case runs once per round in each contender, A first in odd rounds and B
first in even ones, the cases in a new random order each round; a sample is the median of a few
calls (enough for about --sample-ms). The figure of a case is the median over the rounds of the
paired ratio B / A, with the range of those ratios over the median as its spread. Before timing,
every case's result bits are compared between the two contenders where they must agree.
"""
import argparse
import datetime
import json
import math
import os
import random
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TYPES = ["uint8", "int16", "uint16", "real32"]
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


def compile_timer(build, compiler):
    """build/face_timer, from this folder's source, on that build's headers and libraries."""
    build = os.path.abspath(build)
    source = cmake_source_dir(build)
    libs = [find_library(build, f"lib{n}.so") for n in ("zrmorphop_ipp", "zrmorph", "zripp")]
    out = os.path.join(build, "face_timer")
    command = [compiler, "-O2", "-std=c++17", "-I", os.path.join(source, "include"), "-I",
               os.path.join(source, "zripp"), "-I", os.path.join(build, "include"), "-I", HERE,
               os.path.join(HERE, "face_timer.cpp"), "-o", out, *libs]
    command += ["-Wl,-rpath," + ":".join(sorted({os.path.dirname(p) for p in libs}))]
    subprocess.run(command, check=True)
    return out


class Timer:
    def __init__(self, program, cpu, side):
        command = ([] if cpu is None else ["taskset", "-c", str(cpu)]) + [program, str(side)]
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


def run_rounds(pairs, timers, rounds, sample_seconds, seed):
    """pairs: [(key, case in A, case in B)]; timers: (A, B). {key: {"a": [s], "b": [s], "ratio": [b/a]}}."""
    a, b = timers
    calls = {}
    for key, case_a, case_b in pairs:
        a.time(case_a, 1), b.time(case_b, 1)  # faults in buffers and warms the caches
        one = max(a.time(case_a, 1), b.time(case_b, 1))
        calls[key] = max(1, min(25, math.ceil(sample_seconds / max(one, 1e-6))))
    results = {key: {"a": [], "b": [], "ratio": []} for key, _, _ in pairs}
    order = list(pairs)
    shuffle = random.Random(seed)
    for r in range(rounds):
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


def measure(args, faces):
    """The report: every case's samples, and how they were taken."""
    programs = [compile_timer(b, args.compiler) for b in args.build]
    load = lambda: ", ".join(open("/proc/loadavg").read().split()[:3])
    report = {"mode": args.mode, "builds": [os.path.abspath(b) for b in args.build], "faces": faces,
              "rounds": args.rounds, "cpu": args.cpu, "side": args.side, "sample_ms": args.sample_ms,
              "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"), "load_before": load()}
    timers = [Timer(p, args.cpu, args.side) for p in programs] if args.mode == "builds" else [Timer(programs[0], args.cpu, args.side)] * 2
    listed = timers[0].cases()
    grid = [c.split("/", 1)[1] for c in listed if c.startswith(faces[0] + "/")]
    grid = [c for c in grid if re.search(args.filter, c)]
    if args.mode == "builds":
        pairs = [(f"{f}/{c}", f"{f}/{c}", f"{f}/{c}") for f in faces for c in grid if f"{f}/{c}" in listed]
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

    report["samples"] = run_rounds(pairs, timers, args.rounds, args.sample_ms * 1e-3, args.seed)
    for t in {id(t): t for t in timers}.values():
        t.close()
    report["load_after"] = load()
    return report


def section(report, labels, commit):
    """Markdown for bench/results.md: how the figures were taken, the table, the summary."""
    rows, gm, median_spread = summary(report["samples"])
    faces = report["faces"]
    builds = report["mode"] == "builds"
    if builds:
        a, b = labels or [os.path.basename(p) for p in report["builds"]]
        title = f"## The standard grid: {b} against {a}"
        what = (f"Time in {b} / time in {a} (below 1 {b} is faster), per case: the entry points (`entry`) and "
                f"`zrm_morph` (`api`, one thread), each a process of bench/face_timer.cpp built on that build's "
                "libraries, both results checked equal bit for bit first")
    else:
        label = labels[0] if labels else os.path.basename(report["builds"][0])
        title = f"## The standard grid in one process: {faces[1]} against {faces[0]} ({label})"
        what = (f"Time of {faces[1]} / time of {faces[0]} (below 1 {faces[1]} is faster), per case, in one process of "
                "bench/face_timer.cpp: `entry` the entry point, `api` `zrm_morph` on one thread with the default "
                "options (ignore border), `platform` the platform library's stages alone as the entry point runs them")
    out = ["", title, "",
           f"`bench/grid_compare.py {report['mode']}`: {what}; {report['side']} x {report['side']}, pinned to CPU "
           f"{report['cpu']}; a sample is the median of the calls of about {report.get('sample_ms', 20):g} ms, the two "
           f"in turn (the first alternating), the cases in a new random order each round; median of "
           f"{report['rounds']} rounds' paired ratios"
           + (f"; run {report['date']}, load average {report['load_before']} before, {report['load_after']} after"
              if "date" in report else "") + (f"; commit {commit}" if commit else "") + ".", ""]
    if builds:
        for face in faces:
            out += [f"`{face}`:", "", table(rows, face), ""]
    else:
        out += [table({"/" + k: v for k, v in rows.items()}, ""), ""]
    outside = sorted((k for k, r in rows.items() if abs(r[0] - 1) > 0.05), key=lambda k: -abs(rows[k][0] - 1))
    by_face = ""
    if builds and len(faces) > 1:
        means = [(f, math.exp(statistics.fmean(math.log(r[0]) for k, r in rows.items() if k.startswith(f + "/")))) for f in faces]
        by_face = " (" + ", ".join(f"{f} {m:.3f}" for f, m in means) + ")"
    out += [f"Geometric mean {gm:.3f} over {len(rows)} cases{by_face}; the ratios of a case's rounds spread over "
                f"{median_spread:.0%} of their median (the median case); {len(outside)} outside ±5 %"
                + (": " + ", ".join(f"{k} {rows[k][0]:.2f} (±{rows[k][1]:.0%})" for k in outside) if outside else "") + "."]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["builds", "faces"])
    parser.add_argument("build", nargs="*", help="A_BUILD B_BUILD for builds, BUILD for faces")
    parser.add_argument("--faces", default=None,
                        help="builds: the faces timed in both (default entry,api); faces: A,B (default entry,api)")
    parser.add_argument("--filter", default="", help="only the cases type/op/mask that match this regex")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--sample-ms", type=float, default=20.0)
    parser.add_argument("--cpu", type=int, default=None, help="the CPU every timer is pinned to")
    parser.add_argument("--side", type=int, default=2048)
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
