#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Tables of bench/opencv_grid.cpp's JSON lines: zrm_morph against OpenCV on the 2-D grid.

  opencv_grid_table.py RESULTS.json [--out FILE] [--fresh] [--commit C] [--pin CPU]

Per operation, size and thread mode a table: one row per mask, one column per type, the ratio
OpenCV / ours of the medians (above 1 ours is faster); a case behind OpenCV is bold with a ✗, a case
measured again (its first figure was in [0.97, 1.0)) carries a †. Each table ends with the geometric
means per type and over the table; then every case behind OpenCV, or within 3 % of it, is listed
with its times and spread. --out appends the section to FILE (--fresh: writes FILE anew).
"""
import argparse
import json
import math
import statistics

TYPES = ["uint8", "uint16", "int16", "float32", "float64"]


def load(path):
    cases = {}
    with open(path) as f:
        for line in f:
            if line.strip():
                c = json.loads(line)
                # A later run of the same case replaces an earlier one.
                cases[(c["op"], c["size"], c["threads"], c["type"], c["mask"])] = c
    return cases


def spread(c):
    """The range of the rounds' paired ratios over their median."""
    ratios = [t / o for o, t in zip(c["ours"], c["opencv"])]
    m = statistics.median(ratios)
    return (max(ratios) - min(ratios)) / m if len(ratios) > 1 else 0.0


def cell(c, digits=2):
    if c is None:
        return ""
    text = f"{c['ratio']:.{digits}f}" + ("†" if c["remeasured"] else "")
    return f"**{text}** ✗" if c["ratio"] < 1.0 else text


def geomean(values):
    values = list(values)
    return math.exp(statistics.fmean(math.log(v) for v in values)) if values else None


def group_table(cases, op, size, threads):
    rows = {k[3:]: c for k, c in cases.items() if k[:3] == (op, size, threads)}
    types = [t for t in TYPES if any(k[0] == t for k in rows)]
    masks = []
    for _, mask in rows:
        if mask not in masks:
            masks.append(mask)
    lines = ["| mask | " + " | ".join(types) + " |", "|---|" + "---:|" * len(types)]
    for mask in masks:
        lines.append(f"| {mask} | " + " | ".join(cell(rows.get((t, mask))) for t in types) + " |")
    means = [geomean(c["ratio"] for (t, _), c in rows.items() if t == ty) for ty in types]
    lines.append("| geometric mean | " + " | ".join(f"{m:.2f}" for m in means) + " |")
    everything = geomean(c["ratio"] for c in rows.values())
    behind = sum(1 for c in rows.values() if c["ratio"] < 1.0)
    return lines, everything, len(rows), behind


def close_list(cases):
    close = sorted((c for c in cases.values() if c["ratio"] < 1.03), key=lambda c: c["ratio"])
    if not close:
        return ["No case is behind OpenCV or within 3 % of it."]
    lines = ["Cases behind OpenCV or within 3 % of it (ms per call, medians):", "",
             "| case | ours ms | OpenCV ms | OpenCV / ours | spread | rounds |", "|---|---:|---:|---:|---:|---:|"]
    for c in close:
        name = f"{c['op']} {c['type']} {c['mask']} {c['size']}² threads {c['threads']}"
        lines.append(f"| {name} | {1e3 * statistics.median(c['ours']):.4g} | {1e3 * statistics.median(c['opencv']):.4g} | "
                     f"{cell(c, 3)} | ±{spread(c) / 2:.0%} | {len(c['ours'])} |")
    return lines


def section(cases, commit, pin):
    loads = sorted({c["load_before"] for c in cases.values()} | {c["load_after"] for c in cases.values()},
                   key=lambda v: float(v.split()[0]))
    rounds = sorted({len(c["ours"]) for c in cases.values()})
    versions = sorted({c["opencv_version"] for c in cases.values() if "opencv_version" in c})
    version = " " + ", ".join(versions) if versions else ""
    out = ["", "## The C API against OpenCV on the 2-D grid", "",
           "`scripts/bench -p opencv` (bench/opencv_grid.cpp): `zrm_morph` (default options: ignore border, "
           "default anchor) against `cv::dilate` / `cv::erode` (OpenCV" + version + ", constant border of the "
           "operation's identity, the mask rotated for dilation), each result checked bit-equal to OpenCV's "
           "before timing; the standard grid and disk 63, random full-range integers and nonzero floats. "
           "Threads 1: `threads = 1` and `cv::setNumThreads(1)`" + (f", pinned to CPU {pin}" if pin else "") +
           "; auto: our default threads and OpenCV's default. A round runs each contender once, the first "
           "alternating, the cases of a table in a new random order each round; a sample is the median of the "
           "calls of about 20 ms; a case takes the ratio of the medians of "
           f"{min(rounds)} to {max(rounds)} rounds (fewer where OpenCV's calls take seconds, doubled for "
           "a case first measured in [0.97, 1.0)). Ratio OpenCV / ours: above 1 ours is faster; ✗ behind, "
           "† measured again." + (f" Commit {commit}." if commit else "") +
           f" Load averages during the run: {loads[0]} to {loads[-1]}.", ""]
    summary = []
    for op in ["dilate", "erode"]:
        for size in sorted({k[1] for k in cases if k[0] == op}):
            for threads in ["1", "auto"]:
                if not any(k[:3] == (op, size, threads) for k in cases):
                    continue
                lines, mean, count, behind = group_table(cases, op, size, threads)
                title = f"{op}, {size}², threads {threads}"
                out += [f"### {title}", "", *lines, "",
                        f"Geometric mean {mean:.2f} over {count} cases; {behind} behind OpenCV.", ""]
                summary.append(f"| {op} | {size}² | {threads} | {mean:.2f} | {behind} of {count} |")
    out += ["Geometric means:", "", "| operation | size | threads | OpenCV / ours | behind |", "|---|---|---|---:|---:|",
            *summary, ""]
    out += close_list(cases)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("json")
    parser.add_argument("--out")
    parser.add_argument("--fresh", action="store_true")
    parser.add_argument("--commit", default="")
    parser.add_argument("--pin", default="")
    args = parser.parse_args()
    cases = load(args.json)
    if not cases:
        raise SystemExit("opencv_grid_table: no cases in " + args.json)
    text = "\n".join(section(cases, args.commit, args.pin)) + "\n"
    print(text)
    if args.out:
        with open(args.out, "w" if args.fresh else "a") as out:
            out.write(text)


if __name__ == "__main__":
    main()
