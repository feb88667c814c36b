#!/usr/bin/env python3
"""Turns the JSON that run.py saved into RESULTS.md and, with gnuplot, one
plot per benchmark. Every figure in the report, prose included, comes from
the run's own results; the hand-written notes file adds explanation without
figures: each of its "## " sections is placed under the report section of
the same title.

usage: report.py RESULTS_DIR OUT_DIR [--notes NOTES.md] [--no-plots]
writes OUT_DIR/RESULTS.md and OUT_DIR/results/*.png

The functions under "Computing" turn results into figures and are what the
report test checks; those under "Writing" only format them."""

import argparse
import functools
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
# (label, group, numerator, denominator) of the paired whole-program ratios.
PAIRS = [("mutex_sum / plain C", "mutex_sum", "mutex_sum", "mutex_sum_plain_c"),
         ("modern C++ / plain C", "mutex_sum", "mutex_sum_modern", "mutex_sum_plain_c"),
         ("modern C++ / mutex_sum", "mutex_sum", "mutex_sum_modern", "mutex_sum"),
         ("school_records / minimal C", "school_records", "school_records", "school_records_minimal_c")]
# (label, group, numerator, denominator): builds and settings that mutex_sum
# does not take. The placement lever runs with the main group, whose rounds
# are many enough to show its few percent.
LEVERS = [("loop placed by default, straddling a line / mutex_sum", "mutex_sum", "mutex_sum_straddling", "mutex_sum"),
          ("static-pie / mutex_sum as defined (dynamic)", "levers", "mutex_sum_static_pie", "mutex_sum"),
          ("code for this CPU alone (-march=native) / mutex_sum", "levers", "mutex_sum_native", "mutex_sum"),
          ("pinned to one CPU / all CPUs (both through taskset)", "levers", "mutex_sum_one_cpu", "mutex_sum_all_cpus"),
          ("glibc's mutex spin tunable / without it (both through env)", "levers", "mutex_sum_spin_tunable",
           "mutex_sum_env")]
TARGET_LIMIT = 1.0
INSTRUCTION_LIMIT = 1.05
BOOTSTRAP_RESAMPLES = 10000
BOOTSTRAP_SEED = 1


def load(directory, name):
    with open(os.path.join(directory, name + ".json")) as f:
        return json.load(f)


# Computing -----------------------------------------------------------------

def seconds(value, unit):
    return value * SECONDS_PER_UNIT[unit]


@functools.cache
def bootstrap_mean(values):
    """Mean of the tuple `values` and its 95% bootstrap interval. Each call
    starts from the same seed, so the same values always give the same
    interval, and the report's sections, which share many pairs, compute
    each one once."""
    rng = random.Random(BOOTSTRAP_SEED)
    estimates = sorted(statistics.fmean(rng.choices(values, k=len(values))) for _ in range(BOOTSTRAP_RESAMPLES))
    return statistics.fmean(values), estimates[int(0.025 * len(estimates))], estimates[int(0.975 * len(estimates)) - 1]


def ratio_interval(numerators, denominators):
    """Geometric mean of the pairwise ratios and its 95% bootstrap interval."""
    logs = tuple(math.log(a / b) for a, b in zip(numerators, denominators, strict=True))
    return tuple(math.exp(x) for x in bootstrap_mean(logs))


def mean_interval(values):
    """Mean and its 95% bootstrap interval."""
    return bootstrap_mean(tuple(values))


def verdict(low, high, limit):
    """A target "ratio at most `limit`" is met only when the whole interval is
    within it, and missed only when the whole interval is past it."""
    if high <= limit:
        return "met"
    if low > limit:
        return "not met"
    return "not shown on this run"


def blocks_verdict(intervals, limit):
    """Met only when every block's interval is within the limit, missed only
    when every block's is past it."""
    verdicts = {verdict(low, high, limit) for _, low, high in intervals}
    return verdicts.pop() if len(verdicts) == 1 else "not shown on this run"


def wall_ms(run):
    return run["wall_ns"] / 1e6


def cpu_ms(run):
    return (run["user_us"] + run["sys_us"]) / 1e3


def block_runs(programs, group, name):
    """The runs of `name` in `group`, one list per block, in round order."""
    return [block[group][name] for block in programs["blocks"]]


def paired(programs, group, a, b, metric=wall_ms):
    """Paired ratio a / b: per block and over all blocks, with the spread of
    the block ratios."""
    per_block = [ratio_interval([metric(r) for r in runs_a], [metric(r) for r in runs_b])
                 for runs_a, runs_b in zip(block_runs(programs, group, a), block_runs(programs, group, b))]
    every_a = [r for runs in block_runs(programs, group, a) for r in runs]
    every_b = [r for runs in block_runs(programs, group, b) for r in runs]
    ratios = [r for r, _, _ in per_block]
    return {"blocks": per_block, "pooled": ratio_interval([metric(r) for r in every_a], [metric(r) for r in every_b]),
            "spread": (min(ratios), max(ratios))}


def aa_control(programs):
    """mutex_sum's byte-identical copy against mutex_sum. The method's noise
    is small enough for a verdict only when every block's interval holds 1."""
    control = paired(programs, "mutex_sum", "mutex_sum_copy", "mutex_sum")
    failing = [k + 1 for k, (_, low, high) in enumerate(control["blocks"]) if not low <= 1.0 <= high]
    return {**control, "failing_blocks": failing}


def targets(programs):
    """Each target with its per-block figures and its verdict, which is "no
    verdict" when the A/A control fails."""
    control = aa_control(programs)
    wall = paired(programs, "mutex_sum", "mutex_sum", "mutex_sum_plain_c")
    counts = programs["instructions"]
    instructions = ratio_interval(counts["school_records"], counts["school_records_minimal_c"])
    rows = [{"name": "`mutex_sum` no slower than the plain C yardstick (wall time, paired runs)",
             "limit": TARGET_LIMIT, "blocks": wall["blocks"], "spread": wall["spread"],
             "verdict": blocks_verdict(wall["blocks"], TARGET_LIMIT)},
            {"name": "`school_records` at most 5% more instructions than the minimal static-pie C program "
                     "(callgrind, exec to exit, the same count in every run)",
             "limit": INSTRUCTION_LIMIT, "blocks": [instructions], "spread": (instructions[0], instructions[0]),
             "verdict": verdict(instructions[1], instructions[2], INSTRUCTION_LIMIT)}]
    if control["failing_blocks"]:
        for row in rows[:1]:
            row["verdict"] = "no verdict: the A/A control fails"
    return rows


def per_round(programs, group, names, combine):
    """`combine` of the wall times (ms) of `names` in each round, over every
    block."""
    runs = [[r for runs in block_runs(programs, group, name) for r in runs] for name in names]
    return [combine(*(wall_ms(r) for r in round_runs)) for round_runs in zip(*runs, strict=True)]


def modern_gap(programs):
    """The modern C++ yardstick's excess over the plain C one, in its parts:
    the mutex and the total on two cache lines, C++ start-up (four idle
    threads and a line printed, against the same in C) and what is left,
    the per-lock cost, as milliseconds per run of 10^6 locks."""
    group = "mutex_sum"
    startup = per_round(programs, group, ["threads_start_cpp", "threads_start_c"], lambda cpp, c: cpp - c)
    rest = per_round(programs, group, ["mutex_sum_modern_one_line", "mutex_sum_plain_c", "threads_start_cpp",
                                       "threads_start_c"], lambda one_line, c, s_cpp, s_c: one_line - c - (s_cpp - s_c))
    plain = statistics.median(per_round(programs, group, ["mutex_sum_plain_c"], lambda c: c))
    return {"total": paired(programs, group, "mutex_sum_modern", "mutex_sum_plain_c"),
            "cache_line": paired(programs, group, "mutex_sum_modern", "mutex_sum_modern_one_line"),
            "one_line": paired(programs, group, "mutex_sum_modern_one_line", "mutex_sum_plain_c"),
            "startup_ms": mean_interval(startup), "per_lock_ms": mean_interval(rest), "plain_c_ms": plain}


def effect(intervals):
    """What a lever does to the time, told only where every block agrees."""
    if all(high < 1.0 for _, _, high in intervals):
        return "faster in every block"
    if all(low > 1.0 for _, low, _ in intervals):
        return "slower in every block"
    return "no effect shown on this run"


def levers(programs):
    """(label, paired figures, effect) for each lever."""
    rows = []
    for label, group, a, b in LEVERS:
        figure = paired(programs, group, a, b)
        rows.append((label, figure, effect(figure["blocks"])))
    return rows


def program_ratios(programs):
    """(label, metric, ratio, low, high) for each pair over all blocks."""
    return [(label, metric, *paired(programs, group, a, b, value)["pooled"])
            for label, group, a, b in PAIRS for metric, value in (("wall", wall_ms), ("CPU", cpu_ms))]


def median_range(values):
    return statistics.median(values), min(values), max(values)


def repetitions(data, name):
    """The per-repetition rows of one Google Benchmark case, by argument."""
    by_argument = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" or not b["name"].startswith(name + "/"):
            continue
        argument = int(re.search(r"/\w+:(\d+)", b["name"]).group(1))
        by_argument.setdefault(argument, []).append(b)
    return dict(sorted(by_argument.items()))


def ns_per_add(row):
    """Each iteration of the locked-addition cases is one run of 10^6 additions."""
    return seconds(row["real_time"], row["time_unit"]) * 1e9 / 1e6


def cpu_ms_per_run(row):
    """Google Benchmark's process CPU time of one iteration, one run."""
    return seconds(row["cpu_time"], row["time_unit"]) * 1e3


def ns_per_enrolment(row, n):
    return seconds(row["real_time"], row["time_unit"]) * 1e9 / n


BUCKETS = ["1", "2-3", "4-7", "8-15", "16-31", "32-63", "64-127", "128-255", "256-511", "512-1023", "1024+"]


def handoff_figures(reports):
    """Hand-offs per run, mean run length per run, and the share of runs by
    length, from the tracer's reports of one configuration."""
    handoffs = [r["handoffs"] for r in reports]
    mean_run = [r["acquisitions"] / sum(r["run_buckets"]) for r in reports]
    buckets = [sum(r["run_buckets"][i] for r in reports) for i in range(len(BUCKETS))]
    total = sum(buckets)
    shares = [(label, 100 * count / total) for label, count in zip(BUCKETS, buckets) if 1000 * count >= total]
    return handoffs, mean_run, shares


# Writing -------------------------------------------------------------------

def fmt_range(values, digits):
    mid, low, high = median_range(values)
    return f"{mid:.{digits}f} [{low:.{digits}f}, {high:.{digits}f}]"


def fmt_interval(figure, digits=3):
    value, low, high = figure
    return f"{value:.{digits}f} [{low:.{digits}f}, {high:.{digits}f}]"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    return lines + ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]


def block_header(count):
    return [f"block {k + 1}" for k in range(count)]


def aa_section(programs):
    control = aa_control(programs)
    lines = table(["pair", *block_header(len(control["blocks"])), "all blocks", "spread of the blocks"],
                  [("`mutex_sum` copy / `mutex_sum`, wall", *(fmt_interval(b) for b in control["blocks"]),
                    fmt_interval(control["pooled"]), f"{control['spread'][0]:.3f} to {control['spread'][1]:.3f}")])
    lines.append("")
    if control["failing_blocks"]:
        blocks = ", ".join(str(k) for k in control["failing_blocks"])
        lines.append(f"The control's interval excludes 1 in block {blocks}: on this run the method cannot tell a "
                     "program from an identical copy of itself, so the timing targets get no verdict.")
    else:
        lines.append("Every block's interval holds 1: on this run the method tells a program from an identical "
                     "copy of itself no better than chance, and the timing verdicts below can stand.")
    return lines


def targets_section(programs):
    rows = targets(programs)
    count = max(len(row["blocks"]) for row in rows)
    body = []
    for row in rows:
        cells = [fmt_interval(b) for b in row["blocks"]]
        cells += ["the same"] * (count - len(cells))
        spread = row["spread"]
        body.append((row["name"], *cells, f"{spread[0]:.3f} to {spread[1]:.3f}", f"{row['limit']:.2f}",
                     row["verdict"]))
    lines = table(["target", *block_header(count), "spread of the blocks", "limit", "verdict"], body)
    lines += ["", "A target is met only when the interval of every block is within its limit."]
    return lines


def programs_section(programs):
    lines = ["Paired ratios over all blocks (geometric mean of the per-round ratios, 95% bootstrap interval):", ""]
    lines += table(["pair", "time", "ratio", "95% interval"],
                   [(label, metric, f"{r:.3f}", f"[{low:.3f}, {high:.3f}]")
                    for label, metric, r, low, high in program_ratios(programs)])
    lines += ["", "Each program, median [min, max] over its runs in every block:", ""]
    rows, seen = [], set()
    for group, names in programs["groups"].items():
        for name in names:
            if name in seen or name not in programs["files"]:
                continue
            seen.add(name)
            runs = [r for block in block_runs(programs, group, name) for r in block]
            facts = programs["files"][name]
            rss = statistics.median(r["maxrss_kib"] for r in runs) / statistics.median(programs["time_maxrss_kib"][name])
            rows.append((f"`{name}`", len(runs), fmt_range([wall_ms(r) for r in runs], 3),
                         fmt_range([cpu_ms(r) for r in runs], 3), fmt_range([r["maxrss_kib"] for r in runs], 0),
                         fmt_range(programs["time_maxrss_kib"][name], 0), f"{rss:.2f}",
                         f"{statistics.median(programs['instructions'][name]):,.0f}", f"{facts['bytes']:,}",
                         ", ".join(facts["needed"]) or "none"))
    lines += table(["program", "runs", "wall ms", "CPU ms", "peak RSS KiB", "/usr/bin/time KiB", "RSS / time",
                    "instructions", "file bytes", "NEEDED"], rows)
    return lines


def placement_section(programs):
    def where(fact):
        return "within one 64-byte line" if fact["one_line"] else "across two 64-byte lines"
    lines = table(["binary", "worker loop", "`lock` and `ans`"],
                  [(f"`{name}`", where(facts["loop"]), where(facts["lock"]))
                   for name, facts in programs["placement"].items()])
    straddling = paired(programs, "mutex_sum", "mutex_sum_straddling", "mutex_sum")
    plain = paired(programs, "mutex_sum", "mutex_sum", "mutex_sum_plain_c")
    lines += ["", *table(["pair, wall", *block_header(len(straddling["blocks"])), "all blocks"],
                         [("straddling build / `mutex_sum`", *(fmt_interval(b) for b in straddling["blocks"]),
                           fmt_interval(straddling["pooled"])),
                          ("`mutex_sum` / plain C, both aligned", *(fmt_interval(b) for b in plain["blocks"]),
                           fmt_interval(plain["pooled"]))])]
    lines += ["", f"On this run the straddling build reads {fmt_interval(straddling['pooled'])} against the "
              f"aligned program ({effect(straddling['blocks'])}), and with both loops aligned `mutex_sum` against "
              f"the plain C yardstick reads {fmt_interval(plain['pooled'])}."]
    return lines


def figure_row(label, figure, digits=3):
    value, low, high = figure
    return label, f"{value:.{digits}f}", f"[{low:.{digits}f}, {high:.{digits}f}]"


def modern_section(programs):
    gap = modern_gap(programs)
    startup_share = tuple(100 * x / gap["plain_c_ms"] for x in gap["startup_ms"])
    lines = table(["part", "figure", "95% interval"],
                  [figure_row("whole gap: modern C++ / plain C, wall", gap["total"]["pooled"]),
                   figure_row("cache lines: modern C++ / the same with mutex and total on one line",
                              gap["cache_line"]["pooled"]),
                   figure_row("the rest: modern C++ with both on one line / plain C", gap["one_line"]["pooled"]),
                   figure_row("start-up: four idle threads and a line, C++ minus C, ms per run", gap["startup_ms"]),
                   figure_row("start-up as % of the plain C run's median", startup_share, 1),
                   figure_row("per lock: the rest less start-up, ms per run, which is ns per lock",
                              gap["per_lock_ms"])])
    total = gap["total"]
    lines += ["", *table(["modern C++ / plain C, wall", *block_header(len(total["blocks"])), "spread of the blocks"],
                         [("ratio [95% interval]", *(fmt_interval(b) for b in total["blocks"]),
                           f"{total['spread'][0]:.3f} to {total['spread'][1]:.3f}")])]
    per_lock = gap["per_lock_ms"]
    if per_lock[1] > 0:
        rest = f"a per-lock cost of {per_lock[0]:.3f} ns is left, its interval clear of zero"
    elif per_lock[2] < 0:
        rest = ("what is left is below zero, so start-up as the idle-thread programs measure it is more than the "
                "one-line program pays, and no per-lock cost is shown on this run")
    else:
        rest = "no per-lock cost is shown on this run, since the interval of what is left holds zero"
    lines += ["", f"On this run the mutex and the total on two lines make the modern yardstick "
              f"{fmt_interval(gap['cache_line']['pooled'])} times as slow as the same code with both on one line; "
              f"C++ start-up costs {fmt_interval(gap['startup_ms'])} ms per run; and {rest}."]
    return lines


def levers_section(programs):
    rows = levers(programs)
    count = len(rows[0][1]["blocks"])
    return table(["lever, wall", *block_header(count), "all blocks", "effect"],
                 [(label, *(fmt_interval(b) for b in figure["blocks"]), fmt_interval(figure["pooled"]), said)
                  for label, figure, said in rows])


def locked_add_section(locked):
    rows = []
    for name, title in SCHEMES:
        for threads, reps in repetitions(locked, name).items():
            rows.append((title, threads, len(reps), fmt_range([ns_per_add(row) for row in reps], 1),
                         fmt_range([cpu_ms_per_run(row) for row in reps], 1)))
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
    lines += ["", "Per run of every addition, median [min, max]; ns per addition is the whole run's wall "
              "time (process start included) over the number of additions."]
    if costs["perf_problem"]:
        lines += ["", f"Futex calls and CPU migrations were not measured: {costs['perf_problem']}."]
    return lines


def handoffs_section(traces):
    rows = []
    for name, reports in traces.items():
        handoffs, mean_run, shares = handoff_figures(reports)
        rows.append((name, fmt_range(handoffs, 0), fmt_range(mean_run, 1),
                     ", ".join(f"{label}: {share:.1f}%" for label, share in shares)))
    return table(["configuration", "hand-offs per run", "mean run length", "runs by length (0.1% and more)"], rows)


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
    walls = [wall_ms(r) for runs in block_runs(programs, "mutex_sum", "mutex_sum") for r in runs]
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

    sections = [("The A/A control", None, aa_section(programs)),
                ("Targets", None, targets_section(programs)),
                ("Whole programs", "programs.png", programs_section(programs)),
                ("Placement of the hot loop", None, placement_section(programs)),
                ("The modern C++ gap", None, modern_section(programs)),
                ("Closed levers", None, levers_section(programs)),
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
