#!/usr/bin/env python3
"""Runs the benchmarks of the plan and saves the raw results as JSON, with
the machine that produced them, for report.py.

usage: run.py gate|studies|calibrate --plan PLAN --paths PATHS --out DIR --compiler CXX --elf-check CHECK_ELF

`gate` runs what every bench runs: the gate group in interleaved rounds on
each CPU count of the plan, block by block until each count's A/A control
settles or the cap is reached, the memory group's peak RSS, and callgrind's
instruction counts of the instructions group. `calibrate` runs the gate's
rounds over identical files of the calibration's program. `studies` runs the study groups: their rounds,
the rounds of the groups measured on each of their own CPU counts, the
placement facts, the lock costs, the hand-off traces and the Google
Benchmark programs. PATHS is the map from entry names to built files that
CMake writes. Nothing here names an entry: the plan does."""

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

import plan as plans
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


def run_block(launcher, commands, count, rng):
    """One block: `count` rounds of every command of `commands`, which is
    {label: {name: argv}} by CPU set and program, interleaved across the
    sets; the runs come back in the same shape."""
    runs = rounds(launcher, {(label, name): argv for label, by_name in commands.items()
                             for name, argv in by_name.items()}, count, rng)
    return {label: {name: runs[label, name] for name in by_name} for label, by_name in commands.items()}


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


def gate(plan, paths, out, rng):
    """Blocks of interleaved rounds on every CPU set of the plan. After each
    block from the plan's least on, a set whose A/A control is settled runs
    no more; the others go on to the plan's cap. Only the control decides:
    the ratio under test is never looked at before the end."""
    allowed = os.sched_getaffinity(0)
    config = plan["gate"]
    sets, missing = plans.cpu_sets(config["cpu_counts"], allowed)
    names = plans.members(plan, "gate")
    control = next(p for p in plans.pairs(plan, "gate") if p.get("control"))
    launcher = paths[plan["launcher"]]
    commands = {label: {name: plans.command(plan, paths, name, allowed, cpus) for name in names}
                for label, cpus in sets}
    running = [label for label, _ in sets]
    blocks = []

    def settled(label):
        figure = stats.calibrated(stats.set_blocks(blocks, label), control["a"], control["b"],
                                  config["calibration_factor"])
        return stats.control_settled(figure, config["margin"])

    for number in range(config["most_blocks"]):
        print(f"gate: block {number + 1} (at most {config['most_blocks']}), {config['rounds_per_block']} rounds of "
              f"{len(running) * len(names)} runs, on {', '.join(running)} CPUs", flush=True)
        blocks.append(run_block(launcher, {label: commands[label] for label in running}, config["rounds_per_block"], rng))
        if number + 1 >= config["least_blocks"]:
            running = [label for label in running if not settled(label)]
        if not running:
            break
    print("gate: peak RSS, through the launcher and from each program's own memory", flush=True)
    rss = memory(plan, paths, launcher, config["memory_runs"])
    counted = plans.members(plan, "instructions")
    print("gate: instructions, with callgrind", flush=True)
    counts = {n: [callgrind_instructions(paths[plans.binary(plan, n)]) for _ in range(config["instruction_runs"])]
              for n in counted}
    save(out, "gate", {"cpu_sets": [{"label": label, "cpus": cpus} for label, cpus in sets],
                       "missing_cpu_counts": missing, "blocks": blocks, "memory": rss, "instructions": counts})


def identical_files(plan, paths, folder):
    """The calibration's files, all byte for byte the program the gate
    measures, by label: the program itself, the same file again under the
    same name, the gate's own copy, a hard link to the program under a
    longer path, and a copy under a path of the program's own length. The
    last two tell the name and path of a file apart from its inode."""
    config = plan["calibration"]
    program = paths[config["program"]]
    copy = next(e["name"] for e in plan["entries"] if e.get("copy_of") == config["program"])
    os.makedirs(folder, exist_ok=True)
    name = os.path.basename(program)
    padding = len(program) + config["longer_path_by"] - len(os.path.join(folder, "")) - len(name) - 1
    longer = os.path.join(folder, "p" * max(padding, 1), name)
    if len(longer) != len(program) + config["longer_path_by"]:
        sys.exit(f"cannot place a link to {program} under a path {config['longer_path_by']} longer in {folder}")
    equal = os.path.join(os.path.dirname(paths[copy]), "")
    equal += "e" * (len(program) - len(equal))
    if len(equal) != len(program) or os.path.dirname(equal) != os.path.dirname(paths[copy]):
        sys.exit(f"cannot place a copy of {program} under a path of its own length beside {paths[copy]}")
    for made in (longer, equal):
        if os.path.lexists(made):
            os.unlink(made)
    os.makedirs(os.path.dirname(longer), exist_ok=True)
    os.link(program, longer)
    shutil.copy2(program, equal)
    return {config["program"]: program, "the same file again": program, "the gate's copy": paths[copy],
            f"a hard link, path {config['longer_path_by']} longer": longer, "a copy, path of equal length": equal}


def calibrate(plan, paths, out):
    """Repetitions of the gate's rounds over identical files only, each with
    its own draw of orders: every interval between two of them should hold
    1, and the share that does not is the method's own error rate here."""
    allowed = os.sched_getaffinity(0)
    config = plan["calibration"]
    sets, missing = plans.cpu_sets(config["cpu_counts"], allowed)
    files = identical_files(plan, paths, os.path.join(out, "files"))
    launcher = paths[plan["launcher"]]
    commands = {label: {name: plans.on_cpus([path], cpus) for name, path in files.items()} for label, cpus in sets}
    repetitions = []
    for repetition in range(config["repetitions"]):
        rng = random.Random(SEED + 1 + repetition)
        blocks = []
        for number in range(config["blocks"]):
            print(f"calibration: repetition {repetition + 1} of {config['repetitions']}, block {number + 1} of "
                  f"{config['blocks']}, {config['rounds_per_block']} rounds of {len(sets) * len(files)} runs",
                  flush=True)
            blocks.append(run_block(launcher, commands, config["rounds_per_block"], rng))
        repetitions.append(blocks)
    save(out, "calibration", {"cpu_sets": [{"label": label, "cpus": cpus} for label, cpus in sets],
                              "missing_cpu_counts": missing, "files": files, "repetitions": repetitions})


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
    by_count = {g: (study, plans.cpu_sets(study["cpu_counts"], allowed)[0])
                for g, study in config.get("cpu_count_groups", {}).items()}
    blocks = []
    for number in range(config["blocks"]):
        print(f"studies: block {number + 1} of {config['blocks']}", flush=True)
        block = {g: rounds(launcher, argvs, config["rounds_per_block"], rng) for g, argvs in groups.items()}
        for g, (study, sets) in by_count.items():
            commands = {label: {n: plans.command(plan, paths, n, allowed, cpus) for n in plans.members(plan, g)}
                        for label, cpus in sets}
            block[g] = run_block(launcher, commands, study["rounds_per_block"], rng)
        blocks.append(block)
    checked = [e["name"] for e in plan["entries"] if e.get("check_placement")]
    print("studies: placement, lock costs and hand-offs", flush=True)
    save(out, "studies", {"blocks": blocks,
                          "cpu_sets": {g: [{"label": label, "cpus": cpus} for label, cpus in sets]
                                       for g, (_, sets) in by_count.items()},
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
