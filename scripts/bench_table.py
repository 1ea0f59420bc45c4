#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Turns the benchmark's JSON output into a Markdown table of ratios and prints the summary per target."""
import argparse
import json
import os
import statistics
import sys

TYPES = ["uint8", "int16", "uint16", "real32"]
OPS = ["dilate", "erode"]
CONTENDERS = ["ours", "opencv", "memcpy", "platform"]


def read_times(report, time_field):
    """Returns {(type, op, mask): {contender: seconds}} and {(type, op, mask): error message}.

    With repetitions the median is used; a single run is taken as it is."""
    samples, medians, errors = {}, {}, {}
    for run in report["benchmarks"]:
        name = run.get("run_name", run["name"])
        parts = name.split("/")
        if len(parts) != 4 or parts[3] not in CONTENDERS:
            continue
        case, contender = tuple(parts[:3]), parts[3]
        if run.get("error_occurred"):
            errors[case] = run.get("error_message", "error")
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run.get("time_unit", "ns")]
        seconds = run[time_field] * scale
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians.setdefault(case, {})[contender] = seconds
        else:
            samples.setdefault(case, {}).setdefault(contender, []).append(seconds)
    times = {}
    for case in set(samples) | set(medians):
        per_contender = {c: statistics.median(v) for c, v in samples.get(case, {}).items()}
        per_contender.update(medians.get(case, {}))
        times[case] = per_contender
    return times, errors


def read_sweep(report, time_field):
    """Returns {type: {radius: {contender: seconds}}} from the sweep/type/dilate/diskR/contender runs
    (medians with repetitions)."""
    samples = {}
    for run in report["benchmarks"]:
        parts = run.get("run_name", run["name"]).split("/")
        if len(parts) != 5 or parts[0] != "sweep" or not parts[3].startswith("disk") or run.get("error_occurred"):
            continue
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[run.get("time_unit", "ns")]
        per_radius = samples.setdefault(parts[1], {}).setdefault(int(parts[3][4:]), {})
        if run.get("run_type") == "aggregate":
            per_radius[parts[4]] = [run[time_field] * scale]
        else:
            per_radius.setdefault(parts[4], []).append(run[time_field] * scale)
    return {t: {r: {c: statistics.median(v) for c, v in by_contender.items()} for r, by_contender in radii.items()}
            for t, radii in samples.items()}


def plot_sweep(sweep, pixels, path):
    """ns per pixel against the disk's radius, ours and OpenCV's, per type, as a PNG."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(8, 4.5), dpi=100)
    for type_name, radii in sorted(sweep.items()):
        rs = sorted(radii)
        for contender, label, style in (("ours", "ours", "-"), ("opencv", "OpenCV (1 thread)", "--")):
            points = [(r, radii[r][contender] / pixels * 1e9) for r in rs if contender in radii[r]]
            if points:
                ax.plot([p[0] for p in points], [p[1] for p in points], style, marker=".", label=f"{type_name} {label}")
    ax.set_xlabel("disk radius (mask of 2r + 1 cells a side)")
    ax.set_ylabel("ns per pixel")
    ax.set_yscale("log")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    ax.set_title("Dilation by a disk, 2048 x 2048, one thread")
    fig.tight_layout()
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    fig.savefig(path)
    plt.close(fig)


def sweep_markdown(sweep, pixels, plot_link):
    out = ["", "## Cost against the disk's radius", "",
           "Dilation by the disk of every radius from 1 to 63 (x² + y² ≤ r²), ns per pixel, in the same run.", ""]
    if plot_link:
        out += [f"![ns per pixel against the disk radius]({plot_link})", ""]
    for type_name, radii in sorted(sweep.items()):
        shown = [r for r in (1, 2, 3, 5, 7, 10, 15, 20, 25, 31, 40, 50, 63) if r in radii]
        out += [f"{type_name}:", "", "| radius | " + " | ".join(str(r) for r in shown) + " |",
                "|---|" + "---:|" * len(shown)]
        for contender, label in (("ours", "ours, ns/pixel"), ("opencv", "OpenCV, ns/pixel")):
            out.append(f"| {label} | " + " | ".join(fmt(radii[r][contender] / pixels * 1e9)
                                                  if contender in radii[r] else "–" for r in shown) + " |")
        out.append("| OpenCV / ours | " + " | ".join(fmt(ratio(radii[r].get("opencv"), radii[r].get("ours")))
                                                   for r in shown) + " |")
        out.append("")
    return out


def mask_order(name):
    """Masks in the order of the benchmark's list: squares, disks, lines, checkerboards, random
    (by size, then density: random63_5 before random63_50)."""
    families = ["square", "disk", "hline", "vline", "dline", "checker", "random"]
    for rank, family in enumerate(families):
        if name.startswith(family):
            numbers = [int(part) if part.isdigit() else 0 for part in name[len(family):].split("_")]
            return (rank, numbers)
    return (len(families), [0], name)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            models = [line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name")]
        return models[0] if models else "unknown", len(models)
    except OSError:
        return "unknown", os.cpu_count() or 0


def ratio(numerator, denominator):
    if numerator is None or denominator is None or denominator <= 0:
        return None
    return numerator / denominator


def fmt(value):
    if value is None:
        return "–"
    return f"{value:.2f}" if value < 10 else f"{value:.1f}"


class Cases:
    def __init__(self, times, errors):
        self.times, self.errors = times, errors

    def time(self, case, contender):
        return self.times.get(case, {}).get(contender)

    def vs_opencv(self, case):
        return ratio(self.time(case, "opencv"), self.time(case, "ours"))

    def platform_vs_opencv(self, case):
        return ratio(self.time(case, "opencv"), self.time(case, "platform"))

    def vs_memcpy(self, case):
        return ratio(self.time(case, "ours"), self.time(case, "memcpy"))

    def cell(self, case, value):
        return "MISMATCH" if case in self.errors else fmt(value)


def machine_lines(context, commit, time_field, load_after, repetitions):
    model, logical = cpu_model()
    runs = "one run each" if repetitions <= 1 else f"median of {repetitions} runs each"
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB" for c in context.get("caches", [])
        if c.get("type") in ("Data", "Unified"))
    load = context.get("load_avg")
    lines = [
        f"- CPU: {model}, {logical} logical CPUs ({context.get('num_cpus', '?')} seen by the benchmark)"
        + (f"; caches: {caches}" if caches else ""),
        f"- Compiler: {context.get('compiler', 'unknown')}; build type Release",
        f"- OpenCV {context.get('opencv', '?')} with {context.get('opencv_threads', '?')} thread; "
        f"engine target: {context.get('zripp_target', '?')}",
        f"- Image {context.get('image', '?')}; {time_field.replace('_', ' ')}, {runs};"
        f" run {context.get('date', '?')}" + (f"; load average at start {', '.join(f'{x:.2f}' for x in load)}"
                                              if load else ""),
    ]
    if load_after:
        lines.append(f"- Load average at the end: {load_after} (the other contenders of a case run right next to"
                     " ours, so a busy machine shifts the ratios less than the times)")
    if commit:
        lines.append(f"- Source: commit {commit}")
    return lines


def markdown(cases, masks_by_type, context, commit, time_field, load_after, repetitions):
    out = ["# Benchmark: libzrmorphop_ipp against OpenCV", ""]
    out.append("Ratios from one run. **OpenCV / ours** above 1 means we are faster; **ours / memcpy** is our time"
               " over a memcpy of the same image, the floor.")
    out.append("")
    out += machine_lines(context, commit, time_field, load_after, repetitions)
    for type_name in TYPES:
        masks = masks_by_type.get(type_name)
        if not masks:
            continue
        out += ["", f"## {type_name}", "",
                "| mask | dilate: OpenCV / ours | dilate: ours / memcpy | erode: OpenCV / ours | erode: ours / memcpy |",
                "|---|---:|---:|---:|---:|"]
        for mask in masks:
            cells = []
            for op in OPS:
                case = (type_name, op, mask)
                cells += [cases.cell(case, cases.vs_opencv(case)), cases.cell(case, cases.vs_memcpy(case))]
            out.append(f"| {mask} | " + " | ".join(cells) + " |")
    platform_masks = [m for m in masks_by_type.get("real32", []) if cases.time(("real32", "dilate", m), "platform")
                      or cases.time(("real32", "erode", m), "platform")]
    if platform_masks:
        out += ["", "## real32: the platform operation alone", "",
                "The real32 entry points have the engine store results equal to ±3.4028235e38 as ±infinity, in the"
                " platform library's operation; OpenCV has no such rule. This is OpenCV's time over the platform"
                " operation alone (without the rule), measured in the same run.", "",
                "| mask | dilate: OpenCV / operation | erode: OpenCV / operation |", "|---|---:|---:|"]
        for mask in platform_masks:
            cells = [cases.cell(("real32", op, mask), cases.platform_vs_opencv(("real32", op, mask))) for op in OPS]
            out.append(f"| {mask} | " + " | ".join(cells) + " |")
    if cases.errors:
        out += ["", "## Cases whose result differs from OpenCV (no figure taken)", ""]
        out += [f"- {'/'.join(case)}: {message}" for case, message in sorted(cases.errors.items())]
    return "\n".join(out) + "\n"


def verdict(ok):
    return "met" if ok else "MISSED"


def summary(cases):
    """One line per speed target of the engine, from the same run."""
    lines = []
    ratios = {case: cases.vs_opencv(case) for case in cases.times}
    ratios = {case: r for case, r in ratios.items() if r is not None and case not in cases.errors}
    if ratios:
        worst = min(ratios, key=ratios.get)
        below = sum(1 for r in ratios.values() if r < 1.0)
        lines.append(f"OpenCV/ours >= 1.0 on every case: min {ratios[worst]:.2f} at {'/'.join(worst)}, "
                     f"{below} of {len(ratios)} cases below 1 -> {verdict(below == 0 and not cases.errors)}")
    if cases.errors:
        lines.append(f"MISMATCH with OpenCV in {len(cases.errors)} cases (see the table)")

    for mask, target in (("disk15", 10.0), ("disk31", 25.0), ("square63", 4.0)):
        parts, uint8_ok = [], None
        for type_name in TYPES:
            values = [cases.vs_opencv((type_name, op, mask)) for op in OPS]
            if all(v is None for v in values):
                continue
            parts.append(f"{type_name} " + "/".join(fmt(v) for v in values))
            if type_name == "uint8":
                uint8_ok = all(v is not None and v >= target for v in values)
        if parts:
            status = verdict(uint8_ok) if uint8_ok is not None else "no uint8 figure"
            lines.append(f"{mask} OpenCV/ours >= {target:g} (dilate/erode): " + ", ".join(parts) + f" -> uint8 {status}")

    parts, all_ok = [], True
    for type_name in TYPES:
        values = [ratio(cases.time((type_name, op, "square63"), "ours"), cases.time((type_name, op, "square3"), "ours"))
                  for op in OPS]
        if all(v is None for v in values):
            continue
        parts.append(f"{type_name} " + "/".join(fmt(v) for v in values))
        all_ok &= all(v is not None and v <= 2.0 for v in values)
    if parts:
        lines.append("square63 / square3 cost <= 2 (dilate/erode): " + ", ".join(parts) + f" -> {verdict(all_ok)}")

    values = [cases.vs_memcpy(("uint8", op, "square3")) for op in OPS]
    if any(v is not None for v in values):
        ok = all(v is not None and v <= 2.5 for v in values)
        lines.append("uint8 square3 / memcpy <= 2.5 (dilate/erode): " + "/".join(fmt(v) for v in values)
                     + f" -> {verdict(ok)}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("json", help="Google Benchmark JSON output (--benchmark_out)")
    parser.add_argument("--out", default="bench/results.md", help="Markdown file to write")
    parser.add_argument("--time", choices=["cpu", "real"], default="cpu", help="which time to compare")
    parser.add_argument("--commit", default="", help="source revision measured, shown in the table")
    parser.add_argument("--load-after", default="", help="load average when the run ended, shown in the table")
    parser.add_argument("--plot", default="", help="PNG of the disk sweep to write (none when empty)")
    args = parser.parse_args()

    with open(args.json) as f:
        report = json.load(f)
    time_field = f"{args.time}_time"
    times, errors = read_times(report, time_field)
    cases = Cases(times, errors)
    masks_by_type = {}
    for type_name, _, mask in set(times) | set(errors):
        masks_by_type.setdefault(type_name, set()).add(mask)
    masks_by_type = {t: sorted(m, key=mask_order) for t, m in masks_by_type.items()}

    text = markdown(cases, masks_by_type, report.get("context", {}), args.commit, time_field,
                    args.load_after, max((run.get("repetitions", 1) for run in report["benchmarks"]), default=1))
    sweep = read_sweep(report, time_field)
    if sweep:
        side = report.get("context", {}).get("image", "2048x2048").split("x")
        pixels = int(side[0]) * int(side[1])
        link = ""
        if args.plot:
            plot_sweep(sweep, pixels, args.plot)
            link = os.path.relpath(args.plot, os.path.dirname(os.path.abspath(args.out)) or ".")
            print(f"plot written to {args.plot}")
        text = text.rstrip("\n") + "\n" + "\n".join(sweep_markdown(sweep, pixels, link)) + "\n"
    with open(args.out, "w") as f:
        f.write(text)
    for line in summary(cases):
        print(line)
    print(f"table written to {args.out}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
