#!/usr/bin/env python3
"""The gate, which every bench runs, within the plan's `seconds` in all.
First the verdict: interleaved rounds of the verdict group alone on every
CPU this process may use, until the rule decides on the pair under test
(measure.until_decided) or the verdict's time cap is reached, and the
verdict printed. Then a later phase in the time that is left: the memory
group's peak RSS, callgrind's instruction counts of the instructions group,
and the gate group on each of the plan's later CPU counts (the least busy
CPUs, chosen before each block). The clock is read before every pair of
rounds and every later step, which starts only if it can end in time at the
pace seen so far. Writes gate.json beside machine.json for report.py.

usage: run_gate.py --plan PLAN --paths PATHS --out DIR --compiler CXX"""

import functools

import figures
import measure
import plan as plans
import wording


def memory(plan, paths, host, runs, deadline):
    """Peak RSS in KiB of each entry of the memory group, from `runs` runs
    through the launcher, while the time lasts. The programs start
    directly, not through taskset, whose own peak would be the launcher's
    reading. The test bench_peak_rss_method holds these readings to each
    program's own high-water mark."""
    names = plans.members(plan, "memory")
    steps = [functools.partial(host.launch, [paths[plans.binary(plan, name)]]) for _ in range(runs) for name in names]
    table = {name: [] for name in names}
    for number, run in enumerate(measure.in_time(host, deadline, steps)):
        table[names[number % len(names)]].append(run["maxrss_kib"])
    return table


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
    found = measure.in_time(host, deadline, [functools.partial(host.instructions, paths[plans.binary(plan, n)])
                                     for n in counted])
    counts = {n: [] for n in plans.members(plan, "instructions")}
    for n, count in zip(counted, found):
        counts[n].append(count)
    blocks = []
    pair_seconds = 2 * run_seconds * len(names) * len(sizes)
    for number in range(config["later_blocks"]):
        if host.clock() + config["busy_sample_seconds"] + pair_seconds > deadline:
            break
        chosen = measure.least_busy_sets(plan, host, sizes)
        print(f"gate, later phase: block {number + 1} of {config['later_blocks']}, up to "
              f"{config['later_rounds_per_block']} rounds on "
              + "; ".join(f"{label}: CPUs {plans.cpu_list(cpus)}" for label, cpus in chosen.items()), flush=True)
        runs, pair_seconds = measure.block_on(plan, paths, host, chosen, names, config["later_rounds_per_block"], rng, deadline,
                                      pair_seconds)
        if not runs[sizes[0][0]][names[0]]:
            break
        blocks.append({"cpus": chosen, "runs": runs})
    cut = (len(found) < len(counted) or len(blocks) < config["later_blocks"]
           or any(len(r) < config["memory_runs"] for r in rss.values())
           or any(len(b["runs"][sizes[0][0]][names[0]]) < config["later_rounds_per_block"] for b in blocks))
    return {"cpu_sets": [label for label, _ in sizes], "missing_cpu_counts": missing, "blocks": blocks,
            "memory": rss, "instructions": counts, "cut": cut}


def gate(plan, paths, out, rng, host):
    """The verdict first: rounds of the verdict group alone on every CPU this
    process may use, until the rule decides on the pair under test or the
    verdict's time cap is reached, and the verdict printed. Then the later
    phase, until the gate's own time cap, counted from the start of the
    verdict."""
    started = host.clock()
    config = plan["gate"]
    deadline = started + config["seconds"]
    names = plans.members(plan, "verdict")
    pairs = plans.pairs(plan, "verdict")
    control = next(p for p in pairs if p.get("control"))
    judged = next(p for p in pairs if p.get("wall_margin"))
    argvs = {name: plans.command(plan, paths, name, host.allowed, host.allowed) for name in names}
    print(f"gate: rounds of {', '.join(names)} on CPUs {plans.cpu_list(host.allowed)} until the rule decides, "
          f"for at most {config['verdict_seconds']} s; {config['seconds']} s in all", flush=True)
    blocks, looks, stopped, pair_seconds = measure.until_decided(
        host, argvs, (judged["a"], judged["b"]), (control["a"], control["b"]), config, rng, started,
        started + min(config["verdict_seconds"], config["seconds"]))
    verdict = {"cpus": host.allowed, "blocks": blocks, "looks": looks, "stopped": stopped,
               "seconds": host.clock() - started}
    print(wording.verdict_line(figures.verdict(plan, verdict)), flush=True)
    later_started = host.clock()
    later = later_phase(plan, paths, host, rng, deadline, pair_seconds / (2 * len(argvs)))
    later["seconds"] = host.clock() - later_started
    print(f"gate, later phase: {later['seconds']:.0f} s" + (", cut by the time cap" if later["cut"] else ""),
          flush=True)
    measure.save(out, "gate", {"verdict": verdict, "later": later})


def main():
    args, plan, paths, host, rng = measure.start("gate", __doc__, ["valgrind", "taskset", "gnuplot"])
    gate(plan, paths, args.out, rng, host)


if __name__ == "__main__":
    main()
