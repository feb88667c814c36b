#!/usr/bin/env python3
"""Checks report.py on the small sample in testdata/, whose figures were
worked out by hand: the computing functions on their own, the tables the
report writes, that every figure in its prose is one of its tables' figures,
and that the hand-written notes state no figures of their own.
usage: test_report.py BENCH_DIR"""

import copy
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

EXPECTED_LINES = [
    "| `mutex_sum` copy / `mutex_sum`, wall | 1.000 [1.000, 1.000] | 1.000 [1.000, 1.000] | 1.000 [1.000, 1.000] | "
    "1.000 [1.000, 1.000] | 1.000 to 1.000 |",
    # 90 ms against 100 ms in two blocks, 95 against 100 in the third.
    "| `mutex_sum` no slower than the plain C yardstick (wall time, paired runs) | 0.900 [0.900, 0.900] | "
    "0.900 [0.900, 0.900] | 0.950 [0.950, 0.950] | 0.900 to 0.950 | 1.00 | met |",
    # 1100 against 1000 instructions: 10% more, past the 5% allowed.
    "| `school_records` at most 5% more instructions than the minimal static-pie C program (callgrind, exec to "
    "exit, the same count in every run) | 1.100 [1.100, 1.100] | the same | the same | 1.100 to 1.100 | 1.05 | "
    "not met |",
    "| modern C++ / plain C | wall | 1.200 | [1.200, 1.200] |",
    # Rounds of 0.5/0.5, 0.6/0.5 and 0.7/0.5 ms, one per block: geometric mean of 1, 1.2, 1.4.
    "| school_records / minimal C | wall | 1.189 | [1.000, 1.400] |",
    "| `mutex_sum_modern` | 6 | 120.000 [120.000, 120.000] | 120.000 [120.000, 120.000] | 1000 [1000, 1000] | "
    "3000 [3000, 3000] | 0.33 | 72,000,000 | 18,000 | libstdc++.so.6, libc.so.6 |",
    "| `mutex_sum_straddling` | across two 64-byte lines | within one 64-byte line |",
    "| `mutex_sum` | within one 64-byte line | within one 64-byte line |",
    "| straddling build / `mutex_sum` | 1.100 [1.100, 1.100] | 1.100 [1.100, 1.100] | 1.100 [1.100, 1.100] | "
    "1.100 [1.100, 1.100] |",
    # 120 against 110 ms; 110 against 100; 2 against 1 ms of start-up, 1% of
    # the plain run's 100 ms; 110 - 100 - 1 = 9 ms left, 9 ns per lock.
    "| cache lines: modern C++ / the same with mutex and total on one line | 1.091 | [1.091, 1.091] |",
    "| the rest: modern C++ with both on one line / plain C | 1.100 | [1.100, 1.100] |",
    "| start-up: four idle threads and a line, C++ minus C, ms per run | 1.000 | [1.000, 1.000] |",
    "| start-up as % of the plain C run's median | 1.0 | [1.0, 1.0] |",
    "| per lock: the rest less start-up, ms per run, which is ns per lock | 9.000 | [9.000, 9.000] |",
    "| pinned to one CPU / all CPUs (both through taskset) | 1.500 [1.500, 1.500] | 1.500 [1.500, 1.500] | "
    "1.500 [1.500, 1.500] | 1.500 [1.500, 1.500] | slower in every block |",
    # 12000 us and 12 ms per run; 20 ms and 40000000 ns: the units come from the table.
    "| mutex_sum's scheme: one mutex per addition | 1 | 2 | 12.0 [12.0, 12.0] | 12.0 [12.0, 12.0] |",
    "| mutex_sum's scheme: one mutex per addition | 4 | 2 | 30.0 [20.0, 40.0] | 40.0 [30.0, 50.0] |",
    "| 4 | 3 | 45.0 [40.0, 50.0] | not measured | 3 [3, 3] | 1 [1, 1] | not measured |",
    "Futex calls and CPU migrations were not measured: perf is not installed (Debian package linux-perf).",
    "| mutex_sum | 4 [3, 5] | 208333.3 [166666.7, 250000.0] | 1: 20.0%, 1024+: 80.0% |",
    "| reference, not used: doubling capacity | 1,000 | 28.0 | 8192 | - | - | - |",
]
FIGURE = re.compile(r"\d[\d,]*(?:\.\d+)?")


def check_computing(report, programs):
    """The figures of the computing functions, and what a failing A/A
    control does to the verdicts."""
    failures = []

    def expect(what, actual, wanted):
        if not math.isclose(actual, wanted, rel_tol=1e-9):
            failures.append(f"{what} is {actual}, expected {wanted}")

    for args, wanted in [((0.90, 0.98, 1.0), "met"), ((0.95, 1.04, 1.0), "not shown on this run"),
                         ((1.01, 1.2, 1.0), "not met")]:
        if report.verdict(*args) != wanted:
            failures.append(f"verdict{args} is '{report.verdict(*args)}', expected '{wanted}'")
    # One block straddling the limit is enough to withhold "met".
    for intervals, wanted in [([(0.9, 0.8, 0.95), (0.9, 0.85, 0.98)], "met"),
                              ([(0.9, 0.8, 0.95), (1.0, 0.97, 1.03)], "not shown on this run"),
                              ([(1.1, 1.05, 1.2), (1.1, 1.02, 1.15)], "not met")]:
        if report.blocks_verdict(intervals, 1.0) != wanted:
            failures.append(f"blocks_verdict({intervals}) is '{report.blocks_verdict(intervals, 1.0)}'")

    target = report.targets(programs)[0]
    for k, wanted in enumerate([0.9, 0.9, 0.95]):
        expect(f"target ratio in block {k + 1}", target["blocks"][k][0], wanted)
    expect("lowest block ratio", target["spread"][0], 0.9)
    expect("highest block ratio", target["spread"][1], 0.95)

    gap = report.modern_gap(programs)
    expect("whole modern gap", gap["total"]["pooled"][0], 1.2)
    expect("cache-line part", gap["cache_line"]["pooled"][0], 120 / 110)
    expect("start-up part, ms", gap["startup_ms"][0], 1.0)
    expect("per-lock part, ms", gap["per_lock_ms"][0], 9.0)
    levers = report.levers(programs)
    for (label, figure, _), wanted in zip(levers, [1.1, 0.9, 1.0, 1.5]):
        expect(label, figure["pooled"][0], wanted)
    # 98, 100 and 102 against 100 ms: one block each way.
    for (label, _, said), wanted in zip(levers, ["slower in every block", "faster in every block",
                                                 "no effect shown on this run", "slower in every block",
                                                 "no effect shown on this run"]):
        if said != wanted:
            failures.append(f"{label}: '{said}', expected '{wanted}'")

    if report.aa_control(programs)["failing_blocks"]:
        failures.append("the A/A control fails on identical runs")
    noisy = copy.deepcopy(programs)
    for run in noisy["blocks"][1]["mutex_sum"]["mutex_sum_copy"]:
        run["wall_ns"] = int(run["wall_ns"] * 1.05)
    if report.aa_control(noisy)["failing_blocks"] != [2]:
        failures.append("a copy 5% slower in block 2 does not fail the A/A control there")
    if not report.targets(noisy)[0]["verdict"].startswith("no verdict"):
        failures.append("a failing A/A control still leaves a timing verdict")
    return failures


def check_prose(text):
    """Every figure in a line of prose is a figure of some table line."""
    lines = text.splitlines()
    in_tables = {figure for line in lines if line.startswith("|") for figure in FIGURE.findall(line)}
    prose = [line for line in lines if line and not line.startswith(("|", "#", "![", "Machine: "))]
    return [f"the prose figure {figure} is in no table: {line}"
            for line in prose for figure in FIGURE.findall(line) if figure not in in_tables]


def check_notes(path):
    with open(path) as f:
        return [f"{path} states a figure of its own: {line.strip()}" for line in f
                if not line.startswith("#") and FIGURE.search(line)]


def main():
    bench = sys.argv[1]
    sys.path.insert(0, bench)
    import report  # noqa: E402 (the script under test, found through BENCH_DIR)

    testdata = os.path.join(bench, "testdata")
    failures = check_computing(report, report.load(testdata, "programs"))
    failures += check_notes(os.path.join(bench, "notes.md"))
    with tempfile.TemporaryDirectory() as out:
        plots = shutil.which("gnuplot") is not None
        command = [sys.executable, os.path.join(bench, "report.py"), testdata, out, "--notes",
                   os.path.join(testdata, "notes.md")] + ([] if plots else ["--no-plots"])
        subprocess.run(command, check=True)
        with open(os.path.join(out, "RESULTS.md")) as f:
            text = f.read()
        lines = text.splitlines()
        failures += [f"missing line: {line}" for line in EXPECTED_LINES if line not in lines]
        failures += check_prose(text)
        # Notes go under the section of the same title, after its table.
        if not text.index("## Locked addition") < text.index("NOTE-LOCKED") < text.index("## What the lock costs"):
            failures.append("the Locked addition note is not in its section")
        # The control comes first.
        if not text.index("## The A/A control") < text.index("## Targets"):
            failures.append("the A/A control does not come first")
        if plots:
            failures += [f"no plot {name}" for name in ("programs.png", "locked_add.png", "roster.png")
                         if os.path.getsize(os.path.join(out, "results", name)) == 0]
        else:
            print("gnuplot is not installed: the plots were not checked")
        if failures:
            print(text)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
