#!/usr/bin/env python3
"""Runs the benchmarks of the plan and saves the raw results as JSON, with
the machine that produced them, for report.py.

usage: run.py gate|studies|calibrate --plan PLAN --paths PATHS --out DIR --compiler CXX --elf-check CHECK_ELF

`gate` runs what every bench runs. First the verdict: interleaved rounds of
the verdict group alone on every CPU this process may use, until the A/A
control settles or the time cap is reached, and the verdict printed. Then a
later phase, timed on its own: the gate group on each of the plan's later
CPU counts (the least busy CPUs, chosen before each block), the memory
group's peak RSS and callgrind's instruction counts of the instructions
group. `calibrate` runs independent comparisons of identical files through
the gate's stopping rule and time cap. `studies` runs the study groups:
their rounds, the rounds of the groups measured on each of their own CPU
counts, the placement facts, the lock costs, the hand-off traces and
the Google Benchmark programs. PATHS is the map from entry names to built
files that CMake writes. Nothing here names an entry: the plan does."""

import argparse
import ctypes
import datetime
import json
import os
import platform
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import plan as plans
import report
import stats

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
    """`count` rounds, each running every command of `argvs` once, so that
    drift of the machine hits all alike. The orders come in pairs: a fresh
    random order, then the same order reversed. Every command then holds
    each place in a round equally often, whatever the draw, and a command
    cannot gain from running early or late in a round."""
    runs = {key: [] for key in argvs}
    order = list(argvs)
    for number in range(count):
        if number % 2 == 0:
            rng.shuffle(order)
        else:
            order.reverse()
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


PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT, PTRACE_EVENT_EXIT = 0x40, 6
NOT_TRACEABLE = 126


def own_peak_kib(argv):
    """Peak RSS of one run of `argv` as the program's own memory reads it:
    VmHWM of /proc/PID/status, taken while the program stops at its exit
    under ptrace, before the kernel drops its memory. This is the high-water
    mark of the memory the program got at exec, so unlike wait4's figure
    (the launcher's, or GNU time's %M) it cannot include the pages of the
    process that started it: the figure the launcher's is held against.
    Only the main thread is traced; its exit stop comes after the others
    have gone and before the memory is released. Where this process may not
    trace its children (a sandbox that forbids ptrace), PermissionError."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]

    def ptrace(request, pid, data=0):
        if libc.ptrace(request, pid, None, ctypes.c_void_p(data)) == -1:
            error = ctypes.get_errno()
            raise OSError(error, f"ptrace({request}) of {argv[0]}: {os.strerror(error)}")

    pid = os.fork()
    if pid == 0:
        try:
            null = os.open(os.devnull, os.O_RDWR)
            os.dup2(null, 0)
            os.dup2(null, 1)
            ptrace(PTRACE_TRACEME, 0)
        except OSError as error:
            print(error, file=sys.stderr)
            os._exit(NOT_TRACEABLE)
        try:
            os.execv(argv[0], argv)
        except OSError as error:
            print(error, file=sys.stderr)
        os._exit(127)
    peak = None
    _, status = os.waitpid(pid, 0)
    if os.WIFEXITED(status) and os.WEXITSTATUS(status) == NOT_TRACEABLE:
        raise PermissionError(f"{argv[0]} cannot be traced here, so its own peak cannot be read")
    if os.WIFSTOPPED(status):
        ptrace(PTRACE_SETOPTIONS, pid, PTRACE_O_TRACEEXIT)
        ptrace(PTRACE_CONT, pid)
        while True:
            _, status = os.waitpid(pid, 0)
            if not os.WIFSTOPPED(status):
                break
            deliver = 0
            if status >> 8 == signal.SIGTRAP | PTRACE_EVENT_EXIT << 8:
                with open(f"/proc/{pid}/status") as f:
                    peak = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
            else:
                deliver = os.WSTOPSIG(status)
            ptrace(PTRACE_CONT, pid, deliver)
    if os.waitstatus_to_exitcode(status) != 0 or peak is None:
        sys.exit(f"{argv} failed under ptrace: wait status {status}")
    return peak


def counter_slack_kib():
    """How far wait4's peak may stray from the exact one on this machine.
    The kernel counts a process's file and anonymous pages in per-CPU
    counters that it folds into the total a batch at a time (32 pages, or
    twice the online CPUs where that is more), and wait4 reads the totals
    without what each CPU still holds; /proc's VmHWM sums them exactly."""
    batch = max(32, 2 * os.cpu_count())
    return 2 * (batch - 1) * os.sysconf("SC_PAGE_SIZE") // 1024


def memory(plan, paths, launcher, runs):
    """Peak RSS in KiB of each entry of the memory group, from `runs` runs
    through the launcher and as many read from the program's own memory at
    its exit, with this machine's counter slack. The programs start
    directly, not through taskset, whose own peak would be the launcher's
    reading."""
    table = {}
    for name in plans.members(plan, "memory"):
        argv = [paths[plans.binary(plan, name)]]
        table[name] = {"launch": [launch(launcher, argv)["maxrss_kib"] for _ in range(runs)],
                       "own": [own_peak_kib(argv) for _ in range(runs)], "slack_kib": counter_slack_kib()}
    return table


def busy_shares(cpus, seconds):
    """The share of `seconds` that each CPU of `cpus` spent busy (not idle,
    not waiting for I/O), from two readings of /proc/stat."""
    def read():
        times = {}
        with open("/proc/stat") as f:
            for line in f:
                name, *fields = line.split()
                if name.startswith("cpu") and name != "cpu":
                    values = list(map(int, fields))
                    times[int(name[3:])] = (sum(values), values[3] + values[4])
        return times

    before = read()
    time.sleep(seconds)
    after = read()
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


def clock():
    return time.monotonic()


def until_settled(launcher, argvs, control, config, rng, started):
    """The gate's stopping rule: blocks of interleaved rounds of `argvs`
    ({name: argv}) until the A/A control `control` (a pair of names), read
    with its interval widened by the calibration factor, is settled at a
    check, or until `verdict_seconds` have passed since `started`. Checks
    come from `least_rounds` on, each when the rounds have grown by
    `check_growth`, and once more at the time cap. Only the control is read:
    the pair under test is never looked at before the end. Returns the
    blocks and why they stopped ("settled" or "time cap")."""
    blocks = []
    check_at = config["least_rounds"]
    while True:
        blocks.append(rounds(launcher, argvs, config["rounds_per_block"], rng))
        done = len(blocks) * config["rounds_per_block"]
        over = clock() - started >= config["verdict_seconds"]
        if done >= check_at or over:
            figure = stats.calibrated(blocks, *control, config["calibration_factor"])
            print(f"  {done} rounds, {clock() - started:.0f} s: A/A control {report.interval(figure)} "
                  f"({report.interval_kind(config['calibration_factor'])})", flush=True)
            if stats.control_settled(figure, config["margin"]):
                return blocks, "settled"
            if over:
                return blocks, "time cap"
            check_at = max(round(check_at * config["check_growth"]), done + config["rounds_per_block"])


def least_busy_sets(plan, allowed, sizes):
    """Each CPU count of `sizes` ((label, size) pairs), as the least busy
    CPUs of `allowed` just now, by label."""
    shares = busy_shares(allowed, plan["gate"]["busy_sample_seconds"])
    return {label: least_busy(shares, size) for label, size in sizes}


def block_on(plan, paths, launcher, allowed, chosen, names, count, rng):
    """One block of `count` rounds of `names` on each CPU set of `chosen`
    ({label: cpus}), interleaved across the sets: the runs, by label and
    then name."""
    argvs = {(label, name): plans.command(plan, paths, name, allowed, cpus)
             for label, cpus in chosen.items() for name in names}
    runs = rounds(launcher, argvs, count, rng)
    return {label: {name: runs[label, name] for name in names} for label in chosen}


def later_phase(plan, paths, launcher, allowed, rng):
    """The gate's second phase, after the verdict: fixed blocks of the gate
    group's rounds on each CPU count of `later_counts`, every count's CPUs
    chosen afresh before each block as the least busy of `allowed`; peak
    RSS; instruction counts."""
    config = plan["gate"]
    names = plans.members(plan, "gate")
    sizes, missing = plans.cpu_counts(config["later_counts"], allowed)
    blocks = []
    for number in range(config["later_blocks"]):
        chosen = least_busy_sets(plan, allowed, sizes)
        print(f"gate, later phase: block {number + 1} of {config['later_blocks']}, {config['rounds_per_block']} "
              f"rounds on " + "; ".join(f"{label}: CPUs {plans.cpu_list(cpus)}" for label, cpus in chosen.items()),
              flush=True)
        blocks.append({"cpus": chosen,
                       "runs": block_on(plan, paths, launcher, allowed, chosen, names, config["rounds_per_block"], rng)})
    print("gate, later phase: peak RSS, through the launcher and from each program's own memory", flush=True)
    rss = memory(plan, paths, launcher, config["memory_runs"])
    print("gate, later phase: instructions, with callgrind", flush=True)
    counts = {n: [callgrind_instructions(paths[plans.binary(plan, n)]) for _ in range(config["instruction_runs"])]
              for n in plans.members(plan, "instructions")}
    return {"cpu_sets": [label for label, _ in sizes], "missing_cpu_counts": missing, "blocks": blocks,
            "memory": rss, "instructions": counts}


def gate(plan, paths, out, rng):
    """The verdict first: rounds of the verdict group alone on every CPU this
    process may use, stopped by the A/A control or the time cap, and the
    verdict printed. Then the later phase, which reports its own time."""
    started = clock()
    allowed = sorted(os.sched_getaffinity(0))
    config = plan["gate"]
    names = plans.members(plan, "verdict")
    control = next(p for p in plans.pairs(plan, "verdict") if p.get("control"))
    launcher = paths[plan["launcher"]]
    argvs = {name: plans.command(plan, paths, name, allowed, allowed) for name in names}
    print(f"gate: rounds of {', '.join(names)} on CPUs {plans.cpu_list(allowed)} until the A/A control settles, "
          f"for at most {config['verdict_seconds']} s", flush=True)
    blocks, stopped = until_settled(launcher, argvs, (control["a"], control["b"]), config, rng, started)
    verdict = {"cpus": allowed, "blocks": blocks, "stopped": stopped, "seconds": clock() - started}
    save(out, "verdict", verdict)
    print(report.verdict_line(plan, verdict), flush=True)
    later_started = clock()
    later = later_phase(plan, paths, launcher, allowed, rng)
    later["seconds"] = clock() - later_started
    print(f"gate, later phase: {later['seconds']:.0f} s", flush=True)
    save(out, "gate", {"verdict": verdict, "later": later})


def identical_files(plan, paths, folder):
    """The calibration's three files, byte for byte the program the gate
    measures, in the roles of the gate's three: the program, the gate's own
    copy as the A/A control, and a copy under a path of the program's own
    length in the place of the yardstick."""
    config = plan["calibration"]
    program = paths[config["program"]]
    copy = next(e["name"] for e in plan["entries"] if e.get("copy_of") == config["program"])
    equal = os.path.join(os.path.dirname(paths[copy]), "")
    equal += "e" * (len(program) - len(equal))
    if len(equal) != len(program) or os.path.dirname(equal) != os.path.dirname(paths[copy]):
        sys.exit(f"cannot place a copy of {program} under a path of its own length beside {paths[copy]}")
    # A copy is made beside the path and renamed over it, so that another
    # calibration running from the same build never starts a half-written file.
    part = tempfile.NamedTemporaryFile(dir=os.path.dirname(equal), prefix=".identical.", delete=False)
    part.close()
    try:
        shutil.copy2(program, part.name)
        os.replace(part.name, equal)
    except OSError:
        os.unlink(part.name)
        raise
    return {"program": program, "control": paths[copy], "in the yardstick's place": equal}


def calibrate(plan, paths, out):
    """Independent comparisons of identical files, each its own runs through
    the gate's stopping rule and time cap, on each CPU count of the plan's
    calibration (its CPUs the least busy of those this process may use, read
    just before it): the interval in the yardstick's place should hold 1, and
    the share that leaves it out is the method's own error rate here. Each
    comparison is appended to comparisons.jsonl as it ends, so a run cut
    short keeps what it measured, and a later run adds comparisons to those
    already there, up to the plan's number for each count: a calibration can
    be made in parts, under different CPU limits."""
    allowed = sorted(os.sched_getaffinity(0))
    config = plan["calibration"]
    gate_config = plan["gate"]
    sizes, missing = plans.cpu_counts(config["cpu_counts"], allowed)
    files = identical_files(plan, paths, out)
    launcher = paths[plan["launcher"]]
    save(out, "calibration", {"cpu_counts": [label for label, _ in sizes], "missing_cpu_counts": missing,
                              "files": files})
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
                started = clock()
                cpus = least_busy_sets(plan, allowed, [(label, size)])[label]
                rng = random.Random(f"{SEED}|{size}|{number}")
                argvs = {name: plans.on_cpus([path], cpus) for name, path in files.items()}
                blocks, stopped = until_settled(launcher, argvs, ("control", "program"), gate_config, rng, started)
                row = {"number": number, "cpus": cpus, "allowed": allowed, "stopped": stopped,
                       "calibration_factor": gate_config["calibration_factor"],
                       "seconds": clock() - started, "block_rounds": gate_config["rounds_per_block"],
                       "walls": {name: [r["wall_ns"] for b in blocks for r in b[name]] for name in files}}
                log.write(json.dumps(row) + "\n")
                log.flush()
                done[size] += 1
                print(f"calibration: comparison {number + 1} of {config['comparisons']} on {size} CPUs "
                      f"({plans.cpu_list(cpus)}): {stopped} after {len(blocks) * gate_config['rounds_per_block']} "
                      f"rounds, {row['seconds']:.0f} s", flush=True)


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
    by_count = {g: (study, plans.cpu_counts(study["cpu_counts"], allowed)[0])
                for g, study in config.get("cpu_count_groups", {}).items()}
    blocks, cpu_sets = [], {}
    for number in range(config["blocks"]):
        print(f"studies: block {number + 1} of {config['blocks']}", flush=True)
        block = {g: rounds(launcher, argvs, config["rounds_per_block"], rng) for g, argvs in groups.items()}
        for g, (study, sizes) in by_count.items():
            chosen = least_busy_sets(plan, allowed, sizes)
            block[g] = block_on(plan, paths, launcher, allowed, chosen, plans.members(plan, g),
                                study["rounds_per_block"], rng)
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
    args = parser.parse_args()
    need({"gate": ["valgrind", "taskset", "gnuplot"], "calibrate": ["taskset"],
          "studies": ["taskset", "gnuplot", "readelf", "objdump"]}[args.kind])
    plan = plans.load(args.plan)
    with open(args.paths) as f:
        paths = json.load(f)
    os.makedirs(args.out, exist_ok=True)
    save(args.out, "machine", machine(args.compiler))
    rng = random.Random(SEED)
    if args.kind == "gate":
        gate(plan, paths, args.out, rng)
    elif args.kind == "calibrate":
        calibrate(plan, paths, args.out)
    else:
        studies(plan, paths, args.out, rng, args.elf_check)


if __name__ == "__main__":
    main()
