"""Every figure of the gate's, the calibration's and the studies' reports,
computed from run.py's raw results with stats.py into plain data: numbers,
names and lists, no text. report.py lays them out and run.py prints the
verdict from them; neither computes one."""

import plan as plans
import stats


def judged_label(cpus):
    return f"all ({len(cpus)})"


def verdict(plan, raw):
    """The verdict phase's figures: the pair under test and the A/A control
    with their widened intervals, the control at each check the run made,
    and the verdict with its reason."""
    config = plan["gate"]
    factor = config["calibration_factor"]
    pairs = plans.pairs(plan, "verdict")
    control_pair = next(p for p in pairs if p.get("control"))
    judged = next(p for p in pairs if p.get("wall_margin"))
    blocks = raw["blocks"]
    control = with_half_width(stats.calibrated(blocks, control_pair["a"], control_pair["b"], factor))
    figure = stats.calibrated(blocks, judged["a"], judged["b"], factor)
    looks = raw["looks"]
    program = plan["calibration"]["program"]
    own = stats.calibrated(blocks, "in the yardstick's place", program, factor)
    return {"own_comparison": {**own, "holds_one": not stats.excludes_one(own)}, "label": judged["label"], "control_label": control_pair["label"], "cpus": judged_label(raw["cpus"]),
            "cpu_list": raw["cpus"], "cpu_text": plans.cpu_list(raw["cpus"]), "figure": figure, "control": control, "stopped": raw["stopped"],
            "seconds": raw["seconds"], "verdict_seconds": config["verdict_seconds"], "margin": config["margin"],
            "calibration_factor": factor, "looks": [look["rounds"] for look in looks],
            **stats.verdict(figure, control, config["margin"], looks[:-1], raw["seconds"])}


def with_half_width(figure):
    return {**figure, "half_width": stats.half_width(figure)}


def used_cpus(blocks, label):
    """The CPUs a later-phase count ran on, block by block."""
    return [block["cpus"][label] for block in blocks if label in block["cpus"]]


def coverage(calibration, cpus, plan_calibration):
    """What the published calibration measured, by CPU count: its machine,
    each set's misses widened by the plan's factor, and whether the count of
    `cpus`, this run's, is among them."""
    if calibration is None:
        return None
    return {"machine": calibration["machine"], "this_count": len(cpus),
            "rule": {k: plan_calibration[k] for k in ("first_set", "first_set_most_misses")},
            "this_count_measured": any(c["cpus"] == len(cpus) for c in calibration["counts"]), "factor_needed": calibration["factor_needed"],
            "counts": [{"cpus": c["cpus"], "sets": [{"set": s["set"], "of": s["of"], "misses": s["widened"][0]}
                                                     for s in c["sets"]]} for c in calibration["counts"]],
            "missing_counts": calibration.get("missing_counts", [])}


def gate(plan, raw, calibration=None):
    """Every figure of the gate report, as the summary holds them.
    `calibration` is the published calibration's summary, if there is one:
    where the gate's factor stands against what was measured."""
    config = plan["gate"]
    factor = config["calibration_factor"]
    later = raw["later"]
    names = plans.members(plan, "gate")
    pairs = plans.pairs(plan, "gate")
    figures = {"verdict": verdict(plan, raw["verdict"]), "later_seconds": later["seconds"],
               "seconds": raw["verdict"]["seconds"] + later["seconds"], "gate_seconds": config["seconds"],
               "later_sets": [], "missing_cpu_counts": later["missing_cpu_counts"], "margin": config["margin"],
               "calibration_factor": factor, "factor_from": config["calibration_factor_from"],
               "coverage": coverage(calibration, raw["verdict"]["cpus"], plan["calibration"]), "programs": {}, "pairs": [], "memory": [], "instructions": [],
               "later_blocks": config["later_blocks"], "rounds_per_block": config["rounds_per_block"],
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
                              **with_half_width(stats.calibrated(blocks, p["a"], p["b"], factor))}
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


def comparison_figure(row, a, b):
    """One calibration comparison's ratio a / b with its interval as
    computed (unwidened), from its wall times in their blocks."""
    walls = row["walls"]
    # A comparison cut by the time cap ends in a shorter block; its rows
    # name each block's rounds.
    sizes = row.get("block_sizes") or [row["block_rounds"]] * -(-len(walls[a]) // row["block_rounds"])
    blocks, start = [], 0
    for size in sizes:
        blocks.append({name: [{"wall_ns": w} for w in walls[name][start:start + size]] for name in (a, b)})
        start += size
    return stats.paired(blocks, a, b)


def calibration(plan, raw, comparisons):
    """The method's error rate on identical files, by number of CPUs:
    `comparisons` are the rows with their figure (comparison_figure) under
    "figure". The interval in the yardstick's place, as computed and
    widened, in the first and the second set of comparisons, each share with
    its exact binomial interval, and the factor that the rule fixed in the
    plan picks from the first set of every count the plan names."""
    config = plan["calibration"]
    factor = plan["gate"]["calibration_factor"]
    first = config["first_set"]
    # Every count the calibration asked for takes part in the rule, measured
    # or not: a count with no comparisons leaves the rule with no factor.
    by_size = {size: [] for size in raw.get("cpu_count_sizes", [])}
    for row in comparisons:
        by_size.setdefault(len(row["cpus"]), []).append(row)
    figures = {"files": raw["files"], "calibration_factor": factor, "first_set": first,
               "first_set_most_misses": config["first_set_most_misses"],
               "second_set_most_misses": config["second_set_most_misses"], "factor_most": stats.FACTOR_MOST,
               "counts": [], "comparisons": [],
               "missing_counts": raw.get("missing_cpu_counts", [])}
    judged, ran_at = {}, {}
    for size, rows in sorted(by_size.items()):
        yard = [r["figure"] for r in rows]
        judged[size] = yard
        # A row from before comparisons recorded their factor ran at the one
        # the plan held then, which the plan names.
        ran_at[size] = [r.get("calibration_factor", config["factor_before_recorded"]) for r in rows]
        figures["comparisons"] += [{"cpus": plans.cpu_list(r["cpus"]), "stopped": r["stopped"],
                                    "seconds": round(r["seconds"], 1), "calibration_factor": f_ran,
                                    **{k: f[k] for k in ("ratio", "low", "high", "rounds")}}
                                   for r, f, f_ran in zip(rows, yard, ran_at[size])]
        if not rows:
            figures["counts"].append({"cpus": size, "comparisons": 0, "sets": []})
            continue
        seconds = [r["seconds"] for r in rows]
        entry = {"cpus": size, "comparisons": len(rows), "settled": sum(r["stopped"] == "settled" for r in rows),
                 "seconds": stats.spread(seconds), "seconds_total": sum(seconds),
                 "cpus_used": {plans.cpu_list(c): 0 for c in sorted({tuple(r["cpus"]) for r in rows})},
                 "rounds": stats.spread([f["rounds"] for f in yard]), "sets": []}
        for r in rows:
            entry["cpus_used"][plans.cpu_list(r["cpus"])] += 1
        # The continuous statistic of every comparison at this count, and the
        # misses it predicts at the plan's factor.
        entry["predicted"] = stats.predicted_misses(yard, factor)
        for name, part in (("first", yard[:first]), ("second", yard[first:])):
            if part:
                row = {"set": name, "of": len(part)}
                for key, f in (("computed", 1), ("widened", factor)):
                    n = stats.misses(part, f)
                    row[key] = (n, stats.clopper_pearson(n, len(part)))
                entry["sets"].append(row)
        figures["counts"].append(entry)
    needed = figures["factor_needed"] = stats.factor_needed(judged, config["first_set_most_misses"], first)
    # A comparison stops by the control widened by the factor it ran with, so
    # the second set tests a factor only when all of it ran with that one;
    # and it holds the rule only when that factor is at least the one picked.
    figures["second_set"] = []
    for size, yard in sorted(judged.items()):
        ran_with = sorted(set(ran_at[size][first:2 * first]))
        fits = needed is not None and len(ran_with) == 1 and ran_with[0] >= needed - 1e-9
        figures["second_set"].append({"cpus": size, "of": len(yard[first:2 * first]), "ran_with": ran_with,
                                      "misses": stats.misses(yard[first:2 * first], ran_with[0]) if fits else None})
    return figures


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
