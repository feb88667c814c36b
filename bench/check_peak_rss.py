#!/usr/bin/env python3
"""Checks the peak-RSS method on programs of known size: through the launcher,
a program that touches 64 MiB must read at least 64 MiB, and a small one
(the test passes the school record program, whose heap is four small
records) well under 2 MiB.
usage: check_peak_rss.py LAUNCH LARGE_PROGRAM SMALL_PROGRAM"""

import json
import subprocess
import sys


def peak_kib(launcher, program):
    run = json.loads(subprocess.run([launcher, program], check=True, capture_output=True, text=True).stdout)
    if run["status"] != 0:
        sys.exit(f"{program} failed: wait status {run['status']}")
    return run["maxrss_kib"]


def main():
    launcher, large_program, small_program = sys.argv[1:4]
    failures = []
    touched = peak_kib(launcher, large_program)
    print(f"{large_program}: {touched} KiB")
    if touched < 64 * 1024:
        failures.append(f"{large_program} read {touched} KiB, less than the 65536 KiB it touches")
    small = min(peak_kib(launcher, small_program) for _ in range(3))
    print(f"{small_program}: {small} KiB")
    if small >= 2048:
        failures.append(f"{small_program} read {small} KiB, not well under 2 MiB")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
