#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""The report of bench/volume_bench.py: its section of bench/results.md (the one-thread table, the
threads and the peak memory) and the plot of ns per voxel against the ball's radius."""
import os
import platform
import statistics

import numpy as np
import scipy

NAMES = {"nd": "ours", "scipy": "scipy", "itk": "ITK", "slices": "2-D slice loop"}
BALL_RADII = [1, 2, 3, 5, 7, 10, 15]


def figure(times):
    m = statistics.median(times)
    return m, ((max(times) - min(times)) / m if len(times) > 1 and m else 0.0)


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as info:
            model = next((l.split(":", 1)[1].strip() for l in info if l.startswith("model name")), "")
    except OSError:
        pass
    return f"{model or platform.processor()}, {os.cpu_count()} logical CPUs"


def one_thread_table(report):
    plan, samples, algorithms = report["sides"], report["samples"], report["algorithms"]
    contenders = report["contenders"]
    peers = [c for c in contenders if c != "nd"]
    head = ["footprint", "type", "ours ns/voxel"] + [f"{NAMES[c]} ns/voxel" for c in peers] + [f"{NAMES[c]} / ours" for c in peers]
    lines = ["| " + " | ".join(head) + " |", "|---|---|" + "---:|" * (len(head) - 2)]
    for fname in report["footprints"]:
        for tname in report["types"]:
            key = lambda c: f"{c}/{tname}/{fname}"
            if key("nd") not in samples:
                continue
            ours, spread = figure(samples[key("nd")])
            voxels = lambda c: plan[key(c)] ** 3
            cells = [f"{ours / voxels('nd') * 1e9:.3g} ±{spread:.0%}"]
            ratios = []
            for c in peers:
                if key(c) in report.get("skipped", {}):
                    cells.append(f"left out (~{report['skipped'][key(c)]:.0f} s a call at {min(report['peer_sides'])}³)")
                    ratios.append("")
                    continue
                if key(c) not in samples:
                    cells.append("")
                    ratios.append("")
                    continue
                t, s = figure(samples[key(c)])
                extra = [f"{plan[key(c)]}³"] if plan[key(c)] != plan[key("nd")] else []
                if c == "itk":
                    extra.append(algorithms.get(f"{tname}/{fname}", "?"))
                if key(c) in report.get("once", []):
                    extra.append("once")
                cells.append(f"{t / voxels(c) * 1e9:.3g}" + (f" ({', '.join(extra)})" if extra else ""))
                ratios.append(f"{(t / voxels(c)) / (ours / voxels('nd')):.3g}")
            lines.append(f"| {fname} | {tname} | " + " | ".join(cells + ratios) + " |")
    return lines


def threads_table(report):
    t = report.get("threads")
    if not t:
        return []
    side, samples = t["side"], t["samples"]
    ms = lambda k: figure(samples[k])
    lines = [f"Threads, {side}³ uint8, wall-clock ms (median ±range over median):", "",
             "| case | 1 thread | 8 threads | 8 / 1 speed-up |", "|---|---:|---:|---:|"]
    for name in ("ball5", "cube15", "memcpy"):
        k1, k8 = f"{name}/t1", f"{name}/t8"
        if k1 in samples and k8 in samples:
            (a, sa), (b, sb) = ms(k1), ms(k8)
            lines.append(f"| {'ours ' + name if name != 'memcpy' else 'memcpy in slabs'} | {a * 1e3:.3g} ±{sa:.0%} | "
                         f"{b * 1e3:.3g} ±{sb:.0%} | {a / b:.2f}x |")
    if "cube15/t8" in samples and "memcpy/t8" in samples:
        lines += ["", f"Cube 15 on 8 threads / the copy on 8 threads: {ms('cube15/t8')[0] / ms('memcpy/t8')[0]:.2f} "
                      f"(on 1 thread: {ms('cube15/t1')[0] / ms('memcpy/t1')[0]:.2f})."]
    peaks = t.get("peak", {})
    if peaks:
        volume_mib = side ** 3 / 2 ** 20
        lines += ["", f"Peak resident memory of a first call above the process's own before it ({side}³ uint8, "
                      f"{volume_mib:.0f} MiB a volume, source and destination already resident; a new process each):", "",
                  "| case | threads | MiB | of the volume |", "|---|---:|---:|---:|"]
        for k, b in sorted(peaks.items()):
            name, threads = k.split("/")
            lines.append(f"| ours {name} | {threads[1:]} | {b / 2 ** 20:.1f} | {b / 2 ** 20 / volume_mib:.1%} |")
    return lines


def section(report, commit):
    r = report
    versions = f"scipy {scipy.__version__}, numpy {np.__version__}" + (f", ITK {r['itk_version']}" if r.get("itk_version") else "")
    out = ["", "## Volumes: the C API's arrays against scipy.ndimage and ITK", "",
           f"`bench/volume_bench.py` over `zrmorph_volume_timer` (bench/volume_timer.cpp): {machine()}; {versions}; run "
           f"{r['date']}, load average {r['load_before']} before and {r['load_after']} after"
           + (f"; commit {commit}" if commit else "") + ".", "",
           f"Dilation, one thread, pinned to CPU {r['cpu']}; ours (`zrm_morph_array`, border ignored, planning in every "
           f"call) on {r['side']}³ voxels, a peer on the size in brackets where {r['side']}³ would take over "
           f"{r['peer_budget']:g} s a call; scipy `grey_dilation(footprint=..., mode='constant', cval=lowest)`, ITK "
           "`GrayscaleDilateImageFilter` with the algorithm it picked (ANCHOR for boxes, which it decomposes; HISTO or "
           "BASIC otherwise) and one work unit; the 2-D slice loop is ours before the arrays, over `zrm_morph` (every "
           "z-plane dilated by every 2-D section of the footprint, the maximum over the sections). Median of "
           f"{r['rounds']} interleaved rounds, ns per voxel, ±the range of the rounds over the median for ours; 'once': "
           f"a call over {r['once_over']:g} s timed in one round. Ratios above 1: ours is faster. Before timing, every "
           f"result was compared with scipy's on {r['check_side']}³ volumes"
           + (": all equal." if not r["differing"] else ": DIFFERENT for " + ", ".join(r["differing"]) + "."), ""]
    out += ["![ns per voxel against the ball's radius, ours and the peers](../docs/volume_speed.png)", ""]
    out += one_thread_table(report)
    threads = threads_table(report)
    if threads:
        out += [""] + threads
    return out


def plot(report, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    samples, plan = report["samples"], report["sides"]
    fig, axes = plt.subplots(1, len(report["types"]), figsize=(4.2 * len(report["types"]), 3.8), sharey=True)
    axes = np.atleast_1d(axes)
    for ax, tname in zip(axes, report["types"]):
        for c in report["contenders"]:
            points = [(r, figure(samples[f"{c}/{tname}/ball{r}"])[0] / plan[f"{c}/{tname}/ball{r}"] ** 3 * 1e9)
                      for r in BALL_RADII if f"{c}/{tname}/ball{r}" in samples]
            if points:
                ax.plot(*zip(*points), marker="o", label=NAMES[c])
        ax.set_yscale("log")
        ax.set_title(tname)
        ax.set_xlabel("ball radius")
        ax.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("ns per voxel, one thread")
    axes[0].legend()
    fig.tight_layout()
    fig.savefig(path, dpi=110)
