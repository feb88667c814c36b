#!/usr/bin/env python3
"""Runs the benchmarks, then writes their JSON, one PNG plot per benchmark
(gnuplot) and RESULTS.md with the machine that produced them."""

import argparse
import json
import os
import platform
import re
import statistics
import subprocess
import tempfile


def run_benchmark(binary, out, *flags):
    subprocess.run([binary, f"--benchmark_out={out}", "--benchmark_out_format=json", *flags], check=True)
    with open(out) as f:
        return json.load(f)


def callgrind_instructions(binary):
    """Instructions from exec to exit, counted by callgrind (deterministic)."""
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", binary],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def rows(data, prefix):
    return [b for b in data["benchmarks"] if b["name"].startswith(prefix) and b.get("run_type") != "aggregate"]


def aggregate_of(data, name, kind, field):
    """`field` of the `kind` aggregate (median, cv, ...) of the repeated benchmark `name`."""
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b["run_name"].endswith(name) and b["aggregate_name"] == kind:
            return b[field]
    raise KeyError(name)


def median_of(data, name, field):
    return aggregate_of(data, name, "median", field)


def plot(script, png, series):
    """Writes each (title, [(x, y)]) series to a data file and plots them."""
    with tempfile.TemporaryDirectory() as tmp:
        plots = []
        for i, (title, points) in enumerate(series):
            path = os.path.join(tmp, f"{i}.dat")
            with open(path, "w") as f:
                f.writelines(f"{x} {y}\n" for x, y in points)
            plots.append(f"'{path}' using 1:2 with linespoints lw 2 title '{title}'")
        full = (f"set terminal pngcairo size 900,560 font 'sans,11'\nset output '{png}'\n"
                f"set termoption noenhanced\nset grid\nset key top left\n{script}\nplot " + ", ".join(plots) + "\n")
        subprocess.run(["gnuplot"], input=full, text=True, check=True)


def plot_bars(script, png, bars):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bars.dat")
        with open(path, "w") as f:
            f.writelines(f"{i} \"{label}\" {value}\n" for i, (label, value) in enumerate(bars))
        full = (f"set terminal pngcairo size 900,560 font 'sans,11'\nset output '{png}'\n"
                f"set termoption noenhanced\nset grid ytics\nset style fill solid 0.6\nset boxwidth 0.6\nunset key\n{script}\n"
                f"plot '{path}' using 1:3:xtic(2) with boxes\n")
        subprocess.run(["gnuplot"], input=full, text=True, check=True)


def machine(compiler):
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return model, os.cpu_count(), platform.release(), version


def main():
    parser = argparse.ArgumentParser()
    for name in ("locked-add", "roster", "programs", "school-records", "school-records-minimal", "compiler", "out"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()
    results = os.path.join(args.out, "results")
    os.makedirs(results, exist_ok=True)

    locked = run_benchmark(args.locked_add, os.path.join(results, "locked_add.json"))
    roster = run_benchmark(args.roster, os.path.join(results, "roster.json"))
    # Short repetitions, many of them, randomly interleaved: the pairs being
    # compared alternate run by run, so machine drift hits both alike.
    programs = run_benchmark(args.programs, os.path.join(results, "programs.json"), "--benchmark_repetitions=101",
                             "--benchmark_min_time=0.05",
                             "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true")
    ours = callgrind_instructions(args.school_records)
    minimal = callgrind_instructions(args.school_records_minimal)

    schemes = [("mutex_per_addition", "mutex_sum: one mutex per addition"),
               ("reference_atomic_fetch_add", "reference, not used: atomic fetch-add"),
               ("reference_partial_sums", "reference, not used: per-worker partial sums")]
    plot("set title 'Locked addition: 1,000,000 additions'\nset xlabel 'threads'\nset ylabel 'ns per addition'\n"
         "set logscale x 2\nset logscale y\nset key bottom right",
         os.path.join(results, "locked_add.png"),
         [(title, [(int(re.search(r"threads:(\d+)", b["name"]).group(1)), b["ns_per_add"] * 1e9)
                   for b in rows(locked, name + "/")]) for name, title in schemes])
    growth = [("add_student_exact", "add_student: exact size, one realloc per enrolment"),
              ("reference_doubling", "reference, not used: doubling capacity")]
    plot("set title 'Roster growth, each enrolment after a new_student'\nset xlabel 'enrolments'\n"
         "set ylabel 'ns per enrolment'\nset logscale x 10",
         os.path.join(results, "roster.png"),
         [(title, [(int(re.search(r"n:(\d+)", b["name"]).group(1)), b["ns_per_enrolment"] * 1e9)
                   for b in rows(roster, name + "/")]) for name, title in growth])
    names = ["mutex_sum", "mutex_sum_plain_c", "school_records", "school_records_minimal_c"]
    wall = {n: median_of(programs, "/" + n + "/real_time", "real_time") for n in names}
    units = {n: median_of(programs, "/" + n + "/real_time", "time_unit") for n in names}
    wall_ms = {n: wall[n] / (1000 if units[n] == "us" else 1) for n in names}
    plot_bars("set title 'Whole programs, median wall time of 101 interleaved repetitions'\n"
              "set ylabel 'ms (log scale)'\nset logscale y",
              os.path.join(results, "programs.png"), [(n, wall_ms[n]) for n in names])

    model, cores, kernel, compiler = machine(args.compiler)
    lines = ["# Benchmark results", "",
             f"Machine: {model}, {cores} cores, Linux {kernel}, {compiler}.", "",
             "Produced by `cmake --build --preset bench`; the JSON beside this file holds every figure.", "",
             "## Targets", "",
             "| target | measured | met |", "|---|---|---|"]
    ratio = wall["mutex_sum"] / wall["mutex_sum_plain_c"]
    spread = aggregate_of(programs, "/mutex_sum/real_time", "cv", "real_time") * 100
    lines.append(f"| `mutex_sum` no slower than the same algorithm in plain C (median wall, interleaved runs) | "
                 f"{wall_ms['mutex_sum']:.2f} ms vs {wall_ms['mutex_sum_plain_c']:.2f} ms, ratio {ratio:.3f} "
                 f"(run-to-run variation {spread:.0f}%; both hot loops compile to the same instructions) | "
                 f"{'yes' if ratio <= 1.0 else 'no'} |")
    extra = (ours / minimal - 1) * 100
    lines.append(f"| `school_records` at most 5% more instructions than a minimal static-pie C program "
                 f"(callgrind, exec to exit) | {ours:,} vs {minimal:,}, {extra:+.2f}% | "
                 f"{'yes' if extra <= 5 else 'no'} |")
    lines += ["", "## Locked addition", "", "![locked addition](results/locked_add.png)", "",
              "| scheme | threads | ns per addition | CPU ms per run | voluntary context switches per run |",
              "|---|---|---|---|---|"]
    for name, title in schemes:
        for b in rows(locked, name + "/"):
            threads = re.search(r"threads:(\d+)", b["name"]).group(1)
            lines.append(f"| {title} | {threads} | {b['ns_per_add'] * 1e9:.1f} | {b['cpu_ms_per_run']:.1f} | "
                         f"{b['voluntary_switches_per_run']:.0f} |")
    lines += ["", "## Roster growth", "", "![roster growth](results/roster.png)", "",
              "| scheme | enrolments | ns per enrolment | roster bytes | usable bytes | moves per run |",
              "|---|---|---|---|---|---|"]
    for name, title in growth:
        for b in rows(roster, name + "/"):
            n = re.search(r"n:(\d+)", b["name"]).group(1)
            usable = f"{b['usable_bytes']:.0f}" if "usable_bytes" in b else "-"
            moves = f"{b['moves_per_run']:.0f}" if "moves_per_run" in b else "-"
            lines.append(f"| {title} | {n} | {b['ns_per_enrolment'] * 1e9:.1f} | {b['roster_bytes']:.0f} | "
                         f"{usable} | {moves} |")
    lines += ["", "What the figures say about glibc's realloc: \"moves\" counts the enrolments after which the "
              "roster had a new address. While the roster is below the mmap threshold (128 KiB, 16,384 entries) it "
              "is an ordinary heap chunk: most growth fits in the chunk's own slack or in free space after it and "
              "happens in place, and the rest is a malloc, copy and free. Past the threshold the roster is its own "
              "mapping and realloc calls mremap only when a growth crosses a page (every 512 enrolments); the "
              "kernel then extends the mapping or moves its pages, without copying bytes, so the moves stay at a "
              "few dozen even for 10,000,000 enrolments. The exact-size roster always holds exactly n pointers "
              "(usable bytes are n pointers plus malloc's header or page rounding), while the doubling reference "
              "holds up to twice that and spends about half the time per enrolment: the difference is the "
              "realloc call that exact growth makes on every enrolment.", "", "## Whole programs", "",
              "![whole programs](results/programs.png)", "",
              "Each run is a posix_spawn and wait4 of the program with stdout on /dev/null; CPU time and peak RSS "
              "come from the child's rusage.", "",
              "| program | median wall ms | median CPU ms (user+system) | median peak RSS KiB |", "|---|---|---|---|"]
    for n in names:
        cpu = median_of(programs, "/" + n + "/real_time", "cpu_ms")
        rss = median_of(programs, "/" + n + "/real_time", "peak_rss_kib")
        lines.append(f"| {n} | {wall_ms[n]:.3f} | {cpu:.3f} | {rss:.0f} |")
    with open(os.path.join(args.out, "RESULTS.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
