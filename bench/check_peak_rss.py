#!/usr/bin/env python3
"""Checks the peak-RSS method: through the launcher, a program that touches
64 MiB must read at least 64 MiB, and every program of the plan's memory
group must read within stats.RSS_AGREEMENT of what GNU time reads for it
(a launcher whose child kept a larger process's peak, or that measured
through taskset, would read its own size instead, well over a small
program's).
usage: check_peak_rss.py PLAN PATHS LARGE_PROGRAM"""

import json
import sys

import plan as plans
import run
import stats

RUNS = 5


def main():
    plan_file, paths_file, large_program = sys.argv[1:4]
    plan = plans.load(plan_file)
    with open(paths_file) as f:
        paths = json.load(f)
    launcher = paths[plan["launcher"]]
    failures = []
    touched = run.launch(launcher, [large_program])["maxrss_kib"]
    print(f"{large_program}: {touched} KiB")
    if touched < 64 * 1024:
        failures.append(f"{large_program} read {touched} KiB, less than the 65536 KiB it touches")
    for name, readings in run.memory(plan, paths, launcher, RUNS).items():
        figure = stats.peak_rss(readings["launch"], readings["time"])
        print(f"{name}: launcher {figure['launch']} KiB, GNU time {figure['time']} KiB (median, min, max)")
        if not figure["agrees"]:
            failures.append(f"{name}: the launcher read {figure['launch'][0]} KiB, GNU time {figure['time'][0]} KiB, "
                            f"more than {stats.RSS_AGREEMENT:.0%} apart")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
