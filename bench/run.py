#!/usr/bin/env python3
"""Runs the benchmarks of the plan and saves the raw results as JSON, with
the machine that produced them, for report.py.

usage: run.py gate|studies|calibrate --plan PLAN --paths PATHS --out DIR --compiler CXX --elf-check CHECK_ELF
              [--comparisons CALIBRATION_LOG]

`gate` runs what every bench runs, within the plan's `seconds` in all.
First the verdict: interleaved rounds of the verdict group alone on every
CPU this process may use, until the A/A control settles or the verdict's
time cap is reached, and the verdict printed. Then a later phase in the time
that is left: the memory group's peak RSS, callgrind's instruction counts of
the instructions group, and the gate group on each of the plan's later CPU
counts (the least busy CPUs, chosen before each block). The clock is read
before every pair of rounds and every later step, which starts only if it
can end in time at the pace seen so far. `calibrate` runs independent comparisons of identical files through
the gate's stopping rule and time cap. `studies` runs the study groups:
their rounds, the rounds of the groups measured on each of their own CPU
counts, the placement facts, the lock costs, the hand-off traces and
the Google Benchmark programs. PATHS is the map from entry names to built
files that CMake writes. Nothing here names an entry: the plan does."""

import argparse
import dataclasses
import datetime
import functools
import json
import math
import os
import platform
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from typing import Callable

import figures
import plan as plans
import stats
import wording

SEED = 20261220
YARDSTICK_PLACE = "in the yardstick's place"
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


@dataclasses.dataclass
class Host:
    """What the runner takes from the machine: one run of a command through
    the launcher, the clock, each CPU's busy share over some seconds, an
    instruction count, and the CPUs this process may use. The real ones come
    from real_host(); a test passes its own."""
    launch: Callable
    clock: Callable
    cpu_shares: Callable
    instructions: Callable
    allowed: list


def real_host(launcher):
    def read_stat():
        with open("/proc/stat") as f:
            return f.read()

    return Host(launch=functools.partial(launch, launcher), clock=time.monotonic,
                cpu_shares=functools.partial(busy_shares, read=read_stat, sleep=time.sleep),
                instructions=callgrind_instructions, allowed=sorted(os.sched_getaffinity(0)))


def rounds(host, argvs, count, rng, deadline=math.inf, pair_seconds=0.0):
    """`count` rounds, each running every command of `argvs` once, so that
    drift of the machine hits all alike. The orders come in pairs: a fresh
    random order, then the same order reversed. Every command then holds
    each place in a round equally often, whatever the draw, and a command
    cannot gain from running early or late in a round. A pair starts only
    if it can end by `deadline` at the pace of the longest pair so far (or
    `pair_seconds`, the pace seen before), so a block may end short. Returns
    the runs and that longest pair's seconds."""
    runs = {key: [] for key in argvs}
    order = list(argvs)
    for number in range(0, count, 2):
        start = host.clock()
        if start + pair_seconds > deadline:
            break
        for turn in range(min(2, count - number)):
            if turn == 0:
                rng.shuffle(order)
            else:
                order.reverse()
            for key in order:
                runs[key].append(host.launch(argvs[key]))
        pair_seconds = max(pair_seconds, host.clock() - start)
    return runs, pair_seconds


def in_time(host, deadline, steps):
    """The results of `steps` (functions of no arguments), run in turn while
    each can end by `deadline` at the pace of the longest one so far."""
    results, longest = [], 0.0
    for step in steps:
        start = host.clock()
        if start + longest > deadline:
            break
        results.append(step())
        longest = max(longest, host.clock() - start)
    return results


CPU_FIELDS = {"vendor_id": "vendor", "cpu family": "family", "model": "model", "model name": "model_name",
              "stepping": "stepping"}


def cpu_identity(cpuinfo):
    """The CPU as /proc/cpuinfo's first processor names it: vendor, family,
    model, stepping and model name, each "unknown" where it is missing."""
    found = dict.fromkeys(CPU_FIELDS.values(), "unknown")
    for line in cpuinfo.split("\n\n")[0].splitlines():
        key, _, value = line.partition(":")
        if key.strip() in CPU_FIELDS:
            found[CPU_FIELDS[key.strip()]] = value.strip()
    return found


def machine(compiler):
    with open("/proc/cpuinfo") as f:
        cpu = cpu_identity(f.read())
    version = subprocess.run([compiler, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    return {"cpu": cpu["model_name"], **cpu, "cpus": len(os.sched_getaffinity(0)), "online_cpus": os.cpu_count(),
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


def memory(plan, paths, host, runs, deadline):
    """Peak RSS in KiB of each entry of the memory group, from `runs` runs
    through the launcher, while the time lasts. The programs start
    directly, not through taskset, whose own peak would be the launcher's
    reading. The test bench_peak_rss_method holds these readings to each
    program's own high-water mark."""
    names = plans.members(plan, "memory")
    steps = [functools.partial(host.launch, [paths[plans.binary(plan, name)]]) for _ in range(runs) for name in names]
    table = {name: [] for name in names}
    for number, run in enumerate(in_time(host, deadline, steps)):
        table[names[number % len(names)]].append(run["maxrss_kib"])
    return table


def busy_shares(cpus, seconds, read, sleep):
    """The share of `seconds` that each CPU of `cpus` spent busy (not idle,
    not waiting for I/O), from two readings of /proc/stat's text by `read`,
    `sleep` apart."""
    def times():
        found = {}
        for line in read().splitlines():
            name, *fields = line.split()
            if name.startswith("cpu") and name != "cpu":
                values = list(map(int, fields))
                found[int(name[3:])] = (sum(values), values[3] + values[4])
        return found

    before = times()
    sleep(seconds)
    after = times()
    shares = {}
    for cpu in cpus:
        total = after[cpu][0] - before[cpu][0]
        idle = after[cpu][1] - before[cpu][1]
        shares[cpu] = 1 - idle / total if total > 0 else 0.0
    return shares


def least_busy(shares, count):
    """The `count` CPUs of `shares` that were least busy (the lower number
    first among equals), in numeric order."""
    return sorted(sorted(shares, key=lambda cpu: (shares[cpu], cpu))[:count])


def until_settled(host, argvs, control, config, rng, started, deadline):
    """The gate's stopping rule: blocks of interleaved rounds of `argvs`
    ({name: argv}) until the A/A control `control` (a pair of names), read
    with its interval widened by the calibration factor, is settled at a
    check, or until `deadline`, the time cap, leaves no room for another
    pair of rounds (the last block may then end short). Checks come from
    `least_rounds` on, each when the rounds have grown by `check_growth`,
    and once more at the time cap. Only the control is read: the pair under
    test is never looked at before the end. Returns the blocks, the control
    at each check, why they stopped ("settled" or "time cap") and the
    longest pair of rounds' seconds."""
    blocks, looks = [], []
    check_at = config["least_rounds"]
    pair_seconds = 0.0
    while True:
        block, pair_seconds = rounds(host, argvs, config["rounds_per_block"], rng, deadline, pair_seconds)
        if block[control[0]]:
            blocks.append(block)
        done = sum(len(b[control[0]]) for b in blocks)
        over = host.clock() + pair_seconds > deadline
        if done >= check_at or over:
            figure = stats.calibrated(blocks, *control, config["calibration_factor"])
            looks.append({**figure, "seconds": host.clock() - started})
            print(f"  {done} rounds, {host.clock() - started:.0f} s: A/A control {wording.interval(figure)} "
                  f"({wording.interval_kind(config['calibration_factor'])})", flush=True)
            if stats.control_settled(figure, config["margin"]):
                return blocks, looks, "settled", pair_seconds
            if over:
                return blocks, looks, "time cap", pair_seconds
            check_at = max(round(check_at * config["check_growth"]), done + config["rounds_per_block"])


def least_busy_sets(plan, host, sizes):
    """Each CPU count of `sizes` ((label, size) pairs), as the least busy
    CPUs of those allowed, just now, by label."""
    shares = host.cpu_shares(host.allowed, plan["gate"]["busy_sample_seconds"])
    return {label: least_busy(shares, size) for label, size in sizes}


def block_on(plan, paths, host, chosen, names, count, rng, deadline=math.inf, pair_seconds=0.0):
    """One block of `count` rounds of `names` on each CPU set of `chosen`
    ({label: cpus}), interleaved across the sets: the runs, by label and
    then name, and the longest pair of rounds' seconds."""
    argvs = {(label, name): plans.command(plan, paths, name, host.allowed, cpus)
             for label, cpus in chosen.items() for name in names}
    runs, pair_seconds = rounds(host, argvs, count, rng, deadline, pair_seconds)
    return {label: {name: runs[label, name] for name in names} for label in chosen}, pair_seconds


def later_phase(plan, paths, host, rng, deadline, run_seconds):
    """The gate's second phase, after the verdict, until `deadline`: peak
    RSS and instruction counts, then fixed blocks of the gate group's
    rounds on each CPU count of `later_counts`, every count's CPUs chosen
    afresh before each block as the least busy of those allowed. Each step
    starts only if it can end by the deadline: the blocks at the pace of
    `run_seconds` a run (the verdict's) until their own pairs show theirs.
    What the deadline cut off is left out, and `cut` says so."""
    config = plan["gate"]
    names = plans.members(plan, "gate")
    sizes, missing = plans.cpu_counts(config["later_counts"], host.allowed)
    print("gate, later phase: peak RSS through the launcher", flush=True)
    rss = memory(plan, paths, host, config["memory_runs"], deadline)
    print("gate, later phase: instructions, with callgrind", flush=True)
    counted = [n for n in plans.members(plan, "instructions") for _ in range(config["instruction_runs"])]
    found = in_time(host, deadline, [functools.partial(host.instructions, paths[plans.binary(plan, n)])
                                     for n in counted])
    counts = {n: [] for n in plans.members(plan, "instructions")}
    for n, count in zip(counted, found):
        counts[n].append(count)
    blocks = []
    pair_seconds = 2 * run_seconds * len(names) * len(sizes)
    for number in range(config["later_blocks"]):
        if host.clock() + config["busy_sample_seconds"] + pair_seconds > deadline:
            break
        chosen = least_busy_sets(plan, host, sizes)
        print(f"gate, later phase: block {number + 1} of {config['later_blocks']}, up to "
              f"{config['rounds_per_block']} rounds on "
              + "; ".join(f"{label}: CPUs {plans.cpu_list(cpus)}" for label, cpus in chosen.items()), flush=True)
        runs, pair_seconds = block_on(plan, paths, host, chosen, names, config["rounds_per_block"], rng, deadline,
                                      pair_seconds)
        if not runs[sizes[0][0]][names[0]]:
            break
        blocks.append({"cpus": chosen, "runs": runs})
    cut = (len(found) < len(counted) or len(blocks) < config["later_blocks"]
           or any(len(r) < config["memory_runs"] for r in rss.values())
           or any(len(b["runs"][sizes[0][0]][names[0]]) < config["rounds_per_block"] for b in blocks))
    return {"cpu_sets": [label for label, _ in sizes], "missing_cpu_counts": missing, "blocks": blocks,
            "memory": rss, "instructions": counts, "cut": cut}


def gate(plan, paths, out, rng, host, comparisons=None):
    """The verdict first: rounds of the verdict group alone on every CPU this
    process may use, and of a fresh copy of the program, stopped by the A/A
    control or the verdict's time cap, and the verdict printed; the copy's
    runs are appended to the calibration's log `comparisons`, if given, as
    one comparison of identical files at this CPU count. Then the later
    phase, until the gate's own time cap, counted from the start of the
    verdict."""
    started = host.clock()
    config = plan["gate"]
    deadline = started + config["seconds"]
    names = plans.members(plan, "verdict")
    control = next(p for p in plans.pairs(plan, "verdict") if p.get("control"))
    argvs = {name: plans.command(plan, paths, name, host.allowed, host.allowed) for name in names}
    # One more comparison of identical files at this run's CPU count: a
    # fresh copy of the program in the yardstick's place, in the same rounds,
    # stopped by the same control, never read before the end.
    equal = identical_files(plan, paths)[YARDSTICK_PLACE]
    argvs[YARDSTICK_PLACE] = plans.on_cpus([equal], host.allowed)
    print(f"gate: rounds of {', '.join(names)} and a fresh copy of {plan['calibration']['program']} on CPUs "
          f"{plans.cpu_list(host.allowed)} until the A/A control settles, for at most {config['verdict_seconds']} s; "
          f"{config['seconds']} s in all", flush=True)
    blocks, looks, stopped, pair_seconds = until_settled(
        host, argvs, (control["a"], control["b"]), config, rng, started,
        started + min(config["verdict_seconds"], config["seconds"]))
    verdict = {"cpus": host.allowed, "blocks": blocks, "looks": looks, "stopped": stopped,
               "seconds": host.clock() - started, "in the yardstick's place": equal}
    save(out, "verdict", verdict)
    if comparisons:
        program = plan["calibration"]["program"]
        row = {"from": "gate", "cpus": host.allowed, "allowed": host.allowed, "stopped": stopped,
               "calibration_factor": config["calibration_factor"], "seconds": verdict["seconds"],
               "block_rounds": config["rounds_per_block"], "block_sizes": [len(b[program]) for b in blocks],
               "walls": {role: [r["wall_ns"] for b in blocks for r in b[name]]
                         for role, name in (("program", program), ("control", control["a"]),
                                            (YARDSTICK_PLACE, YARDSTICK_PLACE))}}
        os.makedirs(os.path.dirname(comparisons), exist_ok=True)
        with open(comparisons, "a") as log:
            log.write(json.dumps(row) + "\n")
    print(wording.verdict_line(figures.verdict(plan, verdict)), flush=True)
    later_started = host.clock()
    later = later_phase(plan, paths, host, rng, deadline, pair_seconds / (2 * len(argvs)))
    later["seconds"] = host.clock() - later_started
    print(f"gate, later phase: {later['seconds']:.0f} s" + (", cut by the time cap" if later["cut"] else ""),
          flush=True)
    save(out, "gate", {"verdict": verdict, "later": later})


def fresh_copy(source, beside, length, letter):
    """A new file, byte for byte `source`, in the folder of `beside` under a
    name of `letter`s that makes its path `length` bytes long: a new inode
    and new page-cache pages each time. It is made under another name and
    renamed into place, so that another calibration from the same build
    never starts a half-written file."""
    folder = os.path.dirname(beside)
    path = os.path.join(folder, "")
    path += letter * (length - len(path))
    if len(path) != length or os.path.dirname(path) != folder:
        sys.exit(f"cannot place a copy of {source} under a path of {length} bytes beside {beside}")
    part = tempfile.NamedTemporaryFile(dir=folder, prefix=".identical.", delete=False)
    part.close()
    try:
        shutil.copy2(source, part.name)
        os.replace(part.name, path)
    except OSError:
        os.unlink(part.name)
        raise
    return path


def identical_files(plan, paths):
    """A comparison's three files, byte for byte the program the gate
    measures, in the roles of the gate's three: the program, a fresh copy
    under a path of the gate's copy's length as the A/A control, and a
    fresh copy under a path of the program's own length in the place of the
    yardstick. Each comparison makes its own copies, so no two share a file."""
    program = paths[plan["calibration"]["program"]]
    copy = paths[next(e["name"] for e in plan["entries"] if e.get("copy_of") == plan["calibration"]["program"])]
    return {"program": program, "control": fresh_copy(program, copy, len(copy), "c"),
            YARDSTICK_PLACE: fresh_copy(program, copy, len(program), "e")}


def calibrate(plan, paths, out, host):
    """Independent comparisons of identical files, each its own runs and its
    own fresh copies, through the gate's stopping rule and verdict time cap,
    on each CPU count of the plan's calibration (its CPUs the least busy of
    those this process may use, read just before it): the interval in the
    yardstick's place should hold 1, and the share that leaves it out is the
    method's own error rate here. Each comparison is appended to
    comparisons.jsonl as it ends, so a run cut short keeps what it measured,
    and a later run adds comparisons to those already there, up to the
    plan's number for each count: a calibration can be made in parts, under
    different CPU limits."""
    config = plan["calibration"]
    gate_config = plan["gate"]
    sizes, missing = plans.cpu_counts(config["cpu_counts"], host.allowed)
    save(out, "calibration", {"cpu_counts": [label for label, _ in sizes], "cpu_count_sizes": [s for _, s in sizes],
                              "missing_cpu_counts": missing, "files": identical_files(plan, paths)})
    log_path = os.path.join(out, "comparisons.jsonl")
    done = {size: 0 for _, size in sizes}
    if os.path.exists(log_path):
        with open(log_path) as f:
            for line in f:
                size = len(json.loads(line)["cpus"])
                done[size] = done.get(size, 0) + 1
    with open(log_path, "a") as log:
        while any(done[size] < config["comparisons"] for _, size in sizes):
            for label, size in sizes:
                if done[size] >= config["comparisons"]:
                    continue
                number = done[size]
                started = host.clock()
                cpus = least_busy_sets(plan, host, [(label, size)])[label]
                rng = random.Random(f"{SEED}|{size}|{number}")
                files = identical_files(plan, paths)
                argvs = {name: plans.on_cpus([path], cpus) for name, path in files.items()}
                blocks, _, stopped, _ = until_settled(host, argvs, ("control", "program"), gate_config, rng, started,
                                                      started + gate_config["verdict_seconds"])
                row = {"number": number, "cpus": cpus, "allowed": host.allowed, "stopped": stopped,
                       "calibration_factor": gate_config["calibration_factor"],
                       "seconds": host.clock() - started, "block_rounds": gate_config["rounds_per_block"],
                       "block_sizes": [len(b["program"]) for b in blocks],
                       "walls": {name: [r["wall_ns"] for b in blocks for r in b[name]] for name in files}}
                log.write(json.dumps(row) + "\n")
                log.flush()
                done[size] += 1
                print(f"calibration: comparison {number + 1} of {config['comparisons']} on {size} CPUs "
                      f"({plans.cpu_list(cpus)}): {stopped} after {sum(row['block_sizes'])} rounds, "
                      f"{row['seconds']:.0f} s", flush=True)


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
        block = {g: rounds(host, argvs, config["rounds_per_block"], rng)[0] for g, argvs in groups.items()}
        for g, (study, sizes) in by_count.items():
            chosen = least_busy_sets(plan, host, sizes)
            block[g] = block_on(plan, paths, host, chosen, plans.members(plan, g), study["rounds_per_block"], rng)[0]
            cpu_sets.setdefault(g, []).append(chosen)
        blocks.append(block)
    checked = [e["name"] for e in plan["entries"] if e.get("check_placement")]
    print("studies: placement, lock costs and hand-offs", flush=True)
    save(out, "studies", {"blocks": blocks,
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
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["gate", "studies", "calibrate"])
    for name in ("plan", "paths", "out", "compiler", "elf-check"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--comparisons", help="the calibration's log, to which a gate run adds its comparison")
    args = parser.parse_args()
    need({"gate": ["valgrind", "taskset", "gnuplot"], "calibrate": ["taskset"],
          "studies": ["taskset", "gnuplot", "readelf", "objdump"]}[args.kind])
    plan = plans.load(args.plan)
    with open(args.paths) as f:
        paths = json.load(f)
    os.makedirs(args.out, exist_ok=True)
    save(args.out, "machine", machine(args.compiler))
    rng = random.Random(SEED)
    host = real_host(paths[plan["launcher"]])
    if args.kind == "gate":
        gate(plan, paths, args.out, rng, host, args.comparisons)
    elif args.kind == "calibrate":
        calibrate(plan, paths, args.out, host)
    else:
        studies(plan, paths, args.out, rng, args.elf_check, host)


if __name__ == "__main__":
    main()
