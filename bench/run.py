#!/usr/bin/env python3
"""Runs the benchmarks of the plan and saves the raw results as JSON, with
the machine that produced them, for report.py.

usage: run.py gate|studies --plan PLAN --paths PATHS --out DIR --compiler CXX --elf-check CHECK_ELF

`gate` runs what every bench runs: the gate group in interleaved rounds on
each CPU count of the plan, and callgrind's instruction counts of the
instructions group. `studies` runs the study groups: their rounds,
the placement facts, the lock costs, the hand-off traces and the Google
Benchmark programs. PATHS is the map from entry names to built files that
CMake writes. Nothing here names an entry: the plan does."""

import argparse
import datetime
import json
import os
import platform
import random
import re
import shutil
import subprocess
import sys
import tempfile

import plan as plans

SEED = 20261220
PERF_EVENTS = ["syscalls:sys_enter_futex", "cpu-migrations"]


def need(tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        sys.exit(f"missing: {', '.join(missing)}; install them first with\n  scripts/install-deps bench\n"
                 "(as root; as another user it names what is missing)")


def launch(launcher, argv, prefix=()):
    """One run of `argv` from the small static launcher (bench/launch.c):
    wall time, CPU time, peak RSS, context switches and wait status. The
    launcher does not search PATH, so the command's own is looked up here."""
    argv = [shutil.which(argv[0]) or argv[0], *argv[1:]]
    out = subprocess.run([*prefix, launcher, *argv], check=True, capture_output=True, text=True).stdout
    run = json.loads(out)
    if run["status"] != 0:
        sys.exit(f"{argv} failed: wait status {run['status']}")
    return run


def rounds(launcher, argvs, count, rng):
    """`count` rounds, each running every command of `argvs` once in a fresh
    random order, so that drift of the machine hits all alike."""
    runs = {key: [] for key in argvs}
    for _ in range(count):
        order = list(argvs)
        rng.shuffle(order)
        for key in order:
            runs[key].append(launch(launcher, argvs[key]))
    return runs


def machine(compiler):
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return {"cpu": model, "cpus": len(os.sched_getaffinity(0)), "online_cpus": os.cpu_count(),
            "kernel": platform.release(), "compiler": version, "date": datetime.date.today().isoformat()}


def callgrind_instructions(path):
    """Instructions from exec to exit, counted by callgrind. Callgrind runs
    one thread at a time, so for a threaded program this is the count
    without contention."""
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def save(out, name, data):
    with open(os.path.join(out, name + ".json"), "w") as f:
        json.dump(data, f)
        f.write("\n")


def gate(plan, paths, out, rng):
    allowed = os.sched_getaffinity(0)
    config = plan["gate"]
    sets, missing = plans.cpu_sets(config["cpu_counts"], allowed)
    names = plans.members(plan, "gate")
    launcher = paths[plan["launcher"]]
    argvs = {f"{label}|{name}": plans.command(plan, paths, name, allowed, cpus)
             for label, cpus in sets for name in names}
    blocks = []
    for number in range(config["blocks"]):
        print(f"gate: block {number + 1} of {config['blocks']}, {config['rounds_per_block']} rounds of "
              f"{len(argvs)} runs", flush=True)
        runs = rounds(launcher, argvs, config["rounds_per_block"], rng)
        blocks.append({label: {name: runs[f"{label}|{name}"] for name in names} for label, _ in sets})
    counted = plans.members(plan, "instructions")
    print("gate: instructions, with callgrind", flush=True)
    counts = {n: [callgrind_instructions(paths[plans.binary(plan, n)]) for _ in range(config["instruction_runs"])]
              for n in counted}
    save(out, "gate", {"cpu_sets": [{"label": label, "cpus": cpus} for label, cpus in sets],
                       "missing_cpu_counts": missing, "blocks": blocks, "instructions": counts})


def placement(elf_check, path):
    """Whether the worker loop of `path` lies in one 64-byte line, and whether
    `lock` and `ans` do, with the checks' own words."""
    facts = {}
    for key, check in (("loop", "loop-line"), ("lock", "lock-line")):
        result = subprocess.run(["sh", elf_check, check, path], capture_output=True, text=True)
        facts[key] = {"one_line": result.returncode == 0, "detail": result.stderr.strip()}
    return facts


def perf_problem():
    """None when perf can count PERF_EVENTS here, else why it cannot."""
    if shutil.which("perf") is None:
        return "perf is not installed (Debian package linux-perf)"
    probe = subprocess.run(["perf", "stat", "-x,", "-e", ",".join(PERF_EVENTS), "--", "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0 or "<not supported>" in probe.stderr or "<not counted>" in probe.stderr:
        return "perf cannot count " + " and ".join(PERF_EVENTS) + " here: " + probe.stderr.strip()[-300:]
    return None


def perf_counts(path):
    counts = {}
    with open(path) as f:
        for line in f:
            fields = line.split(",")
            if len(fields) > 2 and fields[2] in PERF_EVENTS:
                counts[fields[2]] = int(fields[0])
    return {"futex_calls": counts["syscalls:sys_enter_futex"], "cpu_migrations": counts["cpu-migrations"]}


def lock_costs(plan, paths, launcher, config):
    """Single runs of each lock_costs entry per thread count, counted by
    rusage (through the launcher) and, where allowed, by perf in the same
    run."""
    problem = perf_problem()
    table = {"perf_problem": problem, "runs": {}}
    with tempfile.TemporaryDirectory() as tmp:
        counts = os.path.join(tmp, "perf.csv")
        prefix = () if problem else ("perf", "stat", "-x,", "-o", counts, "-e", ",".join(PERF_EVENTS), "--")
        for name in plans.members(plan, "lock_costs"):
            for threads in config["lock_cost_threads"]:
                runs = []
                for _ in range(config["lock_cost_runs"]):
                    run = launch(launcher, [paths[name], str(threads)], prefix)
                    if problem is None:
                        run.update(perf_counts(counts))
                    runs.append(run)
                table["runs"][f"{name}, {threads} threads"] = runs
    return table


def traced(tracer, argv):
    with tempfile.TemporaryDirectory() as tmp:
        report = os.path.join(tmp, "handoffs.json")
        # LD_PRELOAD splits at spaces, so the tracer goes in by name and is
        # found on the library path.
        folder, name = os.path.split(os.path.abspath(tracer))
        env = dict(os.environ, LD_PRELOAD=name, LD_LIBRARY_PATH=folder, HANDOFF_REPORT=report)
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, env=env)
        with open(report) as f:
            return json.load(f)


def handoffs(plan, paths, config, allowed):
    """Traced runs of each handoffs entry: those that take a thread count at
    each count of the lock-cost study, the others as they are."""
    tracer = paths[config["tracer"]]
    configurations = {}
    for name in plans.members(plan, "handoffs"):
        if name in plans.members(plan, "lock_costs"):
            for threads in config["lock_cost_threads"]:
                configurations[f"{name}, {threads} threads"] = [paths[name], str(threads)]
        else:
            configurations[name] = plans.command(plan, paths, name, allowed)
    return {key: [traced(tracer, argv) for _ in range(config["trace_runs"])] for key, argv in configurations.items()}


def studies(plan, paths, out, rng, elf_check):
    allowed = os.sched_getaffinity(0)
    config = plan["studies"]
    launcher = paths[plan["launcher"]]
    groups = {g: {n: plans.command(plan, paths, n, allowed) for n in plans.members(plan, g)}
              for g in config["round_groups"]}
    blocks = []
    for number in range(config["blocks"]):
        print(f"studies: block {number + 1} of {config['blocks']}", flush=True)
        blocks.append({g: rounds(launcher, argvs, config["rounds_per_block"], rng) for g, argvs in groups.items()})
    checked = [e["name"] for e in plan["entries"] if e.get("check_placement")]
    print("studies: placement, lock costs and hand-offs", flush=True)
    save(out, "studies", {"blocks": blocks,
                          "placement": {n: placement(elf_check, paths[plans.binary(plan, n)]) for n in checked},
                          "lock_costs": lock_costs(plan, paths, launcher, config),
                          "handoffs": handoffs(plan, paths, config, allowed)})
    for group, flags in config["google_benchmark_flags"].items():
        for name in plans.members(plan, group):
            print(f"studies: {name} (Google Benchmark)", flush=True)
            subprocess.run([paths[name], f"--benchmark_out={os.path.join(out, group + '.json')}",
                            "--benchmark_out_format=json", *flags], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["gate", "studies"])
    for name in ("plan", "paths", "out", "compiler", "elf-check"):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()
    need(["valgrind", "taskset", "gnuplot"] if args.kind == "gate" else ["taskset", "gnuplot", "readelf", "objdump"])
    plan = plans.load(args.plan)
    with open(args.paths) as f:
        paths = json.load(f)
    os.makedirs(args.out, exist_ok=True)
    save(args.out, "machine", machine(args.compiler))
    rng = random.Random(SEED)
    if args.kind == "gate":
        gate(plan, paths, args.out, rng)
    else:
        studies(plan, paths, args.out, rng, args.elf_check)


if __name__ == "__main__":
    main()
