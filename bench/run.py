#!/usr/bin/env python3
"""Runs the benchmarks and counts and saves every figure as JSON under
OUT/results, with the machine that produced them. report.py turns them into
plots and RESULTS.md. The programs and tools it runs come by name from the
JSON map that CMake writes (--programs); CMake's `benchmarks` target passes
it."""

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

# Whole programs run in rounds; each round runs every entry of a group once,
# in a fresh random order, so that drift of the machine hits all alike. The
# rounds come in blocks spread across the bench, with other work between
# them, so that a verdict must hold in each block and not only in one stretch
# of time. mutex_sum_copy is mutex_sum byte for byte: the control that shows
# the method's own noise. The levers are settings and builds that mutex_sum
# does not take, each against the same program started the same way: the
# taskset entries run it through taskset on one CPU and on all of them, the
# env entries through env with and without a glibc tunable.
GROUPS = {"mutex_sum": ["mutex_sum", "mutex_sum_copy", "mutex_sum_plain_c", "mutex_sum_straddling", "mutex_sum_modern",
                        "mutex_sum_modern_one_line", "threads_start_c", "threads_start_cpp"],
          "levers": ["mutex_sum", "mutex_sum_static_pie", "mutex_sum_native", "mutex_sum_all_cpus",
                     "mutex_sum_one_cpu", "mutex_sum_env", "mutex_sum_spin_tunable"],
          "school_records": ["school_records", "school_records_minimal_c"]}
BLOCKS = 3
ROUNDS = {"mutex_sum": 200, "levers": 30, "school_records": 150}  # per block
# Binaries whose worker loop and whose `lock` and `ans` are checked for their
# placement, as the release tests check mutex_sum's.
PLACEMENT_CHECKED = ["mutex_sum", "mutex_sum_plain_c", "mutex_sum_straddling", "mutex_sum_static_pie",
                     "mutex_sum_native"]
# Spinning before sleeping: glibc applies it to adaptive mutexes only.
SPIN_TUNABLE = "GLIBC_TUNABLES=glibc.pthread.mutex_spin_count=1000"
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


def commands(paths):
    """The command line of every entry of GROUPS, by name."""
    taskset = shutil.which("taskset")
    cpus = sorted(os.sched_getaffinity(0))
    entries = {name: [path] for name, path in paths.items()}
    entries["mutex_sum_all_cpus"] = [taskset, "-c", ",".join(map(str, cpus)), paths["mutex_sum"]]
    entries["mutex_sum_one_cpu"] = [taskset, "-c", str(cpus[0]), paths["mutex_sum"]]
    env = shutil.which("env")
    entries["mutex_sum_env"] = [env, paths["mutex_sum"]]
    entries["mutex_sum_spin_tunable"] = [env, SPIN_TUNABLE, paths["mutex_sum"]]
    return entries


def paired_runs(launcher, argvs, rounds, rng):
    runs = {name: [] for name in argvs}
    for _ in range(rounds):
        order = list(argvs)
        rng.shuffle(order)
        for name in order:
            runs[name].append(launch(launcher, argvs[name]))
    return runs


def block(launcher, entries, rng, number):
    print(f"whole programs, paired and interleaved: block {number + 1} of {BLOCKS}", flush=True)
    return {group: paired_runs(launcher, {n: entries[n] for n in names}, ROUNDS[group], rng)
            for group, names in GROUPS.items()}


def placement(elf_check, path):
    """Whether the worker loop of `path` lies in one 64-byte line, and
    whether `lock` and `ans` do, with the checks' own words."""
    facts = {}
    for key, check in (("loop", "loop-line"), ("lock", "lock-line")):
        result = subprocess.run(["sh", elf_check, check, path], capture_output=True, text=True)
        facts[key] = {"one_line": result.returncode == 0, "detail": result.stderr.strip()}
    return facts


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


def lock_costs(paths):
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
                run = launch(paths["launch"], [paths["locked_add_run"], str(threads)], prefix)
                if perf_problem is None:
                    run.update(perf_counts(counts))
                runs.append(run)
            table["runs"][str(threads)] = runs
    return table


def traced(paths, argv):
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "handoffs.json")
        # LD_PRELOAD splits at spaces, so the tracer goes in by name and is
        # found on the library path.
        folder, name = os.path.split(os.path.abspath(paths["handoff_trace"]))
        env = dict(os.environ, LD_PRELOAD=name, LD_LIBRARY_PATH=folder, HANDOFF_REPORT=report)
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, env=env)
        with open(report) as f:
            return json.load(f)


def handoffs(paths):
    first_cpu = str(min(os.sched_getaffinity(0)))
    configurations = {f"scheme, {n} thread{'s' if n > 1 else ''}": [paths["locked_add_run"], str(n)]
                      for n in THREAD_COUNTS}
    configurations["mutex_sum"] = [paths["mutex_sum"]]
    configurations["mutex_sum on one CPU"] = ["taskset", "-c", first_cpu, paths["mutex_sum"]]
    return {name: [traced(paths, argv) for _ in range(TRACE_RUNS)] for name, argv in configurations.items()}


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
    for name in ("out", "compiler", "programs", "elf-check"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()
    for tool in ("valgrind", "readelf", "objdump", "taskset", "/usr/bin/time", "gnuplot"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: run scripts/install-deps bench as root")
    with open(args.programs) as f:
        paths = json.load(f)
    results = os.path.join(args.out, "results")
    os.makedirs(results, exist_ok=True)
    rng = random.Random(SEED)
    entries = commands(paths)
    measured = sorted({name for names in GROUPS.values() for name in names if name in paths})

    save(results, "machine", machine(args.compiler))
    programs = {"groups": GROUPS, "blocks": [], "time_maxrss_kib": {}, "instructions": {}, "files": {},
                "placement": {name: placement(args.elf_check, paths[name]) for name in PLACEMENT_CHECKED}}
    programs["blocks"].append(block(paths["launch"], entries, rng, 0))
    for name in measured:
        programs["time_maxrss_kib"][name] = [time_maxrss(paths[name]) for _ in range(TIME_RUNS)]
        programs["files"][name] = file_facts(paths[name])
    print("instructions, with callgrind", flush=True)
    for name in measured:
        programs["instructions"][name] = [callgrind_instructions(paths[name])
                                          for _ in range(3 if name.startswith("school") else 1)]

    programs["blocks"].append(block(paths["launch"], entries, rng, 1))
    print("lock costs and hand-offs", flush=True)
    save(results, "lock_costs", lock_costs(paths))
    save(results, "handoffs", handoffs(paths))

    programs["blocks"].append(block(paths["launch"], entries, rng, 2))
    save(results, "programs", programs)
    print("locked addition and roster growth (Google Benchmark)", flush=True)
    run_benchmark(paths["locked_add_bench"], os.path.join(results, "locked_add.json"), "--benchmark_repetitions=5",
                  "--benchmark_min_time=0.2", "--benchmark_enable_random_interleaving=true")
    run_benchmark(paths["roster_bench"], os.path.join(results, "roster.json"))


if __name__ == "__main__":
    main()
