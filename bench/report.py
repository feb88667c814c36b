#!/usr/bin/env python3
"""Turns the JSON under DIR/results into one PNG plot per benchmark (gnuplot)
and DIR/RESULTS.md.   usage: report.py DIR"""

import json
import os
import re
import subprocess
import sys
import tempfile

SCHEMES = [("mutex_per_addition", "mutex_sum: one mutex per addition"),
           ("reference_atomic_fetch_add", "reference, not used: atomic fetch-add"),
           ("reference_partial_sums", "reference, not used: per-worker partial sums")]
GROWTH = [("add_student_exact", "add_student: exact size, one realloc per enrolment"),
          ("reference_doubling", "reference, not used: doubling capacity")]
PROGRAMS = ["mutex_sum", "mutex_sum_plain_c", "school_records", "school_records_minimal_c"]

REALLOC_NOTES = (
    "What the figures say about glibc's realloc: \"moves\" counts the enrolments after which the roster had a new "
    "address, and \"roster mmap'ed\" tells whether the final roster was a mapping of its own rather than a heap "
    "chunk. A heap-chunk roster grows in place whenever the new size still fits the chunk or the space after it is "
    "free; otherwise realloc allocates, copies and frees. Each enrolment's new_student lands right after the "
    "roster, so in-place growth soon runs out; but after a copy the hole left by the old roster takes the next "
    "students, and the moved roster, at the top of the heap, grows in place until that hole is used up. So the "
    "roster moves a few dozen times, not once per enrolment. When a copy is needed at a size above malloc's mmap "
    "threshold (128 KiB at first; glibc raises it up to 32 MiB as mapped blocks are freed, which this benchmark "
    "does between runs), the new roster is a mapping of its own, and from then on realloc calls mremap only when "
    "growth crosses a page (every 512 enrolments): the kernel extends the mapping or moves its pages without "
    "copying bytes. The exact-size roster always holds exactly n pointers (usable bytes add malloc's header or "
    "page rounding); the doubling reference holds up to twice that and is faster per enrolment by the factor the "
    "table shows, the difference being the realloc call that exact growth makes on every enrolment.")


def load(results, name):
    with open(os.path.join(results, name + ".json")) as f:
        return json.load(f)


def rows(data, prefix):
    return [b for b in data["benchmarks"] if b["name"].startswith(prefix) and b.get("run_type") != "aggregate"]


def argument(row, name):
    return int(re.search(name + r":(\d+)", row["name"]).group(1))


def aggregate_of(data, program, kind, field):
    """`field` of the `kind` aggregate (median, cv, ...) of the repeated run of `program`."""
    for b in data["benchmarks"]:
        if (b.get("run_type") == "aggregate" and b["run_name"].endswith(f"/{program}/real_time")
                and b["aggregate_name"] == kind):
            return b[field]
    raise KeyError(program)


def gnuplot(png, script):
    header = (f"set terminal pngcairo size 900,560 font 'sans,11'\nset output '{png}'\n"
              "set termoption noenhanced\nset grid\n")
    subprocess.run(["gnuplot"], input=header + script, text=True, check=True)


def plot_lines(png, settings, series):
    """Plots each (title, [(x, y)]) series as a line."""
    with tempfile.TemporaryDirectory() as tmp:
        plots = []
        for i, (title, points) in enumerate(series):
            path = os.path.join(tmp, f"{i}.dat")
            with open(path, "w") as f:
                f.writelines(f"{x} {y}\n" for x, y in points)
            plots.append(f"'{path}' using 1:2 with linespoints lw 2 title '{title}'")
        gnuplot(png, settings + "\nplot " + ", ".join(plots) + "\n")


def plot_bars(png, settings, bars):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bars.dat")
        with open(path, "w") as f:
            f.writelines(f"{i} \"{label}\" {value}\n" for i, (label, value) in enumerate(bars))
        gnuplot(png, "set style fill solid 0.6\nset boxwidth 0.6\nunset key\n" + settings +
                f"\nplot '{path}' using 1:3:xtic(2) with boxes\n")


def main():
    out = sys.argv[1]
    results = os.path.join(out, "results")
    locked, roster, programs = load(results, "locked_add"), load(results, "roster"), load(results, "programs")
    instructions, host = load(results, "instructions"), load(results, "machine")

    plot_lines(os.path.join(results, "locked_add.png"),
               "set title 'Locked addition: 1,000,000 additions'\nset xlabel 'threads'\nset ylabel 'ns per addition'\n"
               "set logscale x 2\nset logscale y\nset key bottom right",
               [(title, [(argument(b, "threads"), b["ns_per_add"] * 1e9) for b in rows(locked, name + "/")])
                for name, title in SCHEMES])
    plot_lines(os.path.join(results, "roster.png"),
               "set title 'Roster growth, each enrolment after a new_student'\nset xlabel 'enrolments'\n"
               "set ylabel 'ns per enrolment'\nset logscale x 10\nset key top left",
               [(title, [(argument(b, "n"), b["ns_per_enrolment"] * 1e9) for b in rows(roster, name + "/")])
                for name, title in GROWTH])
    wall_ms = {}
    for name in PROGRAMS:
        scale = 1000 if aggregate_of(programs, name, "median", "time_unit") == "us" else 1
        wall_ms[name] = aggregate_of(programs, name, "median", "real_time") / scale
    plot_bars(os.path.join(results, "programs.png"),
              "set title 'Whole programs, median wall time of 101 interleaved repetitions'\n"
              "set ylabel 'ms (log scale)'\nset logscale y", [(n, wall_ms[n]) for n in PROGRAMS])

    ratio = wall_ms["mutex_sum"] / wall_ms["mutex_sum_plain_c"]
    spread = aggregate_of(programs, "mutex_sum", "cv", "real_time") * 100
    ours, minimal = instructions["school_records"], instructions["school_records_minimal_c"]
    extra = (ours / minimal - 1) * 100
    lines = ["# Benchmark results", "",
             f"Machine: {host['cpu']}, {host['cores']} cores, Linux {host['kernel']}, {host['compiler']}.", "",
             "Produced by `cmake --build --preset bench`; the JSON in results/ holds every figure.", "",
             "## Targets", "", "| target | measured | met |", "|---|---|---|",
             f"| `mutex_sum` no slower than the same algorithm in plain C (median wall, interleaved runs) | "
             f"{wall_ms['mutex_sum']:.2f} ms vs {wall_ms['mutex_sum_plain_c']:.2f} ms, ratio {ratio:.3f} "
             f"(run-to-run variation {spread:.0f}%; both hot loops compile to the same instructions) | "
             f"{'yes' if ratio <= 1.0 else 'no'} |",
             f"| `school_records` at most 5% more instructions than a minimal static-pie C program "
             f"(callgrind, exec to exit) | {ours:,} vs {minimal:,}, {extra:+.2f}% | {'yes' if extra <= 5 else 'no'} |",
             "", "## Locked addition", "", "![locked addition](results/locked_add.png)", "",
             "| scheme | threads | ns per addition | CPU ms per run | voluntary context switches per run |",
             "|---|---|---|---|---|"]
    for name, title in SCHEMES:
        lines += [f"| {title} | {argument(b, 'threads')} | {b['ns_per_add'] * 1e9:.1f} | {b['cpu_ms_per_run']:.1f} | "
                  f"{b['voluntary_switches_per_run']:.0f} |" for b in rows(locked, name + "/")]
    lines += ["", "## Roster growth", "", "![roster growth](results/roster.png)", "",
              "| scheme | enrolments | ns per enrolment | roster bytes | usable bytes | moves per run | roster mmap'ed |",
              "|---|---|---|---|---|---|---|"]
    for name, title in GROWTH:
        for b in rows(roster, name + "/"):
            usable = f"{b['usable_bytes']:.0f}" if "usable_bytes" in b else "-"
            moves = f"{b['moves_per_run']:.0f}" if "moves_per_run" in b else "-"
            mapped = ("yes" if b["roster_mmapped"] else "no") if "roster_mmapped" in b else "-"
            lines.append(f"| {title} | {argument(b, 'n')} | {b['ns_per_enrolment'] * 1e9:.1f} | "
                         f"{b['roster_bytes']:.0f} | {usable} | {moves} | {mapped} |")
    lines += ["", REALLOC_NOTES, "", "## Whole programs", "", "![whole programs](results/programs.png)", "",
              "Each run is a posix_spawn and wait4 of the program with stdout on /dev/null; CPU time and peak RSS "
              "come from the child's rusage.", "",
              "| program | median wall ms | median CPU ms (user+system) | median peak RSS KiB |", "|---|---|---|---|"]
    for name in PROGRAMS:
        lines.append(f"| {name} | {wall_ms[name]:.3f} | {aggregate_of(programs, name, 'median', 'cpu_ms'):.3f} | "
                     f"{aggregate_of(programs, name, 'median', 'peak_rss_kib'):.0f} |")
    with open(os.path.join(out, "RESULTS.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
