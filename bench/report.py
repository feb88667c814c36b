#!/usr/bin/env python3
"""Turns the JSON that run.py saved into RESULTS.md and, with gnuplot, one
plot per benchmark. The prose comes from a hand-written notes file: each of
its "## " sections is placed under the report section of the same title.

usage: report.py RESULTS_DIR OUT_DIR [--notes NOTES.md] [--no-plots]
writes OUT_DIR/RESULTS.md and OUT_DIR/results/*.png"""

import argparse
import json
import math
import os
import random
import re
import statistics
import subprocess
import tempfile

SECONDS_PER_UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
SCHEMES = [("mutex_per_addition", "mutex_sum's scheme: one mutex per addition"),
           ("reference_atomic_fetch_add", "reference, not used: atomic fetch-add"),
           ("reference_partial_sums", "reference, not used: per-worker partial sums")]
GROWTH = [("add_student_exact", "add_student: exact size, one realloc per enrolment"),
          ("reference_doubling", "reference, not used: doubling capacity")]
# (label, numerator, denominator) of the paired whole-program ratios.
PAIRS = [("mutex_sum / plain C", "mutex_sum", "mutex_sum_plain_c"),
         ("modern C++ / plain C", "mutex_sum_modern", "mutex_sum_plain_c"),
         ("modern C++ / mutex_sum", "mutex_sum_modern", "mutex_sum"),
         ("school_records / minimal C", "school_records", "school_records_minimal_c")]
BOOTSTRAP_RESAMPLES = 10000
BOOTSTRAP_SEED = 1


def load(directory, name):
    with open(os.path.join(directory, name + ".json")) as f:
        return json.load(f)


def seconds(value, unit):
    return value * SECONDS_PER_UNIT[unit]


def ratio_interval(numerators, denominators, rng=None):
    """Geometric mean of the pairwise ratios and its 95% bootstrap interval."""
    logs = [math.log(a / b) for a, b in zip(numerators, denominators, strict=True)]
    rng = rng or random.Random(BOOTSTRAP_SEED)
    means = sorted(statistics.fmean(rng.choices(logs, k=len(logs))) for _ in range(BOOTSTRAP_RESAMPLES))
    low, high = means[int(0.025 * len(means))], means[int(0.975 * len(means)) - 1]
    return math.exp(statistics.fmean(logs)), math.exp(low), math.exp(high)


def verdict(low, high, limit):
    """A target "ratio at most `limit`" is met only when the whole interval is
    within it, and missed only when the whole interval is past it."""
    if high <= limit:
        return "met"
    if low > limit:
        return "not met"
    return "not shown on this run"


def median_range(values):
    return statistics.median(values), min(values), max(values)


def fmt_range(values, digits):
    mid, low, high = median_range(values)
    return f"{mid:.{digits}f} [{low:.{digits}f}, {high:.{digits}f}]"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    return lines + ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]


def repetitions(data, name):
    """The per-repetition rows of one Google Benchmark case, by argument."""
    by_argument = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or not b["name"].startswith(name + "/"):
            continue
        argument = int(re.search(r"/\w+:(\d+)", b["name"]).group(1))
        by_argument.setdefault(argument, []).append(b)
    return dict(sorted(by_argument.items()))


# Whole programs ------------------------------------------------------------

def wall_ms(run):
    return run["wall_ns"] / 1e6


def cpu_ms(run):
    return (run["user_us"] + run["sys_us"]) / 1e3


def program_ratios(programs):
    """(label, metric, ratio, low, high) for each pair, wall and CPU time."""
    rows = []
    for label, a, b in PAIRS:
        runs_a, runs_b = programs["runs"][a], programs["runs"][b]
        for metric, value in (("wall", wall_ms), ("CPU", cpu_ms)):
            rows.append((label, metric, *ratio_interval([value(r) for r in runs_a], [value(r) for r in runs_b])))
    return rows


def targets(programs):
    runs = programs["runs"]
    wall = ratio_interval([wall_ms(r) for r in runs["mutex_sum"]], [wall_ms(r) for r in runs["mutex_sum_plain_c"]])
    counts = programs["instructions"]
    instructions = ratio_interval(counts["school_records"], counts["school_records_minimal_c"])
    return [("`mutex_sum` no slower than the plain C yardstick (wall time, paired runs)", 1.0, wall),
            ("`school_records` at most 5% more instructions than the minimal static-pie C program "
             "(callgrind, exec to exit)", 1.05, instructions)]


def programs_section(programs):
    lines = table(["target", "ratio", "95% interval", "limit", "verdict"],
                  [(name, f"{r:.3f}", f"[{low:.3f}, {high:.3f}]", f"{limit:.2f}", verdict(low, high, limit))
                   for name, limit, (r, low, high) in targets(programs)])
    lines += ["", "Paired ratios (geometric mean of the per-round ratios, 95% bootstrap interval):", ""]
    lines += table(["pair", "time", "ratio", "95% interval"],
                   [(label, metric, f"{r:.3f}", f"[{low:.3f}, {high:.3f}]")
                    for label, metric, r, low, high in program_ratios(programs)])
    lines += ["", "Each program, median [min, max] over its runs:", ""]
    rows = []
    for name, runs in programs["runs"].items():
        facts = programs["files"][name]
        rows.append((f"`{name}`", len(runs), fmt_range([wall_ms(r) for r in runs], 3),
                     fmt_range([cpu_ms(r) for r in runs], 3), fmt_range([r["maxrss_kib"] for r in runs], 0),
                     fmt_range(programs["time_maxrss_kib"][name], 0),
                     f"{statistics.median(r['maxrss_kib'] for r in runs) / statistics.median(programs['time_maxrss_kib'][name]):.2f}",
                     f"{statistics.median(programs['instructions'][name]):,.0f}", f"{facts['bytes']:,}",
                     ", ".join(facts["needed"]) or "none"))
    lines += table(["program", "runs", "wall ms", "CPU ms", "peak RSS KiB", "/usr/bin/time KiB", "RSS / time",
                    "instructions", "file bytes", "NEEDED"], rows)
    return lines


# Locked addition -----------------------------------------------------------

def ns_per_add(row):
    """Each iteration of the locked-addition cases is one run of 10^6 additions."""
    return seconds(row["real_time"], row["time_unit"]) * 1e9 / 1e6


def locked_add_section(locked):
    rows = []
    for name, title in SCHEMES:
        for threads, reps in repetitions(locked, name).items():
            cpu = [row["cpu_ms_per_run"] for row in reps]
            rows.append((title, threads, len(reps), fmt_range([ns_per_add(row) for row in reps], 1),
                         fmt_range(cpu, 1)))
    return table(["scheme", "threads", "repetitions", "ns per addition", "CPU ms per run"], rows)


def lock_costs_section(costs):
    rows = []
    for threads, runs in costs["runs"].items():
        def per_run(key):
            return fmt_range([r[key] for r in runs], 0) if key in runs[0] else "not measured"
        rows.append((threads, len(runs), fmt_range([r["wall_ns"] / 1e6 for r in runs], 1), per_run("futex_calls"),
                     per_run("nvcsw"), per_run("nivcsw"), per_run("cpu_migrations")))
    lines = table(["threads", "runs", "ns per addition", "futex calls", "voluntary switches",
                   "involuntary switches", "CPU migrations"], rows)
    lines += ["", "Per run of 1,000,000 additions, median [min, max]; ns per addition is the whole run's wall "
              "time (process start included) over 10^6."]
    if costs["perf_problem"]:
        lines += ["", f"Futex calls and CPU migrations were not measured: {costs['perf_problem']}."]
    return lines


BUCKETS = ["1", "2-3", "4-7", "8-15", "16-31", "32-63", "64-127", "128-255", "256-511", "512-1023", "1024+"]


def handoffs_section(traces):
    rows = []
    for name, reports in traces.items():
        handoffs = [r["handoffs"] for r in reports]
        runs = [sum(r["run_buckets"]) for r in reports]
        mean_run = [r["acquisitions"] / n for r, n in zip(reports, runs)]
        buckets = [sum(r["run_buckets"][i] for r in reports) for i in range(len(BUCKETS))]
        total = sum(buckets)
        shares = ", ".join(f"{label}: {100 * count / total:.1f}%" for label, count in zip(BUCKETS, buckets)
                           if 1000 * count >= total)
        rows.append((name, fmt_range(handoffs, 0), fmt_range(mean_run, 1), shares))
    return table(["configuration", "hand-offs per run", "mean run length", "runs by length (0.1% and more)"], rows)


# Roster growth -------------------------------------------------------------

def ns_per_enrolment(row, n):
    return seconds(row["real_time"], row["time_unit"]) * 1e9 / n


def roster_section(roster):
    rows = []
    for name, title in GROWTH:
        for n, reps in repetitions(roster, name).items():
            b = reps[0]
            usable = f"{b['usable_bytes']:.0f}" if "usable_bytes" in b else "-"
            moves = f"{b['moves_per_run']:.0f}" if "moves_per_run" in b else "-"
            mapped = ("yes" if b["roster_mmapped"] else "no") if "roster_mmapped" in b else "-"
            rows.append((title, f"{n:,}", f"{ns_per_enrolment(b, n):.1f}", f"{b['roster_bytes']:.0f}", usable,
                         moves, mapped))
    return table(["scheme", "enrolments", "ns per enrolment", "roster bytes", "usable bytes", "moves per run",
                  "roster mmap'ed"], rows)


# Plots ---------------------------------------------------------------------

def gnuplot(png, title, caption, script):
    """Runs `script` with the title and, under it, the machine as a caption."""
    header = (f"set terminal pngcairo size 960,600 font 'sans,11'\nset output '{png}'\n"
              f"set termoption noenhanced\nset grid\nset title \"{title}\\n{caption}\"\n")
    subprocess.run(["gnuplot"], input=header + script, text=True, check=True)


def write_data(directory, name, rows):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.writelines(" ".join(str(cell) for cell in row) + "\n" for row in rows)
    return path


def plot_programs(png, caption, programs, tmp):
    rows = [(i, '"' + label.replace(" / ", "\\n/ ") + f'\\n{metric}"', r, low, high)
            for i, (label, metric, r, low, high) in enumerate(program_ratios(programs))]
    data = write_data(tmp, "programs.dat", rows)
    gnuplot(png, "Whole programs: paired time ratios with 95% intervals (1 = the same)", caption,
            f"set xrange [-0.5:{len(rows) - 0.5}]\nset yrange [0:*]\nset ylabel 'ratio'\nunset key\n"
            "set bmargin 6\nset xtics font ',9'\n"
            f"set arrow from -0.5,1 to {len(rows) - 0.5},1 nohead dt 2\n"
            f"plot '{data}' using 1:3:4:5:xtic(2) with yerrorbars pt 7 ps 1.5 lw 2\n")


def plot_locked_add(png, caption, locked, programs, tmp):
    plots = []
    for i, (name, title) in enumerate(SCHEMES):
        rows = [(threads, *median_range([ns_per_add(row) for row in reps]))
                for threads, reps in repetitions(locked, name).items()]
        data = write_data(tmp, f"locked{i}.dat", rows)
        plots.append(f"'{data}' using 1:2:3:4 with yerrorlines lw 2 title \"{title} (median, min-max)\"")
    walls = [r["wall_ns"] / 1e6 for r in programs["runs"]["mutex_sum"]]
    own = write_data(tmp, "own.dat", [(4, *median_range(walls))])
    plots.append(f"'{own}' using 1:2:3:4 with yerrorbars pt 9 ps 2.5 lc rgb 'black' "
                 "title 'mutex_sum itself, 4 workers (whole run / 10^6)'")
    gnuplot(png, "Locked addition: 1,000,000 additions", caption, "set xlabel 'threads'\n"
            "set ylabel 'ns per addition (log scale)'\nset logscale x 2\nset logscale y\nset xrange [0.8:20]\n"
            "set key outside below\nplot " + ", ".join(plots) + "\n")


def plot_roster(png, caption, roster, tmp):
    plots, sizes = [], set()
    for i, (name, title) in enumerate(GROWTH):
        rows = [(n, ns_per_enrolment(reps[0], n)) for n, reps in repetitions(roster, name).items()]
        sizes.update(n for n, _ in rows)
        plots.append(f"'{write_data(tmp, f'roster{i}.dat', rows)}' using 1:2 with linespoints lw 2 title \"{title}\"")
    tics = ", ".join(f"'10^{round(math.log10(n))}' {n}" for n in sorted(sizes))
    gnuplot(png, "Roster growth: ns per enrolment, each enrolment including its new_student", caption,
            f"set xlabel 'enrolments'\nset ylabel 'ns per enrolment'\nset logscale x 10\nset xtics ({tics})\n"
            f"set xrange [{min(sizes) / 1.5}:{max(sizes) * 1.5}]\nset yrange [0:*]\nset key outside below\n"
            "plot " + ", ".join(plots) + "\n")


# The report ----------------------------------------------------------------

def read_notes(path):
    """The "## " sections of the notes file, by title."""
    if path is None:
        return {}
    with open(path) as f:
        text = f.read()
    sections = {}
    for part in re.split(r"^## ", text, flags=re.M)[1:]:
        title, _, body = part.partition("\n")
        sections[title.strip()] = body.strip()
    return sections


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("results")
    parser.add_argument("out")
    parser.add_argument("--notes")
    parser.add_argument("--no-plots", action="store_true")
    args = parser.parse_args()
    host = load(args.results, "machine")
    programs, costs, traces = load(args.results, "programs"), load(args.results, "lock_costs"), \
        load(args.results, "handoffs")
    locked, roster = load(args.results, "locked_add"), load(args.results, "roster")
    notes = read_notes(args.notes)
    caption = f"{host['cpu']}, {host['cores']} cores, Linux {host['kernel']}"

    plots = os.path.join(args.out, "results")
    os.makedirs(plots, exist_ok=True)
    if not args.no_plots:
        with tempfile.TemporaryDirectory() as tmp:
            plot_programs(os.path.join(plots, "programs.png"), caption, programs, tmp)
            plot_locked_add(os.path.join(plots, "locked_add.png"), caption, locked, programs, tmp)
            plot_roster(os.path.join(plots, "roster.png"), caption, roster, tmp)

    sections = [("Targets and whole programs", "programs.png", programs_section(programs)),
                ("Locked addition", "locked_add.png", locked_add_section(locked)),
                ("What the lock costs", None, lock_costs_section(costs)),
                ("Hand-offs of the mutex", None, handoffs_section(traces)),
                ("Roster growth", "roster.png", roster_section(roster))]
    lines = ["# Benchmark results", "",
             f"Machine: {host['cpu']}, {host['cores']} cores, Linux {host['kernel']}, {host['compiler']}.", "",
             "Produced by `cmake --build --preset bench`; the JSON in results/ holds every figure."]
    if "About these figures" in notes:
        lines += ["", notes["About these figures"]]
    for title, plot, body in sections:
        lines += ["", f"## {title}", ""]
        if plot:
            lines += [f"![{title}](results/{plot})", ""]
        lines += body
        if title in notes:
            lines += ["", notes[title]]
    with open(os.path.join(args.out, "RESULTS.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
