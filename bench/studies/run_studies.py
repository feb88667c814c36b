#!/usr/bin/env python3
"""The studies: the rounds of the study groups, the rounds of the groups
measured on each of their own CPU counts, the placement facts, the lock
costs, the hand-off traces and the Google Benchmark programs, saved as
studies.json and the benchmarks' own JSON for report.py.

usage: run_studies.py --plan PLAN --paths PATHS --out DIR --compiler CXX --elf-check CHECK_ELF"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import measure  # noqa: E402
import plan as plans  # noqa: E402

PERF_EVENTS = ["syscalls:sys_enter_futex", "cpu-migrations"]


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
    counts = measure.perf_counts(path, PERF_EVENTS)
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
                    run = measure.launch(launcher, [paths[name], str(threads)], prefix)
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


def studies(plan, paths, out, rng, elf_check, host):
    allowed = host.allowed
    config = plan["studies"]
    launcher = paths[plan["launcher"]]
    groups = {g: {n: plans.command(plan, paths, n, allowed) for n in plans.members(plan, g)}
              for g in config["round_groups"]}
    by_count = {g: (study, plans.cpu_counts(study["cpu_counts"], allowed)[0])
                for g, study in config.get("cpu_count_groups", {}).items()}
    blocks, cpu_sets = [], {}
    for number in range(config["blocks"]):
        print(f"studies: block {number + 1} of {config['blocks']}", flush=True)
        block = {g: measure.rounds(host, argvs, config["rounds_per_block"], rng)[0] for g, argvs in groups.items()}
        for g, (study, sizes) in by_count.items():
            chosen = measure.least_busy_sets(plan, host, sizes)
            block[g] = measure.block_on(plan, paths, host, chosen, plans.members(plan, g), study["rounds_per_block"], rng)[0]
            cpu_sets.setdefault(g, []).append(chosen)
        blocks.append(block)
    checked = [e["name"] for e in plan["entries"] if e.get("check_placement")]
    print("studies: placement, lock costs and hand-offs", flush=True)
    measure.save(out, "studies", {"blocks": blocks,
                          "cpu_sets": cpu_sets,
                          "placement": {n: placement(elf_check, paths[plans.binary(plan, n)]) for n in checked},
                          "lock_costs": lock_costs(plan, paths, launcher, config),
                          "handoffs": handoffs(plan, paths, config, allowed)})
    for group, flags in config["google_benchmark_flags"].items():
        for name in plans.members(plan, group):
            print(f"studies: {name} (Google Benchmark)", flush=True)
            subprocess.run([paths[name], f"--benchmark_out={os.path.join(out, group + '.json')}",
                            "--benchmark_out_format=json", *flags], check=True)


def main():
    args, plan, paths, host, rng = measure.start("studies", __doc__, ["taskset", "gnuplot", "readelf", "objdump"],
                                                 studies=True)
    studies(plan, paths, args.out, rng, args.elf_check, host)


if __name__ == "__main__":
    main()
