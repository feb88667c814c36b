#!/usr/bin/env python3
"""Checks the peak-RSS method on programs of known size: through the launcher,
a program that touches 64 MiB must read at least 64 MiB, and school_records,
whose heap is four small records, well under 2 MiB.
usage: check_peak_rss.py LAUNCH TOUCH_MEMORY SCHOOL_RECORDS"""

import json
import subprocess
import sys


def peak_kib(launcher, program):
    run = json.loads(subprocess.run([launcher, program], check=True, capture_output=True, text=True).stdout)
    if run["status"] != 0:
        sys.exit(f"{program} failed: wait status {run['status']}")
    return run["maxrss_kib"]


def main():
    launcher, touch_memory, school_records = sys.argv[1:4]
    failures = []
    touched = peak_kib(launcher, touch_memory)
    print(f"touch_memory: {touched} KiB")
    if touched < 64 * 1024:
        failures.append(f"touch_memory read {touched} KiB, less than the 65536 KiB it touches")
    small = min(peak_kib(launcher, school_records) for _ in range(3))
    print(f"school_records: {small} KiB")
    if small >= 2048:
        failures.append(f"school_records read {small} KiB, not well under 2 MiB")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
