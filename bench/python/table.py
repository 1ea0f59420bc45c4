#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Writes the Python benchmark's ratios (bench/python/compare.py's JSON) as the last section of a Markdown
file, replacing the section a previous run wrote there; prints the summary against the aims."""
import argparse
import json
import sys

HEADING = "## Python: zrmorphop against cv2, scipy.ndimage and scikit-image"
MASKS = ["square3", "square15", "disk7", "disk15"]


def ratio(times, numerator, denominator):
    top, bottom = times.get(numerator), times.get(denominator)
    return top["seconds"] / bottom["seconds"] if top and bottom and bottom["seconds"] > 0 else None


def fmt(value):
    if value is None:
        return "–"
    return f"{value:.2f}" if value < 10 else f"{value:.0f}" if value >= 100 else f"{value:.1f}"


def section(report, commit):
    context = report["context"]
    once = sorted({f"{name} at {case['size']} {case['dtype']} {case['mask']}" for case in report["cases"]
                   for name, entry in case["times"].items() if entry["calls"] == 1})
    lines = [HEADING, "",
             f"Dilation through Python, wall-clock, median of {context['rounds']} interleaved rounds; calls over "
             f"{context['slow']} s timed once ({len(once)} of them). {context['cpu_count']} CPUs usable; "
             f"cv2 {context['cv2']} with {context['cv2_threads']} threads (its default), scipy {context['scipy']}, "
             f"scikit-image {context['skimage']}, numpy {context['numpy']}, zrmorphop {context['zrmorphop']}; "
             f"run {context['date']}, load average {', '.join(f'{x:.1f}' for x in context['load_before'])} before and "
             f"{', '.join(f'{x:.1f}' for x in context['load_after'])} after" + (f"; commit {commit}" if commit else "")
             + ". Ratios above 1: zrmorphop is faster. Against cv2 ours runs with mode='ignore' (cv2's default "
             "border), against scipy and scikit-image with mode='reflect' (theirs); threads 0 = every core, "
             "auto = the library's choice by image size.", "",
             "| image | mask | ours t=0 ms | ours auto ms | ours t=1 ms | cv2 ms | cv2 / ours t=0 | cv2 / ours auto "
             "| cv2 / ours t=1 | scipy / ours | scikit-image / ours |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for case in report["cases"]:
        times = case["times"]
        cells = [fmt(times[name]["seconds"] * 1e3) for name in ("ours_t0", "ours_auto", "ours_t1", "cv2")]
        cells += [fmt(ratio(times, "cv2", name)) for name in ("ours_t0", "ours_auto", "ours_t1")]
        cells += [fmt(ratio(times, name, "ours_reflect_t0")) for name in ("scipy", "skimage")]
        if case["mismatches"]:
            cells = ["MISMATCH: " + "; ".join(case["mismatches"])] + [""] * (len(cells) - 1)
        lines.append(f"| {case['size']}² {case['dtype']} | {case['mask']} | " + " | ".join(cells) + " |")
    lines += ["", "Aims: " + "; ".join(summary(report))]
    return "\n".join(lines) + "\n"


def summary(report):
    cases = [case for case in report["cases"] if not case["mismatches"]]
    versus_cv2 = {f"{c['size']} {c['dtype']} {c['mask']}": ratio(c["times"], "cv2", "ours_t0") for c in cases}
    behind = [f"{name} ({value:.2f})" for name, value in versus_cv2.items() if value is not None and value < 1]
    disk15 = [ratio(c["times"], "scipy", "ours_reflect_t0") for c in cases if c["mask"] == "disk15"]
    disk15 = [value for value in disk15 if value is not None]
    lines = [f"ahead of cv2 with threads=0 on every case: {'met' if not behind else 'MISSED on ' + ', '.join(behind)}"]
    if disk15:
        lines.append(f">= 100 x scipy on disk15: min {min(disk15):.0f} x -> {'met' if min(disk15) >= 100 else 'MISSED'}")
    mismatched = [case for case in report["cases"] if case["mismatches"]]
    if mismatched:
        lines.append(f"MISMATCH in {len(mismatched)} cases")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("json")
    parser.add_argument("--out", default="bench/results.md")
    parser.add_argument("--commit", default="")
    args = parser.parse_args()
    with open(args.json) as source:
        report = json.load(source)
    try:
        with open(args.out) as existing:
            text = existing.read()
    except FileNotFoundError:
        text = ""
    kept = text.split(HEADING, 1)[0].rstrip("\n")
    with open(args.out, "w") as out:
        out.write((kept + "\n\n" if kept else "") + section(report, args.commit))
    for line in summary(report):
        print(line)
    print(f"Python section written to {args.out}")
    return 1 if any(case["mismatches"] for case in report["cases"]) else 0


if __name__ == "__main__":
    sys.exit(main())
