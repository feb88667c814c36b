#!/usr/bin/env python3
"""Runs report.py on the small sample in testdata/ into a scratch folder and
checks the tables it writes, whose figures were worked out by hand from the
sample, and the verdict rule on its own.   usage: test_report.py BENCH_DIR"""

import os
import shutil
import subprocess
import sys
import tempfile

EXPECTED_LINES = [
    # 90 ms against 100 ms in every round: the whole interval is under 1.
    "| `mutex_sum` no slower than the plain C yardstick (wall time, paired runs) | 0.900 | [0.900, 0.900] | 1.00 | met |",
    # 1100 against 1000 instructions: 10% more, past the 5% allowed.
    "| `school_records` at most 5% more instructions than the minimal static-pie C program (callgrind, exec to "
    "exit) | 1.100 | [1.100, 1.100] | 1.05 | not met |",
    "| modern C++ / mutex_sum | wall | 1.333 | [1.333, 1.333] |",
    # Rounds of 0.5/0.5, 0.6/0.5 and 0.7/0.5 ms: geometric mean of 1, 1.2, 1.4.
    "| school_records / minimal C | wall | 1.189 | [1.000, 1.400] |",
    "| `mutex_sum_modern` | 4 | 120.000 [120.000, 120.000] | 120.000 [120.000, 120.000] | 1000 [1000, 1000] | "
    "3000 [3000, 3000] | 0.33 | 72,000,000 | 18,000 | libstdc++.so.6, libc.so.6 |",
    # 12000 us and 12 ms per run; 20 ms and 40000000 ns: the units come from the table.
    "| mutex_sum's scheme: one mutex per addition | 1 | 2 | 12.0 [12.0, 12.0] | 12.0 [12.0, 12.0] |",
    "| mutex_sum's scheme: one mutex per addition | 4 | 2 | 30.0 [20.0, 40.0] | 40.0 [30.0, 50.0] |",
    "| 4 | 3 | 45.0 [40.0, 50.0] | not measured | 3 [3, 3] | 1 [1, 1] | not measured |",
    "Futex calls and CPU migrations were not measured: perf is not installed (Debian package linux-perf).",
    "| mutex_sum | 4 [3, 5] | 208333.3 [166666.7, 250000.0] | 1: 20.0%, 1024+: 80.0% |",
    "| reference, not used: doubling capacity | 1,000 | 28.0 | 8192 | - | - | - |",
]


def check_verdicts(report):
    cases = [((0.90, 0.98, 1.0), "met"), ((0.95, 1.04, 1.0), "not shown on this run"), ((1.01, 1.2, 1.0), "not met")]
    return [f"verdict{args} is '{report.verdict(*args)}', expected '{want}'"
            for args, want in cases if report.verdict(*args) != want]


def main():
    bench = sys.argv[1]
    sys.path.insert(0, bench)
    import report  # noqa: E402 (the script under test, found through BENCH_DIR)

    failures = check_verdicts(report)
    testdata = os.path.join(bench, "testdata")
    with tempfile.TemporaryDirectory() as out:
        plots = shutil.which("gnuplot") is not None
        command = [sys.executable, os.path.join(bench, "report.py"), testdata, out, "--notes",
                   os.path.join(testdata, "notes.md")] + ([] if plots else ["--no-plots"])
        subprocess.run(command, check=True)
        with open(os.path.join(out, "RESULTS.md")) as f:
            text = f.read()
        lines = text.splitlines()
        failures += [f"missing line: {line}" for line in EXPECTED_LINES if line not in lines]
        # Notes go under the section of the same title, after its table.
        if not text.index("## Locked addition") < text.index("NOTE-LOCKED") < text.index("## What the lock costs"):
            failures.append("the Locked addition note is not in its section")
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
