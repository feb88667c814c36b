#!/usr/bin/env python3
"""The calibration: independent comparisons of identical files through the
gate's own rule (measure.until_decided) and verdict time cap, on each CPU
count of the plan's calibration, in turn, so that whatever drifts over the
hours hits every count. Each comparison runs three files, byte for byte the
program the gate measures, in the roles of the gate's three, and the
interval it stops with in the yardstick's place should hold 1: the share
that leaves it out is the rule's error rate here. Each comparison is
appended to comparisons.jsonl as it ends, so a run cut short keeps what it
measured, and a later run adds comparisons to those already there, up to
the plan's number for each count. Nothing else writes that log.

usage: run_calibration.py --plan PLAN --paths PATHS --out DIR --compiler CXX"""

import json
import os
import random

import measure
import plan as plans

def identical_files(plan, paths):
    """A comparison's three files by role: the program, a fresh copy under a
    path of the gate's copy's length as the A/A control, and a fresh copy
    under a path of the program's own length in the yardstick's place. Each
    comparison makes its own copies, so no two share a file."""
    program = paths[plan["calibration"]["program"]]
    copy = paths[next(e["name"] for e in plan["entries"] if e.get("copy_of") == plan["calibration"]["program"])]
    return dict(zip(plans.IDENTICAL_ROLES, (program, measure.fresh_copy(program, copy, len(copy), "c"),
                            measure.fresh_copy(program, copy, len(program), "e"))))


def done_by_size(log_path):
    done = {}
    if os.path.exists(log_path):
        with open(log_path) as f:
            for line in f:
                size = len(json.loads(line)["cpus"])
                done[size] = done.get(size, 0) + 1
    return done


def calibrate(plan, paths, out, host):
    config = plan["calibration"]
    gate = plan["gate"]
    sizes, missing = plans.cpu_counts(config["cpu_counts"], host.allowed)
    measure.save(out, "calibration", {"cpu_counts": [label for label, _ in sizes],
                                      "cpu_count_sizes": [s for _, s in sizes], "missing_cpu_counts": missing})
    log_path = os.path.join(out, "comparisons.jsonl")
    done = {size: 0 for _, size in sizes} | done_by_size(log_path)
    with open(log_path, "a") as log:
        while any(done[size] < config["comparisons"] for _, size in sizes):
            for label, size in sizes:
                if done[size] >= config["comparisons"]:
                    continue
                number = done[size]
                started = host.clock()
                cpus = measure.least_busy_sets(plan, host, [(label, size)])[label]
                rng = random.Random(f"{measure.SEED}|{size}|{number}")
                files = identical_files(plan, paths)
                argvs = {role: plans.on_cpus([path], cpus) for role, path in files.items()}
                blocks, looks, stopped, _ = measure.until_decided(
                    host, argvs, plans.IDENTICAL_PAIR, plans.IDENTICAL_CONTROL, gate, rng, started,
                    started + gate["verdict_seconds"])
                row = {"number": number, "cpus": cpus, "allowed": host.allowed, "stopped": stopped,
                       "verdict": looks[-1]["verdict"] if looks else "inconclusive",
                       "calibration_factor": gate["calibration_factor"], "seconds": host.clock() - started,
                       "walls": {role: [[r["wall_ns"] for r in b[role]] for b in blocks] for role in plans.IDENTICAL_ROLES}}
                log.write(json.dumps(row) + "\n")
                log.flush()
                done[size] += 1
                print(f"calibration: comparison {number + 1} of {config['comparisons']} on {size} CPUs "
                      f"({plans.cpu_list(cpus)}): {row['verdict']} ({stopped}) after {len(blocks)} blocks, "
                      f"{row['seconds']:.0f} s", flush=True)


def main():
    args, plan, paths, host, _ = measure.start("calibrate", __doc__, ["taskset"])
    calibrate(plan, paths, args.out, host)


if __name__ == "__main__":
    main()
