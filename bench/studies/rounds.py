#!/usr/bin/env python3
"""Runs one study: blocks of interleaved rounds, each round running every
program once on every cell, and saves every run's wall time as DIR/NAME.json
for compute.py. Nothing is computed here; the rounds, the launch and the
busy shares are the bench's own (bench/measure.py).

usage: rounds.py --launcher LAUNCH --out DIR --name NAME --blocks B --rounds R
                 --program NAME=PATH ... --cell LABEL=CPUS[+hog:CPU] ...
                 [--probe --ping-pong PING_PONG [--pick-pairs]] [--perf] [--fresh NAME=SOURCE] [--seed S]

A cell is a CPU list for taskset. A cell with "+hog:CPU" runs the same
programs on the same CPUs with a busy loop of this study's own on CPU for
the length of each of its runs: load from another process, and nothing
else, changed. Each round runs every (cell, program) once in a random
order, and the next round runs the same order reversed, so that no run
gains from its place in a round (measure.rounds). With --probe, each round starts and ends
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
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import measure  # noqa: E402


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
        result = measure.launch(launcher, [path], [*prefix, "taskset", "-c", cpus])
    finally:
        if spinner is not None:
            spinner.kill()
            spinner.wait()
    if not counts:
        return result["wall_ns"]
    found = measure.perf_counts(counts, PERF_EVENTS)
    return {"wall_ns": result["wall_ns"], **{PERF_EVENTS[event]: n for event, n in found.items()}}


def block_rounds(args, cells, programs, probed, counts, rng):
    """One block's rounds, each a row of every (cell, program)'s wall time
    (and counts), and with --probe each probed cell's round trip read as
    the round starts and as it ends."""
    keys = [(c, p) for c in cells for p in programs]
    readings = []

    def one(key):
        if len(readings) % len(keys) == 0:
            readings.append({c: probe(args.ping_pong, expand(cells[c]["cpus"])) for c in probed})
        else:
            readings.append(None)
        cell, name = key
        got = run(args.launcher, cells[cell]["cpus"], programs[name], cells[cell]["hog"], counts)
        if len(readings) % len(keys) == 0:
            first = readings[-len(keys)]
            readings[-len(keys)] = {c: [first[c], probe(args.ping_pong, expand(cells[c]["cpus"]))] for c in probed}
        return got

    host = measure.Host(launch=one, clock=time.monotonic, cpu_shares=None, instructions=None, allowed=[])
    runs, _ = measure.rounds(host, {k: k for k in keys}, args.rounds, rng)
    rows = []
    for turn in range(args.rounds):
        row = {"walls": {c: {} for c in cells}}
        for cell, name in keys:
            got = runs[cell, name][turn]
            if counts:
                row.setdefault("counts", {}).setdefault(cell, {})[name] = got
                got = got["wall_ns"]
            row["walls"][cell][name] = got
        row["probe"] = readings[turn * len(keys)]
        rows.append(row)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--name", required=True)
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
        label, setting = c.split("=", 1)
        cpus, _, hog = setting.partition("+hog:")
        cells[label] = {"cpus": cpus, "hog": hog or None}
    rng = random.Random(args.seed)
    scratch = tempfile.TemporaryDirectory()
    counts = os.path.join(scratch.name, "perf.csv") if args.perf else None
    if args.pick_pairs:
        cells = {"near": {"cpus": None, "hog": None}, "far": {"cpus": None, "hog": None}}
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
        started, before = time.time(), measure.cpu_times(measure.read_stat())
        with open("/proc/loadavg") as f:
            load = float(f.read().split()[0])
        rounds = block_rounds(args, cells, programs, probed, counts, rng)
        with open("/proc/loadavg") as f:
            load_after = float(f.read().split()[0])
        after = measure.cpu_times(measure.read_stat())
        study["blocks"].append({"picked": picked, "started": started, "seconds": time.time() - started, "load": [load, load_after],
                                "busy": measure.shares_between(before, after, after), "rounds": rounds})
        print(f"block {number + 1} of {args.blocks}: {time.time() - started:.0f} s, load {load:.1f} to "
              f"{load_after:.1f}", flush=True)
        measure.save(args.out, args.name, study)


if __name__ == "__main__":
    main()
