#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""The C API's benchmark (bench/api_bench.cpp) as Markdown: its sections of bench/results.md.

Every figure is the median of the repetitions of one benchmark, wall-clock time; the spread is the
range of the repetitions over their median. Ratios are taken between benchmarks of the same run.
"""
import argparse
import json
import math
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_table import mask_order  # noqa: E402

GRID_TYPES = ["uint8", "int16", "uint16", "real32"]
OPS = ["dilate", "erode"]
THREADS = ["t1", "t2", "t4", "t8", "t0"]


def read(report):
    """{name without the time suffix: [seconds per repetition]}, {name: error message} and, for the
    paired benchmarks, {name: [ratio per repetition]}."""
    samples, errors, ratios = {}, {}, {}
    for run in report["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration":
            continue
        name = run.get("run_name", run["name"])
        if name.endswith("/real_time"):
            name = name[: -len("/real_time")]
        if run.get("error_occurred"):
            errors[name] = run.get("error_message", "error")
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run.get("time_unit", "ns")]
        samples.setdefault(name, []).append(run["real_time"] * scale)
        if "ratio" in run:
            ratios.setdefault(name, []).append(run["ratio"])
    return samples, errors, ratios


class Runs:
    def __init__(self, samples, errors, ratios):
        self.samples, self.errors, self.ratios = samples, errors, ratios

    def paired(self, name):
        """The median of a paired benchmark's ratios and their range over the median."""
        values = self.ratios.get(name)
        if not values:
            return None, None
        m = statistics.median(values)
        return m, ((max(values) - min(values)) / m if len(values) > 1 and m else None)

    def median(self, name):
        values = self.samples.get(name)
        return statistics.median(values) if values else None

    def spread(self, name):
        values = self.samples.get(name)
        if not values or len(values) < 2:
            return None
        return (max(values) - min(values)) / statistics.median(values)

    def ratio(self, a, b):
        x, y = self.median(a), self.median(b)
        return x / y if x is not None and y else None

    def has(self, prefix):
        return any(name.startswith(prefix) for name in self.samples)

    def masks(self, prefix):
        """The masks named under prefix: squares, disks, lines, random, each by size."""
        found = {name[len(prefix):].split("/")[0] for name in self.samples if name.startswith(prefix)}
        return sorted(found, key=mask_order)


def fmt(value, digits=2):
    if value is None:
        return "–"
    return f"{value:.{digits}f}" if value < 10 else f"{value:.1f}"


def pct(value):
    return "–" if value is None else f"{100 * value:.0f} %"


def verdict(ok):
    return "met" if ok else "MISSED"


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def ms(seconds):
    return None if seconds is None else seconds * 1e3


def grid_section(runs, out, summary):
    if not runs.has("grid/"):
        return
    out += ["", "### One thread against the entry points (2048 x 2048)", "",
            "API time / entry-point time (below 1 the API is faster), paired: every iteration calls the one-shot"
            " `zrm_morph` (`threads = 1`, ignore border, default anchor) and the entry point of the same case, each"
            " first in turn, both planning on every call; median of the repetitions' ratios.", ""]
    header = "| mask | " + " | ".join(f"{t} {op}" for t in GRID_TYPES for op in OPS) + " |"
    out += [header, "|---|" + "---:|" * (len(GRID_TYPES) * len(OPS))]
    ratios, spreads = [], []
    for mask in runs.masks("grid/uint8/dilate/"):
        cells = []
        for t in GRID_TYPES:
            for op in OPS:
                r, spread = runs.paired(f"grid/{t}/{op}/{mask}/pair")
                cells.append(fmt(r))
                if r is not None:
                    ratios.append(r)
                if spread is not None:
                    spreads.append(spread)
        out.append(f"| {mask} | " + " | ".join(cells) + " |")
    if ratios:
        above = sum(1 for r in ratios if r > 1.05)
        g = geomean(ratios)
        out += ["", f"Geometric mean {g:.3f} over {len(ratios)} cases; {above} above 1.05 (largest {max(ratios):.2f});"
                f" the ratios of a case's repetitions spread over {pct(statistics.median(spreads) if spreads else None)}"
                " of their median (the median case)."]
        summary.append(f"one thread within 5 % of the entry points: geometric mean {g:.3f}, {above} of {len(ratios)}"
                       f" cases above 1.05 (largest {max(ratios):.2f}) -> {verdict(g <= 1.05)} on the whole,"
                       f" {verdict(above == 0)} case by case")


def threads_section(runs, out, summary, section, title, floor_mask):
    types = [t for t in ["uint8", "real32", "int32", "int64", "float64"] if runs.has(f"{section}/{t}/")]
    if not types:
        return
    out += ["", f"### {title}", "",
            "Dilation, wall-clock ms (median, ± the range of the repetitions), speed-up over one thread in brackets;"
            " \"all\" is `threads = 0`. `api` is the one-shot call, `plan` a plan made once and run; memcpy copies"
            " the image in as many bands on as many threads, the memory floor.", ""]
    for t in types:
        out += [f"{t}:", "", "| case | " + " | ".join("all" if n == "t0" else n for n in THREADS) + " |",
                "|---|" + "---:|" * len(THREADS)]
        rows = [(f"{m} {c}", f"{section}/{t}/{m}/{{}}/{c}") for m in runs.masks(f"{section}/{t}/") if m != "memcpy"
                for c in ("api", "plan")]
        rows.append(("memcpy", f"{section}/{t}/memcpy/{{}}/memcpy"))
        for label, pattern in rows:
            one = runs.median(pattern.format("t1"))
            cells = []
            for n in THREADS:
                name = pattern.format(n)
                m = runs.median(name)
                if m is None:
                    cells.append("–")
                    continue
                spread = runs.spread(name)
                cells.append(f"{fmt(ms(m))}" + (f" ±{100 * spread / 2:.0f}%" if spread is not None else "")
                             + (f" ({one / m:.2f}x)" if one else ""))
            out.append(f"| {label} | " + " | ".join(cells) + " |")
        for m in (floor_mask, "square3"):
            cells = [fmt(runs.ratio(f"{section}/{t}/{m}/{n}/api", f"{section}/{t}/memcpy/{n}/memcpy")) for n in THREADS]
            if any(c != "–" for c in cells):
                out.append(f"| {m} api / memcpy | " + " | ".join(cells) + " |")
        out.append("")
        if section == "threads":
            for c in ("api", "plan"):
                s8 = runs.ratio(f"{section}/{t}/disk15/t1/{c}", f"{section}/{t}/disk15/t8/{c}")
                if s8 is not None:
                    summary.append(f"{t} disk15 ({c}) 8 threads / 1 >= 6: {s8:.2f}x -> {verdict(s8 >= 6)}")
            floors = {n: runs.ratio(f"{section}/{t}/square15/{n}/api", f"{section}/{t}/memcpy/{n}/memcpy")
                      for n in THREADS}
            if floors["t8"] is not None:
                others = ", ".join(f"{'all' if n == 't0' else n} {fmt(v)}" for n, v in floors.items() if n != "t8")
                summary.append(f"{t} square15 / banded memcpy on 8 threads <= 2: {floors['t8']:.2f}"
                               f" -> {verdict(floors['t8'] <= 2)} ({others})")


def opencv_section(runs, out, summary, context):
    sides = sorted({name.split("/")[1] for name in runs.samples if name.startswith("opencv/")}, key=int)
    for side in sides:
        out += ["", f"### Every core against OpenCV with its default threads ({side} x {side})", "",
                f"OpenCV time / API time (above 1 the API is faster): the one-shot `zrm_morph` with `threads = 0`"
                f" ({context.get('usable_cores', '?')} cores), ignore border; OpenCV {context.get('opencv', '?')}"
                f" `cv::erode`/`cv::dilate` with its default threads ({context.get('opencv_threads', '?')}), the"
                " constant border of the identity.", ""]
        types = [t for t in GRID_TYPES if runs.has(f"opencv/{side}/{t}/")]
        out += ["| mask | " + " | ".join(f"{t} {op}" for t in types for op in OPS) + " |",
                "|---|" + "---:|" * (len(types) * len(OPS))]
        ratios = {}
        for mask in runs.masks(f"opencv/{side}/{types[0]}/dilate/"):
            cells = []
            for t in types:
                for op in OPS:
                    base = f"opencv/{side}/{t}/{op}/{mask}"
                    r = runs.ratio(base + "/opencv", base + "/api0")
                    cells.append(fmt(r))
                    if r is not None:
                        ratios[f"{t}/{op}/{mask}"] = r
            out.append(f"| {mask} | " + " | ".join(cells) + " |")
        if ratios:
            worst = min(ratios, key=ratios.get)
            below = sum(1 for r in ratios.values() if r < 1.5)
            summary.append(f"OpenCV (default threads) / ours (threads 0) >= 1.5 at {side}: min {ratios[worst]:.2f}"
                           f" at {worst}, {below} of {len(ratios)} below 1.5 -> {verdict(below == 0)}")


def paired_section(runs, out, summary, prefix, title, text, target, limit):
    """A table of paired ratios by mask (rows) and operation (columns), from the benchmarks prefix/op/mask/pair,
    and a summary line, against the limit where there is one."""
    masks = runs.masks(f"{prefix}/dilate/")
    if not masks:
        return
    out += ["", f"### {title}", "", text, "", "| mask | " + " | ".join(OPS) + " |", "|---|" + "---:|" * len(OPS)]
    ratios = []
    for mask in masks:
        cells = [runs.paired(f"{prefix}/{op}/{mask}/pair")[0] for op in OPS]
        ratios += [r for r in cells if r is not None]
        out.append(f"| {mask} | " + " | ".join(fmt(r) for r in cells) + " |")
    if ratios:
        line = f"{target}: largest ratio {max(ratios):.2f} over {len(ratios)} cases"
        summary.append(line if limit is None else f"{line} -> {verdict(max(ratios) <= limit)}")


def small_section(runs, out, summary):
    masks = runs.masks("small/uint8/")
    if not masks:
        return
    choices = ["t1", "t2", "t4", "t0", "tauto"]
    out += ["", "### Where threads start to pay (uint8 dilation, wall-clock us)", "",
            "The one-shot call by image side and threads; `auto` is `ZRM_THREADS_AUTO` (a thread per 250 us of the"
            " work estimated from the caller's first band, up to the usable cores); auto / best is its time over the"
            " fastest of the fixed counts.", ""]
    for mask in masks:
        out += [f"{mask}:", "", "| image | 1 thread | 2 | 4 | all | auto | auto / best |", "|---|---:|---:|---:|---:|---:|---:|"]
        worst = 0.0
        for side in sorted({n.split("/")[3] for n in runs.samples if n.startswith(f"small/uint8/{mask}/")}, key=int):
            values = [runs.median(f"small/uint8/{mask}/{side}/{c}/api") for c in choices]
            best = min(v for v in values[:4] if v is not None) if any(v is not None for v in values[:4]) else None
            auto = values[4]
            r = auto / best if auto is not None and best else None
            worst = max(worst, r or 0.0)
            out.append(f"| {side} x {side} | " + " | ".join(fmt(None if v is None else v * 1e6, 1) for v in values)
                       + f" | {fmt(r)} |")
        out.append("")
        summary.append(f"auto threads, {mask}: at most {worst:.2f} x the best of 1, 2, 4 and all threads over the sizes")


def markdown(report, load_after=None, commit=None):
    runs = Runs(*read(report))
    context = report.get("context", {})
    repetitions = max((run.get("repetitions", 1) for run in report["benchmarks"]), default=1)
    load = context.get("load_avg")
    out = ["", "## The C API (libzrmorph)", "",
           f"`zrmorph_api_bench` (bench/api_bench.cpp): {context.get('usable_cores', '?')} usable cores"
           f" ({context.get('num_cpus', '?')} logical CPUs), {context.get('compiler', '?')}, Release;"
           f" {repetitions} repetitions of every benchmark in random interleaved order; run"
           f" {context.get('date', '?')}"
           + (f"; load average at start {', '.join(f'{x:.2f}' for x in load)}" if load else "")
           + (f", at the end {load_after}" if load_after else "") + "."
           + (f" Source: commit {commit}." if commit else "")]
    summary = []
    grid_section(runs, out, summary)
    threads_section(runs, out, summary, "threads", "Threads (8192 x 8192)", "square15")
    threads_section(runs, out, summary, "wide", "The wider types (4096 x 4096)", "square15")
    opencv_section(runs, out, summary, context)
    target = context.get("zripp_target", "?")
    paired_section(runs, out, summary, "int8", f"int8 against uint8 (2048 x 2048, one thread, target {target})",
                   "int8 time / uint8 time, paired: every iteration calls the one-shot `zrm_morph` (`threads = 1`, ignore"
                   " border) on the same bytes as int8 and as uint8, each first in turn; median of the repetitions'"
                   " ratios.", f"int8 within 10 % of uint8 ({target})", 1.10)
    for wide in ("uint32", "uint64"):
        signed = "int" + wide[4:]
        paired_section(runs, out, summary, f"unsigned/{wide}",
                       f"{wide} against {signed} (2048 x 2048, one thread, target {target})",
                       f"{wide} time / {signed} time, paired: every iteration calls the one-shot `zrm_morph`"
                       " (`threads = 1`, ignore border) on the same bytes as both types, each first in turn; median of"
                       " the repetitions' ratios.", f"{wide} / {signed} ({target})", None)
    paired_section(runs, out, summary, "nan/real32", f"The engine's NaN policies (real32, 2048 x 2048, one thread, target {target})",
                   "omit time / propagate time, paired: a plan per policy made once and run over the whole image"
                   " through the engine's interface (a NaN in every 61 pixels, the identity as border), each first in"
                   " turn; median of the repetitions' ratios.", f"NaN omit / propagate ({target})", None)
    small_section(runs, out, summary)
    if runs.errors:
        out += ["", "Benchmarks that failed:", ""] + [f"- {n}: {m}" for n, m in sorted(runs.errors.items())]
    if summary:
        out += ["", "### Targets", ""] + [f"- {line}" for line in summary]
    return "\n".join(out) + "\n", summary


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("json")
    parser.add_argument("--out", help="Markdown file to append to (default: standard output)")
    parser.add_argument("--load-after")
    parser.add_argument("--commit")
    args = parser.parse_args()
    with open(args.json) as f:
        text, summary = markdown(json.load(f), args.load_after, args.commit)
    if args.out:
        with open(args.out, "a") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    for line in summary:
        print(line)


if __name__ == "__main__":
    main()
