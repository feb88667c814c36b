#!/usr/bin/env python3
"""Runs the benchmarks and the instruction counts, saves every figure as JSON
under results/ together with the machine that produced them, then has
report.py turn them into plots and RESULTS.md."""

import argparse
import json
import os
import platform
import re
import subprocess
import sys


def run_benchmark(binary, out, *flags):
    subprocess.run([binary, f"--benchmark_out={out}", "--benchmark_out_format=json", *flags], check=True)


def callgrind_instructions(binary):
    """Instructions from exec to exit, counted by callgrind (deterministic)."""
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", binary],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def machine(compiler):
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return {"cpu": model, "cores": len(os.sched_getaffinity(0)), "kernel": platform.release(), "compiler": version}


def save(path, data):
    with open(path, "w") as f:
        json.dump(data, f, indent=2)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser()
    for name in ("locked-add", "roster", "programs", "school-records", "school-records-minimal", "compiler", "out"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()
    results = os.path.join(args.out, "results")
    os.makedirs(results, exist_ok=True)

    run_benchmark(args.locked_add, os.path.join(results, "locked_add.json"))
    run_benchmark(args.roster, os.path.join(results, "roster.json"))
    # Short repetitions, many of them, randomly interleaved: the pairs being
    # compared alternate run by run, so machine drift hits both alike.
    run_benchmark(args.programs, os.path.join(results, "programs.json"), "--benchmark_repetitions=101",
                  "--benchmark_min_time=0.05", "--benchmark_enable_random_interleaving=true",
                  "--benchmark_report_aggregates_only=true")
    save(os.path.join(results, "instructions.json"),
         {"school_records": callgrind_instructions(args.school_records),
          "school_records_minimal_c": callgrind_instructions(args.school_records_minimal)})
    save(os.path.join(results, "machine.json"), machine(args.compiler))
    subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "report.py"), args.out], check=True)


if __name__ == "__main__":
    main()
