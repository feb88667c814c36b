#!/usr/bin/env python3
"""Turns run.py's raw results into a report: tables that carry every figure,
a compact summary (summary.json) and, for the gate, plots. Figures come from
stats.py; this file only lays them out, and its sentences carry none. The
hand-written notes file adds explanation: each of its "## " sections is
placed under the report section of the same title.

usage: report.py gate|studies|calibrate --plan PLAN --raw RAW_DIR --out OUT_DIR [--notes NOTES.md]
writes OUT_DIR/RESULTS.md and OUT_DIR/results/ (summary.json and the plots)"""

import argparse
import json
import os
import re
import subprocess
import tempfile

import plan as plans
import stats


def load(directory, name):
    with open(os.path.join(directory, name + ".json")) as f:
        return json.load(f)


def interval(figure, digits=3):
    return f"{figure['ratio']:.{digits}f} [{figure['low']:.{digits}f}, {figure['high']:.{digits}f}]"


def value_interval(figure, digits=3):
    return f"{figure['value']:.{digits}f} [{figure['low']:.{digits}f}, {figure['high']:.{digits}f}]"


def ms_spread(summary):
    return f"{summary['median']:.2f} [{summary['min']:.2f}, {summary['max']:.2f}]"


def spread_text(values, digits=0):
    median, low, high = values
    return f"{median:,.{digits}f} [{low:,.{digits}f}, {high:,.{digits}f}]"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    return lines + ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]


def blocks_text(figure):
    return ", ".join(f"{r:.3f}" for r in figure["blocks"])


# The gate ------------------------------------------------------------------

def interval_kind(factor):
    """What every interval of the gate and the calibration is."""
    return f"95%, widened ×{factor:.2f}"


def judged_label(cpus):
    return f"all ({len(cpus)})"


def verdict_figures(plan, verdict):
    """The verdict phase's figures: the pair under test and the A/A control
    with their widened intervals, and the verdict with its reason."""
    config = plan["gate"]
    factor = config["calibration_factor"]
    pairs = plans.pairs(plan, "verdict")
    control_pair = next(p for p in pairs if p.get("control"))
    judged = next(p for p in pairs if p.get("wall_margin"))
    blocks = verdict["blocks"]
    control = stats.calibrated(blocks, control_pair["a"], control_pair["b"], factor)
    figure = stats.calibrated(blocks, judged["a"], judged["b"], factor)
    return {"label": judged["label"], "control_label": control_pair["label"], "cpus": judged_label(verdict["cpus"]),
            "cpu_list": verdict["cpus"], "figure": figure, "control": control, "stopped": verdict["stopped"],
            "seconds": verdict["seconds"], **stats.verdict(figure, control, config["margin"])}


def why_text(v, plan):
    """The reason an inconclusive verdict gives, in words."""
    if v["verdict"] != "inconclusive":
        return "-"
    rounds = v["control"]["rounds"]
    stopped = f"the time cap of {plan['gate']['verdict_seconds']} s" if v["stopped"] == "time cap" else v["stopped"]
    if v["why"] == "bias":
        return (f"after {rounds} rounds ({stopped}) the A/A interval leaves out 1: the copy read differently from "
                "its original, and more rounds settle the control only if that difference goes")
    pace = rounds / v["seconds"]
    return (f"after {rounds} rounds ({stopped}) the A/A interval, which holds 1, was still too wide; from its "
            f"spread, about {v['rounds_needed']} rounds (about {v['rounds_needed'] / pace:.0f} s at this run's "
            "pace) would narrow it to half the margin")


def verdict_line(plan, verdict):
    """The verdict as the gate prints it the moment it is known."""
    v = verdict_figures(plan, verdict)
    kind = interval_kind(plan["gate"]["calibration_factor"])
    line = (f"gate: verdict on {v['cpus']} CPUs ({plans.cpu_list(v['cpu_list'])}), {v['control']['rounds']} rounds "
            f"in {v['seconds']:.0f} s ({v['stopped']}): {v['verdict'].upper()}\n"
            f"  {v['label']}: {interval(v['figure'])} ({kind}), target: upper bound ≤ {1 + plan['gate']['margin']:.2f}\n"
            f"  {v['control_label']}: {interval(v['control'])} ({kind}), must lie within "
            f"[{1 - plan['gate']['margin'] / 2:.3f}, {1 + plan['gate']['margin'] / 2:.3f}]")
    if v["verdict"] == "inconclusive":
        line += f"\n  why: {why_text(v, plan)}"
    return line


def used_cpus(blocks, label):
    """The CPUs a later-phase count ran on, block by block."""
    return "; ".join(plans.cpu_list(block["cpus"][label]) for block in blocks if label in block["cpus"])


def gate_figures(plan, raw):
    """Every figure of the gate report, as the summary holds them."""
    config = plan["gate"]
    factor = config["calibration_factor"]
    later = raw["later"]
    names = plans.members(plan, "gate")
    pairs = plans.pairs(plan, "gate")
    figures = {"verdict": verdict_figures(plan, raw["verdict"]), "later_seconds": later["seconds"],
               "later_sets": [], "missing_cpu_counts": later["missing_cpu_counts"], "margin": config["margin"],
               "calibration_factor": factor, "interval": interval_kind(factor), "programs": {}, "pairs": [],
               "memory": [], "instructions": []}
    for label in later["cpu_sets"]:
        blocks = [block["runs"][label] for block in later["blocks"]]
        size = len(later["blocks"][0]["cpus"][label])
        figures["later_sets"].append({"label": label, "size": size, "cpus": used_cpus(later["blocks"], label)})
        figures["programs"][label] = stats.programs(blocks, names)
        figures["pairs"] += [{"label": p["label"], "a": p["a"], "b": p["b"], "cpus": label, "size": size,
                              "control": bool(p.get("control")), **stats.calibrated(blocks, p["a"], p["b"], factor)}
                             for p in pairs]
    for name, readings in later["memory"].items():
        figures["memory"].append({"name": name, "what": plans.entry(plan, name)["what"],
                                  **stats.peak_rss(readings["launch"], readings["own"], readings["slack_kib"])})
    for pair in plans.pairs(plan, "instructions"):
        if "instruction_limit" in pair:
            figures["instructions"].append({"label": pair["label"],
                                            **stats.instructions(later["instructions"], pair["a"], pair["b"],
                                                                 pair["instruction_limit"])})
    return figures


def gate_sections(plan, figures):
    config = plan["gate"]
    margin = figures["margin"]
    kind = figures["interval"]
    v = figures["verdict"]
    verdicts = table(["pair, wall time", "CPUs", "rounds", "seconds", "stopped by", f"median ratio [{kind}]",
                      "target: upper bound", f"A/A control [{kind}]", "A/A must lie within", "verdict",
                      "why inconclusive"],
                     [(v["label"], f"{v['cpus']}: {plans.cpu_list(v['cpu_list'])}", v["figure"]["rounds"],
                       f"{v['seconds']:.0f}", v["stopped"], interval(v["figure"]), f"≤ {1 + margin:.2f}",
                       interval(v["control"]), f"[{1 - margin / 2:.3f}, {1 + margin / 2:.3f}]", v["verdict"],
                       why_text(v, plan))])
    instruction_rows = [(i["label"], spread_text(i["a"]), spread_text(i["b"]), f"{i['ratio']:.5f}",
                         f"≤ {i['limit']}", i["verdict"]) for i in figures["instructions"]]
    verdicts += ["", *table(["pair, instructions (callgrind, exec to exit)", "numerator [min, max]",
                             "denominator [min, max]", "ratio", "target", "verdict"], instruction_rows)]
    verdicts += ["", *table(["calibration factor (intervals widened on the log scale)", "rounds per block",
                             "first check", "checks as the rounds grow by", "time cap, s", "later phase, s"],
                            [(f"{figures['calibration_factor']:.2f}", config["rounds_per_block"],
                              config["least_rounds"], f"×{config['check_growth']}", config["verdict_seconds"],
                              f"{figures['later_seconds']:.0f}")])]

    control_rows = [(v["control_label"], f"{v['cpus']}: {plans.cpu_list(v['cpu_list'])}", "verdict",
                     v["control"]["rounds"], interval(v["control"]), f"{stats.half_width(v['control']):.4f}",
                     blocks_text(v["control"]))]
    sets = {s["label"]: s for s in figures["later_sets"]}
    control_rows += [(f["label"], f"{f['cpus']}: {sets[f['cpus']]['cpus']}", "later", f["rounds"], interval(f),
                      f"{stats.half_width(f):.4f}", blocks_text(f)) for f in figures["pairs"] if f["control"]]
    control = table(["pair, wall time", "CPUs", "phase", "rounds", f"median ratio [{kind}]", "half-width",
                     "each block's median ratio (drift)"], control_rows)

    memory = table(["program", "what it is", "peak RSS, KiB, launcher [min, max]", "its own VmHWM at exit [min, max]",
                    "launcher / own", f"within {stats.RSS_AGREEMENT:.0%} and the counters' slack"],
                   [(f"`{m['name']}`", m["what"], spread_text(m["launch"]), spread_text(m["own"]), f"{m['ratio']:.3f}",
                     "yes" if m["agrees"] else "no") for m in figures["memory"]])

    names = plans.members(plan, "gate")
    measured = table(["program", "what it is"], [(f"`{n}`", plans.entry(plan, n)["what"]) for n in names])
    missing = [(count, "not on this machine", *(["-"] * len(names))) for count in figures["missing_cpu_counts"]]
    cost = table(["CPUs", "CPUs used, block by block", *(f"`{n}`, ms per run" for n in names)],
                 [(s["label"], s["cpus"], *(ms_spread(figures["programs"][s["label"]][n]) for n in names))
                  for s in figures["later_sets"]] + missing)
    ratio_rows = [(f["label"], f["cpus"], f["rounds"], interval(f), blocks_text(f)) for f in figures["pairs"]
                  if not f["control"]]
    cost += ["", *table(["pair, wall time (no verdict: fixed rounds)", "CPUs", "rounds", f"median ratio [{kind}]",
                         "each block's median ratio (drift)"], ratio_rows)]
    return [("Verdict", "ratios_by_cpus.png", verdicts), ("The A/A control", None, control),
            ("Programs measured", None, measured), ("Peak memory", None, memory), ("Cost by CPU count", None, cost)]


PAIR_COLOURS = ["#1f4e9c", "#d9730d", "#2e8b3a", "#8e3c9e"]


def plot_ratios(png, caption, figures, tmp):
    """On the left the verdict: the pair under test and the A/A control at
    the judged CPU count, the margin, the band the control must lie within,
    and the verdict written at the pair. On the right the later phase: every
    pair and each count's own control by CPU count, each count marked with
    its verdict, if it has one."""
    v = figures["verdict"]
    kind = figures["interval"]
    margin = figures["margin"]
    judged_x = len(v["cpu_list"])
    xs = {s["label"]: s["size"] for s in figures["later_sets"]}
    ticks = sorted({judged_x, *xs.values()})

    def data(name, rows):
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.writelines(" ".join(map(str, row)) + "\n" for row in rows)
        return path

    def bars(path, colour, title):
        return f"'{path}' using 1:2:3:4 with yerrorbars pt 7 lw 2 lc rgb '{colour}' title \"{title.replace('`', '')}\""

    limits = [f"{1 + margin} with lines dt 2 lw 2 lc rgb 'red' title 'margin: upper bound at most {1 + margin:.2f}'",
              f"{1 + margin / 2} with lines dt 3 lc rgb 'gray20' title 'A/A must lie within 1 ± {margin / 2:.3f}'",
              f"{1 - margin / 2} with lines dt 3 lc rgb 'gray20' notitle"]
    left = [bars(data("judged.dat", [(judged_x * 0.97, v["figure"]["ratio"], v["figure"]["low"], v["figure"]["high"])]),
                 PAIR_COLOURS[0], v["label"]),
            bars(data("judged_control.dat", [(judged_x * 1.03, v["control"]["ratio"], v["control"]["low"],
                                               v["control"]["high"])]), "gray40", f"A/A control ({kind})"),
            *limits]
    low = min(1 - margin, v["figure"]["low"], v["control"]["low"]) - margin / 6
    high = max(1 + margin, v["figure"]["high"], v["control"]["high"]) + margin / 3
    labels = list(dict.fromkeys(f["label"] for f in figures["pairs"]))
    right = []
    for k, label in enumerate(labels):
        rows = [p for p in figures["pairs"] if p["label"] == label]
        shift = 1 + 0.04 * (k - (len(labels) - 1) / 2)
        colour = "gray40" if rows[0]["control"] else PAIR_COLOURS[k % len(PAIR_COLOURS)]
        title = f"{label} (each count's own control)" if rows[0]["control"] else label
        right.append(bars(data(f"pair{k}.dat", sorted((xs[p["cpus"]] * shift, p["ratio"], p["low"], p["high"])
                                                      for p in rows)), colour, title))
    right.append(limits[0])
    # Neighbouring counts sit close on the log scale: their marks alternate
    # between two heights.
    marks = [f"set label {n + 3} \"{'verdict: ' + v['verdict'] if x == judged_x else 'no verdict'}\" at {x}, "
             f"graph {0.96 - 0.05 * (n % 2)} center front" for n, x in enumerate(ticks)]
    axes = (f"set xlabel 'CPUs'\nset ylabel 'ratio of wall times'\nset logscale x 2\n"
            f"set xrange [{ticks[0] / 1.5}:{ticks[-1] * 1.5}]\nset xtics ({', '.join(map(str, ticks))})\n")
    gnuplot(png, f"Paired ratios by CPU count (taskset): median ratio and interval ({kind})", caption,
            axes + "set multiplot layout 1,2\nset key outside below\n"
            f"set title 'the verdict, on {v['cpus']} CPUs: {v['verdict']}'\n"
            f"set label 2 \"{v['verdict']}\" at {judged_x}, {v['figure']['high'] + margin / 6} center front\n"
            f"set yrange [{low}:{high}]\nplot {', '.join(left)}\nunset label 2\n"
            "set title 'the later phase: every pair, fixed rounds'\nset autoscale y\n"
            + "\n".join(marks) + f"\nplot {', '.join(right)}\nunset multiplot\n")


def gnuplot(png, title, caption, script):
    """Runs `script` into a PNG whose heading is `title` over `caption`."""
    header = (f"set terminal pngcairo size 1280,640 font 'sans,10'\nset output '{png}'\n"
              f"set termoption noenhanced\nset grid\nset label 1 \"{title}\\n{caption}\" at screen 0.5, screen 0.97 "
              "center front\nset tmargin 5\n")
    subprocess.run(["gnuplot"], input=header + script, text=True, check=True)


# The calibration -------------------------------------------------------------

def comparison_figure(row, a, b):
    """One calibration comparison's ratio a / b with its interval as
    computed (unwidened), from its wall times in their blocks."""
    size = row["block_rounds"]
    walls = row["walls"]
    blocks = [{name: [{"wall_ns": w} for w in walls[name][i:i + size]] for name in (a, b)}
              for i in range(0, len(walls[a]), size)]
    return stats.paired(blocks, a, b)


def calibration_figures(plan, raw, comparisons):
    """The method's error rate on identical files, by number of CPUs: the
    interval in the yardstick's place, as computed and widened, in the
    first and the second set of comparisons, each share with its exact
    binomial interval, and the factor that the rule fixed in the plan picks
    from the first set."""
    config = plan["calibration"]
    factor = plan["gate"]["calibration_factor"]
    first = config["first_set"]
    by_size = {}
    for row in comparisons:
        by_size.setdefault(len(row["cpus"]), []).append(row)
    figures = {"files": raw["files"], "calibration_factor": factor, "interval": interval_kind(factor),
               "first_set": first, "first_set_most_misses": config["first_set_most_misses"],
               "second_set_most_misses": config["second_set_most_misses"], "counts": [], "comparisons": []}
    judged, ran_at = {}, {}
    for size, rows in sorted(by_size.items()):
        yard = [comparison_figure(r, "in the yardstick's place", "program") for r in rows]
        judged[size] = yard
        # A row from before comparisons recorded their factor ran at the plan's.
        ran_at[size] = [r.get("calibration_factor", factor) for r in rows]
        # Each comparison's own figure as computed, so that the published
        # summary lets the shares below be counted again at any factor.
        figures["comparisons"] += [{"cpus": plans.cpu_list(r["cpus"]), "stopped": r["stopped"],
                                    "seconds": round(r["seconds"], 1), "calibration_factor": f_ran,
                                    **{k: f[k] for k in ("ratio", "low", "high", "rounds")}}
                                   for r, f, f_ran in zip(rows, yard, ran_at[size])]
        seconds = [r["seconds"] for r in rows]
        entry = {"cpus": size, "comparisons": len(rows), "settled": sum(r["stopped"] == "settled" for r in rows),
                 "seconds": stats.spread(seconds), "seconds_total": sum(seconds),
                 "cpus_used": {plans.cpu_list(c): 0 for c in sorted({tuple(r["cpus"]) for r in rows})},
                 "rounds": stats.spread([f["rounds"] for f in yard]), "sets": []}
        for r in rows:
            entry["cpus_used"][plans.cpu_list(r["cpus"])] += 1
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


def calibration_sections(figures):
    def share(counted, of):
        n, (low, high) = counted
        return f"{n} of {of}: {100 * n / of:.1f}% [{100 * low:.1f}%, {100 * high:.1f}%]"

    factor = figures["calibration_factor"]
    rows = []
    for c in figures["counts"]:
        for s in c["sets"]:
            rows.append((c["cpus"], f"{s['set']} ({'the first' if s['set'] == 'first' else 'after the first'} "
                         f"{figures['first_set']})", share(s["computed"], s["of"]), share(s["widened"], s["of"])))
    coverage = table(["CPUs", "set of comparisons", "intervals leaving out 1, 95% as computed [binomial 95%]",
                      f"intervals leaving out 1, {figures['interval']} [binomial 95%]"], rows)
    needed = figures["factor_needed"]
    def second(s):
        if needed is None:
            return f"{s['cpus']} CPUs: not judged ({s['of']} comparisons, no factor picked)"
        if s["misses"] is None:
            ran = ", ".join(f"{f:.2f}" for f in s["ran_with"]) or "none"
            return (f"{s['cpus']} CPUs: not judged ({s['of']} comparisons, run at the factor {ran}; "
                    f"run the second set with the factor at {needed:.2f} or more)")
        held = "held" if s["misses"] <= figures["second_set_most_misses"] else "not held"
        complete = "" if s["of"] >= figures["first_set"] else f", only {s['of']} of {figures['first_set']} run"
        return f"{s['cpus']} CPUs: {s['misses']} of {s['of']} widened ×{s['ran_with'][0]:.2f}, {held}{complete}"

    coverage += ["", *table(["rule, fixed before the run", "factor it picks", "second set: most misses allowed",
                             "second set, widened by the factor it ran with (at least the one picked)"],
                            [(f"least factor with at most {figures['first_set_most_misses']} misses in the first "
                              f"{figures['first_set']} on every count",
                              f"{needed:.2f}" if needed else "none yet (too few comparisons, or more than "
                              f"{stats.FACTOR_MOST:.1f})", f"{figures['second_set_most_misses']} in "
                              f"{figures['first_set']}", "; ".join(second(s) for s in figures["second_set"]))])]
    runs = table(["CPUs", "comparisons", "settled before the time cap", "rounds [min, max]",
                  "seconds per comparison [min, max]", "seconds in all", "CPUs used (comparisons)"],
                 [(c["cpus"], c["comparisons"], c["settled"], spread_text(c["rounds"]), spread_text(c["seconds"]),
                   f"{c['seconds_total']:.0f}", ", ".join(f"{k}: {n}" for k, n in c["cpus_used"].items()))
                  for c in figures["counts"]])
    paths = table(["file", "path"], [(name, f"`{path}` ({len(path)} bytes)") for name, path in figures["files"].items()])
    return [("Coverage on identical files", None, coverage), ("The comparisons", None, runs),
            ("The identical files", None, paths)]


# The studies ---------------------------------------------------------------

def studies_figures(plan, raw, google):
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


def studies_sections(figures):
    pairs = table(["study", "pair, wall time", "rounds", "median ratio [95%]", "each block (drift)"],
                  [(f["group"], f["label"], f["rounds"], interval(f), blocks_text(f)) for f in figures["pairs"]])
    derived = table(["study", "derived figure", "value [95%]"],
                    [(d["group"], d["label"], value_interval(d)) for d in figures["derived"]])
    by_count = []
    for study in figures["by_cpu_count"]:
        labels = study["cpu_sets"]
        if by_count:
            by_count.append("")
        first = next(iter(study["ratios"].values()))
        by_count += table([f"{study['group']}: ratio to `{study['against']}` [95%], by CPUs", *labels],
                          [("rounds", *(first[label]["rounds"] for label in labels))] +
                          [(f"`{name}`", *(interval(cells[label]) for label in labels))
                           for name, cells in study["ratios"].items()])
        by_count += ["", *table([f"{study['group']}: each block's median ratio (drift), by CPUs", *labels],
                                [(f"`{name}`", *(blocks_text(cells[label]) for label in labels))
                                 for name, cells in study["ratios"].items()])]

    def where(fact):
        return "within one 64-byte line" if fact["one_line"] else "across two 64-byte lines"

    placement = table(["binary", "worker loop", "`lock` and `ans`"],
                      [(f"`{n}`", where(f["loop"]), where(f["lock"])) for n, f in figures["placement"].items()])
    counters = ("futex_calls", "nvcsw", "nivcsw", "cpu_migrations")
    costs = table(["configuration", "runs", "wall ms", "futex calls", "voluntary switches", "involuntary switches",
                   "CPU migrations"],
                  [(r["configuration"], r["runs"], spread_text(r["wall_ms"], 2),
                    *(spread_text(r[c]) if c in r else "not measured" for c in counters))
                   for r in figures["lock_costs"]])
    if figures["perf_problem"]:
        costs += ["", f"Not measured: {figures['perf_problem']}."]
    handoffs = table(["configuration", "hand-offs per run", "mean run length", "runs by length (0.1% and more)"],
                     [(h["configuration"], spread_text(h["handoffs"]), spread_text(h["mean_run"], 1),
                       ", ".join(f"{label}: {share:.1f}%" for label, share in h["shares"])) for h in figures["handoffs"]])
    google = table(["study", "case", "argument", "repetitions", "wall ms", "process CPU ms"],
                   [(g["group"], g["case"], f"{g['argument']:,}", g["repetitions"], spread_text(g["real_ms"], 3),
                     spread_text(g["cpu_ms"], 3)) for g in figures["google_benchmark"]])
    return [("Paired studies", None, pairs), ("By CPU count", None, by_count), ("Derived figures", None, derived),
            ("Placement", None, placement), ("What the lock costs", None, costs), ("Hand-offs of the mutex", None, handoffs),
            ("Google Benchmark studies", None, google)]


# The report ----------------------------------------------------------------

def read_notes(path):
    """The "## " sections of the notes file, by title."""
    if path is None:
        return {}
    with open(path) as f:
        text = f.read()
    sections = {}
    for part in re.split(r"^## ", text, flags=re.M)[1:]:
        title, _, body = part.partition("\n")
        sections[title.strip()] = body.strip()
    return sections


def write(out, title, host, sections, notes, summary):
    machine = table(["CPU", "CPUs this run could use", "CPUs online", "kernel", "compiler", "date"],
                    [(host["cpu"], host["cpus"], host["online_cpus"], host["kernel"], host["compiler"], host["date"])])
    lines = [f"# {title}", "", *machine]
    if "About these figures" in notes:
        lines += ["", notes["About these figures"]]
    for name, plot, body in sections:
        lines += ["", f"## {name}", ""]
        if plot:
            lines += [f"![{name}](results/{plot})", ""]
        lines += body
        if name in notes:
            lines += ["", notes[name]]
    with open(os.path.join(out, "results", "summary.json"), "w") as f:
        json.dump({"machine": host, **summary}, f, indent=1)
        f.write("\n")
    # Written last: publish.cmake takes RESULTS.md as the sign of a finished report.
    with open(os.path.join(out, "RESULTS.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["gate", "studies", "calibrate"])
    parser.add_argument("--plan", required=True)
    parser.add_argument("--raw", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--notes")
    args = parser.parse_args()
    plan = plans.load(args.plan)
    host = load(args.raw, "machine")
    notes = read_notes(args.notes)
    os.makedirs(os.path.join(args.out, "results"), exist_ok=True)
    caption = f"{host['cpu']}, {host['cpus']} CPUs, Linux {host['kernel']}, {host['date']}"
    if args.kind == "gate":
        figures = gate_figures(plan, load(args.raw, "gate"))
        with tempfile.TemporaryDirectory() as tmp:
            plot_ratios(os.path.join(args.out, "results", "ratios_by_cpus.png"), caption, figures, tmp)
        write(args.out, "Benchmark results: the gate", host, gate_sections(plan, figures), notes, figures)
    elif args.kind == "calibrate":
        with open(os.path.join(args.raw, "comparisons.jsonl")) as f:
            comparisons = [json.loads(line) for line in f]
        figures = calibration_figures(plan, load(args.raw, "calibration"), comparisons)
        write(args.out, "Benchmark results: the calibration", host, calibration_sections(figures), notes, figures)
    else:
        google = {g: load(args.raw, g) for g in plan["studies"]["google_benchmark_flags"]}
        figures = studies_figures(plan, load(args.raw, "studies"), google)
        write(args.out, "Benchmark results: the studies", host, studies_sections(figures), notes, figures)


if __name__ == "__main__":
    main()
