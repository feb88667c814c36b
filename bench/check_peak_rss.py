#!/usr/bin/env python3
"""Checks the peak-RSS method: through the launcher, a program that touches
64 MiB must read at least 64 MiB, and every program of the plan's memory
group must read within stats.RSS_AGREEMENT of the program's own peak and the
kernel's counter slack (run.counter_slack_kib), over the plan's memory_runs
runs of each.

The reference is the program's own high-water mark (VmHWM), read while it
stops at its exit under ptrace (run.own_peak_kib). wait4's figure, which the
launcher reports, is the larger of the peaks before and after exec, so it
carries the pages of whatever forked the program; a reference read the same
way would carry its own: GNU time's %M, for a program smaller than GNU time,
is GNU time's footprint, and varies with the distribution and the page
cache. VmHWM belongs to the memory the program got at exec, so nothing that
started it can raise it, and it holds for small and large programs alike.
It is exact, where wait4's figure may miss up to a batch of pages per CPU
that the kernel has not yet folded into its totals: some 250 KiB on up to
16 CPUs, a third of a small program's peak, hence the slack.
A launcher whose child kept a larger process's peak, or that measured
through taskset, would read its own size instead, well over a small
program's own.
Where ptrace is not allowed, the check says so and exits 77, skipped.
usage: check_peak_rss.py PLAN PATHS LARGE_PROGRAM"""

import json
import sys

import plan as plans
import run
import stats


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
    try:
        table = run.memory(plan, paths, launcher, plan["gate"]["memory_runs"])
    except PermissionError as error:
        print(f"skipped: {error}")
        return 77
    for name, readings in table.items():
        figure = stats.peak_rss(readings["launch"], readings["own"], readings["slack_kib"])
        print(f"{name}: launcher {figure['launch']} KiB, its own {figure['own']} KiB (median, min, max), "
              f"ratio {figure['ratio']:.3f}")
        if not figure["agrees"]:
            failures.append(f"{name}: the launcher read {figure['launch'][0]} KiB, the program's own peak "
                            f"{figure['own'][0]} KiB, more than {stats.RSS_AGREEMENT:.0%} and {figure['slack_kib']} KiB apart")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
