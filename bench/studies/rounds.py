#!/usr/bin/env python3
"""Runs one study: blocks of interleaved rounds, each round running every
program once on every cell, and saves every run's wall time as JSON for
compute.py. Nothing is computed here.

usage: rounds.py --launcher LAUNCH --out FILE --blocks B --rounds R
                 --program NAME=PATH ... --cell LABEL=CPUS[+hog:CPU] ...
                 [--probe --ping-pong PING_PONG [--pick-pairs]] [--perf] [--fresh NAME=SOURCE] [--seed S]

A cell is a CPU list for taskset. A cell with "+hog:CPU" runs the same
programs on the same CPUs with a busy loop of this study's own on CPU for
the length of each of its runs: load from another process, and nothing
else, changed. Each round runs every (cell, program) once in a random
order, and the next round runs the same order reversed, so that no run
gains from its place in a round. With --probe, each round starts and ends
with the round-trip time of a cache line between the two CPUs of each cell
of two (ping_pong, the least of five short readings), which shows whether
the host has those two virtual CPUs on one of its L3 caches then. With
--pick-pairs, the cells are chosen afresh before each block from a reading
of every pair of the CPUs this process may use: "near", the pair with the
shortest round trip, and "far", the pair with the median one among those
that share no CPU with it; the pairs are saved with the block. With
--perf, every run goes through `perf stat`, which counts its futex calls
and context switches (the launcher's among them, alike for every program).
With --fresh, program NAME's file is made anew from SOURCE before each
block (a new file renamed into place: a new inode and new page-cache
pages, the same bytes and path). Each block
records the load average and each CPU's busy share while it ran."""

import argparse
import json
import os
import random
import shutil
import subprocess
import tempfile
import time

def busy_times():
    """Each CPU's (total, idle) jiffies from /proc/stat."""
    found = {}
    with open("/proc/stat") as f:
        for line in f:
            name, *fields = line.split()
            if name.startswith("cpu") and name != "cpu":
                values = list(map(int, fields))
                found[int(name[3:])] = (sum(values), values[3] + values[4])
    return found


def shares(before, after):
    return {cpu: 1 - (after[cpu][1] - before[cpu][1]) / max(1, after[cpu][0] - before[cpu][0]) for cpu in after}


def expand(cpus):
    """The CPU numbers of a taskset list such as "0-3,7", as strings."""
    found = []
    for part in cpus.split(","):
        first, _, last = part.partition("-")
        found += [str(n) for n in range(int(first), int(last or first) + 1)]
    return found


def probe(ping_pong, cpus, readings_wanted=5):
    """The least of some round-trip times (ns) between the two CPUs."""
    readings = []
    for _ in range(readings_wanted):
        out = subprocess.run([ping_pong, *cpus, "2000"], check=True, capture_output=True, text=True).stdout
        readings.append(float(out))
    return min(readings)


def pick_pairs(ping_pong):
    """The nearest pair of the CPUs this process may use, and the median
    pair of those that share no CPU with it, each with its round trip."""
    cpus = sorted(os.sched_getaffinity(0))
    trips = {(a, b): probe(ping_pong, [str(a), str(b)], 3) for a in cpus for b in cpus if a < b}
    ranked = sorted(trips, key=trips.get)
    near = ranked[0]
    apart = [p for p in ranked if not set(p) & set(near)]
    far = apart[len(apart) // 2]
    return {name: {"cpus": f"{p[0]},{p[1]}", "ns": trips[p]} for name, p in (("near", near), ("far", far))}


PERF_EVENTS = {"syscalls:sys_enter_futex": "futex_calls", "context-switches": "context_switches"}


def run(launcher, cpus, path, hog, counts=None):
    """One run of `path` on `cpus` through the launcher, with a busy loop on
    CPU `hog` (if not None) started before it and ended after it: its wall
    time, and with `counts` (a scratch file's path) also perf's counts."""
    spinner = None
    if hog is not None:
        spinner = subprocess.Popen(["taskset", "-c", hog, "sh", "-c", "while :; do :; done"])
        time.sleep(0.005)
    try:
        prefix = ["perf", "stat", "-x,", "-o", counts, "-e", ",".join(PERF_EVENTS)] if counts else []
        out = subprocess.run([*prefix, "taskset", "-c", cpus, launcher, path], check=True, capture_output=True,
                             text=True).stdout
    finally:
        if spinner is not None:
            spinner.kill()
            spinner.wait()
    result = json.loads(out)
    if result["status"] != 0:
        raise SystemExit(f"{path} on CPUs {cpus} failed: wait status {result['status']}")
    if not counts:
        return result["wall_ns"]
    found = {"wall_ns": result["wall_ns"]}
    with open(counts) as f:
        for line in f:
            fields = line.split(",")
            if len(fields) > 2 and fields[2] in PERF_EVENTS:
                found[PERF_EVENTS[fields[2]]] = int(fields[0])
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--blocks", type=int, required=True)
    parser.add_argument("--rounds", type=int, required=True)
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--cell", action="append")
    parser.add_argument("--probe", action="store_true")
    parser.add_argument("--pick-pairs", action="store_true")
    parser.add_argument("--perf", action="store_true")
    parser.add_argument("--fresh", action="append", default=[])
    parser.add_argument("--ping-pong")
    parser.add_argument("--seed", type=int, default=20270103)
    args = parser.parse_args()
    if args.probe and not args.ping_pong:
        parser.error("--probe needs --ping-pong, the built bench/studies/ping_pong.c")
    programs = dict(p.split("=", 1) for p in args.program)
    cells = {}
    for c in args.cell or []:
        label, spec = c.split("=", 1)
        cpus, _, hog = spec.partition("+hog:")
        cells[label] = {"cpus": cpus, "hog": hog or None}
    rng = random.Random(args.seed)
    scratch = tempfile.TemporaryDirectory()
    counts = os.path.join(scratch.name, "perf.csv") if args.perf else None
    if args.pick_pairs:
        cells = {"near": {"cpus": None, "hog": None}, "far": {"cpus": None, "hog": None}}
    order = [(c, p) for c in cells for p in programs]
    probed = [c for c in cells if args.probe and (args.pick_pairs or len(expand(cells[c]["cpus"])) == 2)]
    study = {"programs": programs, "cells": cells, "probed": probed, "blocks": []}
    for number in range(args.blocks):
        picked = None
        if args.pick_pairs:
            picked = pick_pairs(args.ping_pong)
            for cell, pair in picked.items():
                cells[cell]["cpus"] = pair["cpus"]
        for fresh in args.fresh:
            name, source = fresh.split("=", 1)
            part = programs[name] + ".part"
            shutil.copy2(source, part)
            os.replace(part, programs[name])
        started, before = time.time(), busy_times()
        with open("/proc/loadavg") as f:
            load = float(f.read().split()[0])
        rounds = []
        for turn in range(args.rounds):
            if turn % 2 == 0:
                rng.shuffle(order)
            else:
                order.reverse()
            row = {"walls": {c: {} for c in cells}}
            first = {c: probe(args.ping_pong, expand(cells[c]["cpus"])) for c in probed}
            for cell, name in order:
                got = run(args.launcher, cells[cell]["cpus"], programs[name], cells[cell]["hog"], counts)
                if counts:
                    row.setdefault("counts", {}).setdefault(cell, {})[name] = got
                    got = got["wall_ns"]
                row["walls"][cell][name] = got
            row["probe"] = {c: [first[c], probe(args.ping_pong, expand(cells[c]["cpus"]))] for c in probed}
            rounds.append(row)
        with open("/proc/loadavg") as f:
            load_after = float(f.read().split()[0])
        study["blocks"].append({"picked": picked, "started": started, "seconds": time.time() - started, "load": [load, load_after],
                                "busy": shares(before, busy_times()), "rounds": rounds})
        print(f"block {number + 1} of {args.blocks}: {time.time() - started:.0f} s, load {load:.1f} to "
              f"{load_after:.1f}", flush=True)
        with open(args.out, "w") as f:
            json.dump(study, f)
            f.write("\n")


if __name__ == "__main__":
    main()
