#!/usr/bin/env python3
"""Runs the benchmarks and counts and saves every figure as JSON under
OUT/results, with the machine that produced them. report.py turns them into
plots and RESULTS.md. Every path it needs comes as an option (see --help);
CMake's `benchmarks` target passes them."""

import argparse
import json
import os
import platform
import random
import re
import shutil
import subprocess
import sys
import tempfile

# Whole programs run in rounds; each round runs every program of a group once,
# in a fresh random order, so that drift of the machine hits all alike.
PROGRAM_GROUPS = {"mutex_sum": ["mutex_sum", "mutex_sum_plain_c", "mutex_sum_modern"],
                  "school_records": ["school_records", "school_records_minimal_c"]}
ROUNDS = {"mutex_sum": 40, "school_records": 200}
THREAD_COUNTS = [1, 2, 4, 8, 16]
COUNT_RUNS = 7        # single runs per thread count for system-call and switch counts
TRACE_RUNS = 5        # traced runs per configuration
TIME_RUNS = 5         # runs under /usr/bin/time, to cross-check peak RSS
SEED = 20261220


def launch(launcher, argv, prefix=()):
    """One run of `argv` from the small static launcher: wall time, CPU time,
    peak RSS, context switches and wait status. `prefix` is a command that
    runs the launcher, such as perf stat."""
    out = subprocess.run([*prefix, launcher, *argv], check=True, capture_output=True, text=True).stdout
    run = json.loads(out)
    if run["status"] != 0:
        sys.exit(f"{argv[0]} failed: wait status {run['status']}")
    return run


def paired_runs(launcher, paths, rounds, rng):
    runs = {name: [] for name in paths}
    for _ in range(rounds):
        order = list(paths)
        rng.shuffle(order)
        for name in order:
            runs[name].append(launch(launcher, [paths[name]]))
    return runs


def time_maxrss(path):
    """Peak RSS in KiB as /usr/bin/time reports it, for the cross-check."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1])


def callgrind_instructions(path):
    """Instructions from exec to exit, counted by callgrind. Callgrind runs one
    thread at a time, so for mutex_sum this is the count without contention."""
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def file_facts(path):
    dynamic = subprocess.run(["readelf", "-dW", path], capture_output=True, text=True, check=True).stdout
    return {"bytes": os.path.getsize(path), "needed": re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)}


PERF_EVENTS = ["syscalls:sys_enter_futex", "cpu-migrations"]


def perf_usable():
    """None when perf can count the events here, else why it cannot."""
    if shutil.which("perf") is None:
        return "perf is not installed (Debian package linux-perf)"
    probe = subprocess.run(["perf", "stat", "-x,", "-e", ",".join(PERF_EVENTS), "--", "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0 or "<not supported>" in probe.stderr or "<not counted>" in probe.stderr:
        return "perf cannot count " + " and ".join(PERF_EVENTS) + " here: " + probe.stderr.strip()[-300:]
    return None


def perf_counts(path):
    """The events of PERF_EVENTS from the file perf stat -x, -o wrote."""
    counts = {}
    with open(path) as f:
        for line in f:
            fields = line.split(",")
            if len(fields) > 2 and fields[2] in PERF_EVENTS:
                counts[fields[2]] = int(fields[0])
    return {"futex_calls": counts["syscalls:sys_enter_futex"], "cpu_migrations": counts["cpu-migrations"]}


def lock_costs(args):
    """Per thread count: single runs of the locked scheme, each counted by
    rusage (through the launcher) and, where it is allowed, by perf in the
    same run. perf also counts the launcher, which makes no futex calls."""
    perf_problem = perf_usable()
    table = {"perf_problem": perf_problem, "runs": {}}
    with tempfile.TemporaryDirectory() as tmp:
        counts = os.path.join(tmp, "perf.csv")
        prefix = () if perf_problem else ("perf", "stat", "-x,", "-o", counts, "-e", ",".join(PERF_EVENTS), "--")
        for threads in THREAD_COUNTS:
            runs = []
            for _ in range(COUNT_RUNS):
                run = launch(args.launch, [args.locked_add_run, str(threads)], prefix)
                if perf_problem is None:
                    run.update(perf_counts(counts))
                runs.append(run)
            table["runs"][str(threads)] = runs
    return table


def traced(args, argv):
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "handoffs.json")
        # LD_PRELOAD splits at spaces, so the tracer goes in by name and is
        # found on the library path.
        folder, name = os.path.split(os.path.abspath(args.handoff_trace))
        env = dict(os.environ, LD_PRELOAD=name, LD_LIBRARY_PATH=folder, HANDOFF_REPORT=report)
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, env=env)
        with open(report) as f:
            return json.load(f)


def handoffs(args):
    first_cpu = str(min(os.sched_getaffinity(0)))
    configurations = {f"scheme, {n} thread{'s' if n > 1 else ''}": [args.locked_add_run, str(n)]
                      for n in THREAD_COUNTS}
    configurations["mutex_sum"] = [args.mutex_sum]
    configurations["mutex_sum on one CPU"] = ["taskset", "-c", first_cpu, args.mutex_sum]
    return {name: [traced(args, argv) for _ in range(TRACE_RUNS)] for name, argv in configurations.items()}


def machine(compiler):
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return {"cpu": model, "cores": len(os.sched_getaffinity(0)), "kernel": platform.release(), "compiler": version}


def run_benchmark(binary, out, *flags):
    subprocess.run([binary, f"--benchmark_out={out}", "--benchmark_out_format=json", *flags], check=True)


def save(results, name, data):
    with open(os.path.join(results, name + ".json"), "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("out", "compiler", "launch", "locked-add", "locked-add-run", "handoff-trace", "roster",
                 "mutex-sum", "mutex-sum-plain-c", "mutex-sum-modern", "school-records", "school-records-minimal-c"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()
    for tool in ("valgrind", "readelf", "taskset", "/usr/bin/time", "gnuplot"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: run scripts/install-deps bench as root")
    results = os.path.join(args.out, "results")
    os.makedirs(results, exist_ok=True)
    rng = random.Random(SEED)
    paths = {"mutex_sum": args.mutex_sum, "mutex_sum_plain_c": args.mutex_sum_plain_c,
             "mutex_sum_modern": args.mutex_sum_modern, "school_records": args.school_records,
             "school_records_minimal_c": args.school_records_minimal_c}

    save(results, "machine", machine(args.compiler))
    print("whole programs, paired and interleaved", flush=True)
    programs = {"groups": PROGRAM_GROUPS, "runs": {}, "time_maxrss_kib": {}, "instructions": {}, "files": {}}
    for group, names in PROGRAM_GROUPS.items():
        programs["runs"].update(paired_runs(args.launch, {n: paths[n] for n in names}, ROUNDS[group], rng))
    for name, path in paths.items():
        programs["time_maxrss_kib"][name] = [time_maxrss(path) for _ in range(TIME_RUNS)]
        programs["files"][name] = file_facts(path)
    print("instructions, with callgrind", flush=True)
    for name, path in paths.items():
        programs["instructions"][name] = [callgrind_instructions(path)
                                          for _ in range(3 if name.startswith("school") else 1)]
    save(results, "programs", programs)

    print("lock costs and hand-offs", flush=True)
    save(results, "lock_costs", lock_costs(args))
    save(results, "handoffs", handoffs(args))

    print("locked addition and roster growth (Google Benchmark)", flush=True)
    run_benchmark(args.locked_add, os.path.join(results, "locked_add.json"), "--benchmark_repetitions=5",
                  "--benchmark_min_time=0.2", "--benchmark_enable_random_interleaving=true")
    run_benchmark(args.roster, os.path.join(results, "roster.json"))


if __name__ == "__main__":
    main()
