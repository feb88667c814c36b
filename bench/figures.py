"""Every figure of the gate's, the calibration's and the studies' reports,
computed from the drivers' raw results with stats.py into plain data:
numbers, names and lists, no text. report.py lays them out and run_gate.py
prints the
verdict from them; neither computes one."""

import random
import statistics

import plan as plans
import stats


def judged_label(cpus):
    return str(len(cpus))


def verdict(plan, raw):
    """The verdict phase's figures, recomputed from its blocks: the pair
    under test and the A/A control as ratios of whole blocks widened by the
    calibration factor, the rounds of every check the run made, and the
    rule's decision with its reasons."""
    config = plan["gate"]
    factor = config["calibration_factor"]
    pairs = plans.pairs(plan, "verdict")
    control_pair = next(p for p in pairs if p.get("control"))
    judged = next(p for p in pairs if p.get("wall_margin"))
    blocks = raw["blocks"]
    control = with_half_width(stats.blocked(blocks, control_pair["a"], control_pair["b"], factor))
    figure = stats.blocked(blocks, judged["a"], judged["b"], factor)
    return {"label": judged["label"], "control_label": control_pair["label"], "cpus": judged_label(raw["cpus"]),
            "cpu_list": raw["cpus"], "cpu_text": plans.cpu_list(raw["cpus"]), "figure": figure, "control": control,
            "stopped": raw["stopped"], "seconds": raw["seconds"], "verdict_seconds": config["verdict_seconds"],
            "margin": config["margin"], "calibration_factor": factor,
            "looks": [look["rounds"] for look in raw["looks"]], "blocks": len(blocks),
            "programs": list(blocks[0]) if blocks else [],
            **stats.decision(figure, control, config["margin"], raw["seconds"])}


def with_half_width(figure):
    return {**figure, "half_width": stats.half_width(figure)}


def used_cpus(blocks, label):
    """The CPUs a later-phase count ran on, block by block."""
    return [block["cpus"][label] for block in blocks if label in block["cpus"]]


def same_model(a, b):
    """Whether two CPU records name one CPU model: vendor, family and model
    alike, each known."""
    keys = ("vendor", "family", "model")
    return all(str(a.get(k, "unknown")) == str(b.get(k, "unknown")) != "unknown" for k in keys)


def measured_where(plan, host, allowed):
    """Where the plan's calibration factor was chosen and where the rule's
    error rate was measured, each against this run's CPU model, and which
    error-rate row is this run's CPU count (by size, "all" being every CPU
    online)."""
    config = plan["gate"]
    rate = plan["calibration"].get("error_rate")
    own_size = len(allowed)
    rows = []
    if rate:
        for row in rate["counts"]:
            size = row["size"]
            rows.append({**row, "this_count": size == own_size})
    return {"factor": config["calibration_factor"], "factor_from": config["calibration_factor_from"],
            "this_count": own_size, "this_count_measured": any(row["this_count"] for row in rows),
            "factor_on_this_model": same_model(config["calibration_factor_from"], host),
            "error_rate": rate and {**rate, "counts": rows},
            "error_rate_on_this_model": bool(rate) and same_model(rate["machine"], host)}


def missing_counts(counts, host):
    """Each CPU count the later phase asked for and could not give, and
    why: more CPUs than the machine has online, or more than this run was
    allowed (a taskset around the build)."""
    return [{"count": count, "online": host["online_cpus"], "allowed": host["cpus"],
             "why": "not on this machine" if int(count) > host["online_cpus"] else "confined"}
            for count in counts]


def gate(plan, raw, host):
    """Every figure of the gate report, as the summary holds them; `host` is
    the machine the run recorded."""
    config = plan["gate"]
    factor = config["calibration_factor"]
    later = raw["later"]
    names = plans.members(plan, "gate")
    pairs = plans.pairs(plan, "gate")
    figures = {"verdict": verdict(plan, raw["verdict"]), "later_seconds": later["seconds"],
               "seconds": raw["verdict"]["seconds"] + later["seconds"], "gate_seconds": config["seconds"],
               "later_sets": [], "missing_cpu_counts": missing_counts(later["missing_cpu_counts"], host),
               "margin": config["margin"], "calibration_factor": factor,
               "allowed": host["cpus"], "online": host["online_cpus"],
               "measured_where": measured_where(plan, host, raw["verdict"]["cpus"]), "programs": {}, "pairs": [],
               "memory": [], "instructions": [], "later_blocks": config["later_blocks"],
               "later_rounds_per_block": config["later_rounds_per_block"],
               "later_rounds": [len(next(iter(next(iter(b["runs"].values())).values()))) for b in later["blocks"]],
               "cut": later["cut"]}
    for label in later["cpu_sets"]:
        blocks = [block["runs"][label] for block in later["blocks"] if label in block["runs"]]
        if not blocks:
            continue
        size = len(later["blocks"][0]["cpus"][label])
        figures["later_sets"].append({"label": label, "size": size, "cpus": used_cpus(later["blocks"], label)})
        figures["programs"][label] = stats.programs(blocks, names)
        figures["pairs"] += [{"label": p["label"], "a": p["a"], "b": p["b"], "cpus": label, "size": size,
                              "control": bool(p.get("control")),
                              **with_half_width(stats.blocked(blocks, p["a"], p["b"], factor))}
                             for p in pairs]
    for name, readings in later["memory"].items():
        figures["memory"].append({"name": name, "what": plans.entry(plan, name)["what"],
                                  "launch": stats.spread(readings)})
    for pair in plans.pairs(plan, "instructions"):
        if "instruction_limit" in pair:
            counts = later["instructions"]
            measured = counts.get(pair["a"]) and counts.get(pair["b"])
            figures["instructions"].append({"label": pair["label"], "limit": pair["instruction_limit"],
                                            **(stats.instructions(counts, pair["a"], pair["b"],
                                                                  pair["instruction_limit"]) if measured else {})})
    return figures


def comparison_blocks(row):
    """One calibration comparison's blocks, {role: [runs]} each, from its
    wall times, which it keeps block by block."""
    walls = row["walls"]
    return [{role: [{"wall_ns": w} for w in walls[role][k]] for role in walls}
            for k in range(len(walls["program"]))]


def drift(blocks, a, b, resamples=200):
    """How far the blocks' medians of log(a / b) spread beyond what the
    rounds' scatter within the blocks gives them: their standard deviation
    over the one each block's median has when its own rounds are resampled
    (a bootstrap within blocks, with a fixed seed). Near 1 without drift;
    None for fewer than two blocks."""
    ratios = [stats.log_ratios(block, a, b) for block in blocks]
    if len(ratios) < 2:
        return None
    rng = random.Random(stats.SEED)
    within = statistics.fmean(statistics.variance([statistics.median(rng.choices(r, k=len(r)))
                                                   for _ in range(resamples)]) for r in ratios) ** 0.5
    return statistics.stdev(statistics.median(r) for r in ratios) / within if within else None


def calibration(plan, raw, rows):
    """The rule's error rate on identical files, by number of CPUs, from the
    calibration's comparisons (`rows`): in each, the interval the rule
    stopped with in the yardstick's place, widened by the factor the
    comparison ran with and as computed; the share leaving out 1 with its
    exact binomial interval, the verdicts the rule gave, and the drift
    between the blocks of the pair in the yardstick's place."""
    by_size = {size: [] for size in raw.get("cpu_count_sizes", [])}
    for row in rows:
        by_size.setdefault(len(row["cpus"]), []).append(row)
    counts = []
    for size, part in sorted(by_size.items()):
        entry = {"size": size, "comparisons": len(part)}
        if part:
            blocks = [comparison_blocks(r) for r in part]
            widened = [stats.blocked(b, *plans.IDENTICAL_PAIR, r["calibration_factor"]) for b, r in zip(blocks, part)]
            computed = [stats.blocked(b, *plans.IDENTICAL_PAIR) for b in blocks]
            drifts = [d for d in (drift(b, *plans.IDENTICAL_PAIR) for b in blocks) if d is not None]
            seconds = [r["seconds"] for r in part]
            entry.update({
                "factors": sorted({r["calibration_factor"] for r in part}),
                "verdicts": {v: sum(r["verdict"] == v for r in part) for v in ("met", "not met", "inconclusive")},
                "misses": stats.misses(widened), "misses_bound": stats.clopper_pearson(stats.misses(widened), len(part)),
                "misses_computed": stats.misses(computed),
                "misses_computed_bound": stats.clopper_pearson(stats.misses(computed), len(part)),
                "drift": stats.spread(drifts) if drifts else None,
                "rounds": stats.spread([f["rounds"] for f in widened]), "seconds": stats.spread(seconds),
                "seconds_total": sum(seconds),
                "cpus_used": {plans.cpu_list(c): sum(r["cpus"] == list(c) for r in part)
                              for c in sorted({tuple(r["cpus"]) for r in part})},
                "figures": [{k: f[k] for k in ("ratio", "low", "high", "rounds")} for f in widened]})
        counts.append(entry)
    return {"counts": counts, "missing_counts": raw.get("missing_cpu_counts", []),
            "comparisons_asked": plan["calibration"]["comparisons"]}


def studies(plan, raw, google):
    blocks = raw["blocks"]
    figures = {"pairs": [], "derived": [], "placement": raw["placement"], "lock_costs": [], "handoffs": [],
               "google_benchmark": []}
    for group in plan["studies"]["round_groups"]:
        group_blocks = [block[group] for block in blocks]
        for pair in plans.pairs(plan, group):
            figures["pairs"].append({"group": group, "label": pair["label"],
                                     **stats.paired(group_blocks, pair["a"], pair["b"])})
    figures["by_cpu_count"] = []
    for group, study in plan["studies"].get("cpu_count_groups", {}).items():
        # Each block chose its CPUs afresh; the counts are the same in all.
        labels = list(raw["cpu_sets"][group][0])
        cells = {name: {label: stats.paired([block[group][label] for block in blocks], name, study["against"])
                        for label in labels}
                 for name in plans.members(plan, group) if name != study["against"]}
        figures["by_cpu_count"].append({"group": group, "against": study["against"], "cpu_sets": labels,
                                        "ratios": cells})
    for d in plan["derived"]:
        group_blocks = [block[d["group"]] for block in blocks]
        figures["derived"].append({"group": d["group"], "label": d["label"],
                                   **stats.derived(group_blocks, d["terms"], d.get("percent_of"))})
    for key, runs in raw["lock_costs"]["runs"].items():
        row = {"configuration": key, "runs": len(runs), "wall_ms": stats.spread([stats.wall_ms(r) for r in runs])}
        for counter in ("futex_calls", "nvcsw", "nivcsw", "cpu_migrations"):
            if counter in runs[0]:
                row[counter] = stats.spread([r[counter] for r in runs])
        figures["lock_costs"].append(row)
    figures["perf_problem"] = raw["lock_costs"]["perf_problem"]
    for key, reports in raw["handoffs"].items():
        figures["handoffs"].append({"configuration": key, **stats.handoffs(reports)})
    for group, data in google.items():
        for case, by_argument in stats.repetitions(data).items():
            for argument, reps in sorted(by_argument.items()):
                figures["google_benchmark"].append(
                    {"group": group, "case": case, "argument": argument, "repetitions": len(reps),
                     "real_ms": stats.spread([1e3 * stats.real_seconds(r) for r in reps]),
                     "cpu_ms": stats.spread([1e3 * stats.cpu_seconds(r) for r in reps])})
    return figures
