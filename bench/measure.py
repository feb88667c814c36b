"""The measuring module of the benchmarks, which the gate, the calibration
and the studies (run_gate.py, run_calibration.py, studies/run_studies.py
and studies/rounds.py) share: one run of a program through the small
launcher, interleaved rounds in blocks, each CPU's busy share and the least
busy CPUs, perf's counts, the gate's stopping rule, fresh copies of a file,
the machine's identity, saving, and the command line and set-up every
driver starts from. Nothing here names an entry: the plan does."""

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

import plan as plans
import stats
import wording

SEED = 20261220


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
    return Host(launch=functools.partial(launch, launcher), clock=time.monotonic,
                cpu_shares=functools.partial(busy_shares, read=read_stat, sleep=time.sleep),
                instructions=callgrind_instructions, allowed=sorted(os.sched_getaffinity(0)))


def read_stat():
    with open("/proc/stat") as f:
        return f.read()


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


def perf_counts(path, events):
    """The counts of `events` that `perf stat -x, -o path` wrote, by event."""
    found = {}
    with open(path) as f:
        for line in f:
            fields = line.split(",")
            if len(fields) > 2 and fields[2] in events:
                found[fields[2]] = int(fields[0])
    return found


def save(out, name, data):
    with open(os.path.join(out, name + ".json"), "w") as f:
        json.dump(data, f)
        f.write("\n")


def cpu_times(text):
    """Each CPU's (total, idle) jiffies from /proc/stat's text; idle counts
    waiting for I/O too."""
    found = {}
    for line in text.splitlines():
        name, *fields = line.split()
        if name.startswith("cpu") and name != "cpu":
            values = list(map(int, fields))
            found[int(name[3:])] = (sum(values), values[3] + values[4])
    return found


def shares_between(before, after, cpus):
    """The share of the time between two cpu_times() readings that each CPU
    of `cpus` spent busy."""
    shares = {}
    for cpu in cpus:
        total = after[cpu][0] - before[cpu][0]
        idle = after[cpu][1] - before[cpu][1]
        shares[cpu] = 1 - idle / total if total > 0 else 0.0
    return shares


def busy_shares(cpus, seconds, read, sleep):
    """The share of `seconds` that each CPU of `cpus` spent busy, from two
    readings of /proc/stat's text by `read`, `sleep` apart."""
    before = cpu_times(read())
    sleep(seconds)
    return shares_between(before, cpu_times(read()), cpus)


def least_busy(shares, count):
    """The `count` CPUs of `shares` that were least busy (the lower number
    first among equals), in numeric order."""
    return sorted(sorted(shares, key=lambda cpu: (shares[cpu], cpu))[:count])


def until_decided(host, argvs, pair, control, config, rng, started, deadline):
    """The gate's stopping rule: whole blocks of `rounds_per_block`
    interleaved rounds of `argvs` ({name: argv}), the pair under test `pair`
    and the A/A control `control` (pairs of names) each read as a ratio of
    whole blocks (stats.blocked) widened by the calibration factor, until
    the rule (stats.decision) gives a verdict at a check, or until
    `deadline`, the time cap, leaves no room for another block at the pace
    of the longest so far. A block the cap cuts short is left out. Checks
    come from `least_rounds` on, each when the rounds have grown by
    `check_growth`, and once more at the time cap. Returns the blocks, each
    check (both figures and the decision, with its rounds and seconds), why
    they stopped ("decided" or "time cap") and the longest pair of rounds'
    seconds."""
    blocks, looks = [], []
    check_at = config["least_rounds"]
    size = config["rounds_per_block"]
    pair_seconds = block_seconds = 0.0
    while True:
        over = host.clock() + block_seconds > deadline
        if not over:
            start = host.clock()
            block, pair_seconds = rounds(host, argvs, size, rng, deadline, pair_seconds)
            block_seconds = max(block_seconds, host.clock() - start)
            if len(block[pair[0]]) == size:
                blocks.append(block)
            over = host.clock() + block_seconds > deadline
        done = size * len(blocks)
        if (done >= check_at or over) and blocks:
            figures = {key: stats.blocked(blocks, *names, config["calibration_factor"])
                       for key, names in (("pair", pair), ("control", control))}
            seconds = host.clock() - started
            look = {**figures, "rounds": done, "seconds": seconds,
                    **stats.decision(figures["pair"], figures["control"], config["margin"], seconds)}
            looks.append(look)
            print(f"  {done} rounds, {seconds:.0f} s: {wording.interval(look['pair'])}, A/A control "
                  f"{wording.interval(look['control'])} ({wording.interval_kind(config['calibration_factor'])}): "
                  f"{look['verdict']}", flush=True)
            if look["verdict"] != "inconclusive":
                return blocks, looks, "decided", pair_seconds
            check_at = max(round(check_at * config["check_growth"]), done + size)
        if over:
            return blocks, looks, "time cap", pair_seconds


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


def start(kind, description, tools, studies=False):
    """The command line every driver takes, the tools it needs checked, and
    the machine saved: (arguments, plan, paths, host, rng)."""
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("plan", "paths", "out", "compiler", *(["elf-check"] if studies else [])):
        parser.add_argument(f"--{name}", required=True)
    args = parser.parse_args()
    need(tools)
    plan = plans.load(args.plan)
    with open(args.paths) as f:
        paths = json.load(f)
    os.makedirs(args.out, exist_ok=True)
    save(args.out, "machine", machine(args.compiler))
    return args, plan, paths, real_host(paths[plan["launcher"]]), random.Random(f"{SEED}|{kind}")
