#!/usr/bin/env python3
"""Turns run.py's raw results into a report: tables that carry every figure,
a compact summary (summary.json) and, for the gate, plots. Figures come from
stats.py; this file only lays them out, and its sentences carry none. The
hand-written notes file adds explanation: each of its "## " sections is
placed under the report section of the same title.

usage: report.py gate|studies|calibrate --plan PLAN --raw RAW_DIR --out OUT_DIR [--notes NOTES.md] [--no-plots]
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

def gate_figures(plan, raw):
    """Every figure of the gate report, as the summary holds them."""
    config = plan["gate"]
    factor = config["calibration_factor"]
    labels = [s["label"] for s in raw["cpu_sets"]]
    names = plans.members(plan, "gate")
    pairs = plans.pairs(plan, "gate")
    figures = {"cpu_sets": raw["cpu_sets"], "missing_cpu_counts": raw["missing_cpu_counts"], "margin": config["margin"],
               "calibration_factor": factor, "rounds_cap": config["most_blocks"] * config["rounds_per_block"],
               "programs": {}, "pairs": [], "verdicts": [], "memory": [], "instructions": []}
    for label in labels:
        blocks = stats.set_blocks(raw["blocks"], label)
        figures["programs"][label] = stats.programs(blocks, names)
        row = [{"label": p["label"], "a": p["a"], "b": p["b"], "cpus": label, "control": bool(p.get("control")),
                **stats.calibrated(blocks, p["a"], p["b"], factor)} for p in pairs]
        figures["pairs"] += row
        control = next(f for f in row if f["control"])
        for pair, figure in zip(pairs, row):
            if pair.get("wall_margin"):
                figures["verdicts"].append({"label": pair["label"], "cpus": label, "figure": figure, "control": control,
                                            **stats.verdict(figure, control, config["margin"])})
    for name, readings in raw["memory"].items():
        figures["memory"].append({"name": name, "what": plans.entry(plan, name)["what"],
                                  **stats.peak_rss(readings["launch"], readings["own"], readings["slack_kib"])})
    for pair in plans.pairs(plan, "instructions"):
        if "instruction_limit" in pair:
            figures["instructions"].append({"label": pair["label"],
                                            **stats.instructions(raw["instructions"], pair["a"], pair["b"],
                                                                 pair["instruction_limit"])})
    return figures


def why_text(v, cap):
    """The reason an inconclusive verdict gives, in words, and the cap."""
    if v["verdict"] != "inconclusive":
        return "-"
    reached = "the cap" if v["figure"]["rounds"] >= cap else "the last block"
    if v["why"] == "bias":
        return (f"after {v['figure']['rounds']} rounds ({reached}) the A/A ratio itself lies at or beyond half the "
                "margin: more rounds settle the control only if that ratio moves toward 1")
    return (f"after {v['figure']['rounds']} rounds ({reached}) the A/A interval was still too wide; "
            f"about {v['rounds_needed']} would do")


def gate_sections(plan, figures, verdict_label):
    margin = figures["margin"]
    cap = figures["rounds_cap"]
    verdict_rows = []
    for v in figures["verdicts"]:
        gate_row = " (the gate)" if v["cpus"] == verdict_label else ""
        verdict_rows.append((v["label"], v["cpus"] + gate_row, v["figure"]["rounds"], interval(v["figure"]),
                             f"≤ {1 + margin:.2f}", interval(v["control"]),
                             f"[{1 - margin / 2:.3f}, {1 + margin / 2:.3f}]", v["verdict"], why_text(v, cap)))
    verdicts = table(["pair, wall time", "CPUs", "rounds", "median ratio [95%]", "target: upper bound",
                      "A/A control [95%]", "A/A must lie within", "verdict", "why inconclusive"], verdict_rows)
    instruction_rows = [(i["label"], spread_text(i["a"]), spread_text(i["b"]), f"{i['ratio']:.5f}",
                         f"≤ {i['limit']}", i["verdict"]) for i in figures["instructions"]]
    verdicts += ["", *table(["pair, instructions (callgrind, exec to exit)", "numerator [min, max]",
                             "denominator [min, max]", "ratio", "target", "verdict"], instruction_rows)]
    verdicts += ["", *table(["calibration factor (intervals widened on the log scale)", "rounds per block",
                             "least rounds", "cap on rounds"],
                            [(f"{figures['calibration_factor']:.2f}", plan["gate"]["rounds_per_block"],
                              plan["gate"]["least_blocks"] * plan["gate"]["rounds_per_block"], cap)])]

    control_rows = [(f["label"], f["cpus"], f["rounds"], interval(f), f"{stats.half_width(f):.4f}", blocks_text(f))
                    for f in figures["pairs"] if f["control"]]
    control = table(["pair, wall time", "CPUs", "rounds", "median ratio [95%]", "half-width",
                     "each block's median ratio (drift)"], control_rows)

    memory = table(["program", "what it is", "peak RSS, KiB, launcher [min, max]", "its own VmHWM at exit [min, max]",
                    "launcher / own", f"within {stats.RSS_AGREEMENT:.0%} and the counters' slack"],
                   [(f"`{m['name']}`", m["what"], spread_text(m["launch"]), spread_text(m["own"]), f"{m['ratio']:.3f}",
                     "yes" if m["agrees"] else "no") for m in figures["memory"]])

    names = plans.members(plan, "gate")
    measured = table(["program", "what it is"], [(f"`{n}`", plans.entry(plan, n)["what"]) for n in names])
    missing = [(count, *(["not on this machine"] * len(names))) for count in figures["missing_cpu_counts"]]
    cost = table(["CPUs", *(f"`{n}`, ms per run" for n in names)],
                 [(s["label"], *(ms_spread(figures["programs"][s["label"]][n]) for n in names))
                  for s in figures["cpu_sets"]] + missing)
    ratio_rows = [(f["label"], f["cpus"], f["rounds"], interval(f), blocks_text(f)) for f in figures["pairs"]
                  if not f["control"]]
    cost += ["", *table(["pair, wall time", "CPUs", "rounds", "median ratio [95%]",
                         "each block's median ratio (drift)"], ratio_rows)]
    return [("Verdict", "ratios_by_cpus.png", verdicts), ("The A/A control", None, control),
            ("Programs measured", None, measured), ("Peak memory", None, memory), ("Cost by CPU count", None, cost)]


PAIR_COLOURS = ["#1f4e9c", "#d9730d", "#2e8b3a", "#8e3c9e"]


def plot_ratios(png, caption, figures, tmp):
    """Each pair's ratio with its interval by CPU count, beside the A/A
    control as a band, the margin and the band the control must lie within:
    on the left the pairs with a verdict, at a scale that shows the margin,
    on the right every pair."""
    xs = {s["label"]: len(s["cpus"]) for s in figures["cpu_sets"]}
    labels = list(dict.fromkeys(f["label"] for f in figures["pairs"] if not f["control"]))
    judged = {v["label"] for v in figures["verdicts"]}
    band = os.path.join(tmp, "band.dat")
    with open(band, "w") as f:
        for c in sorted((f for f in figures["pairs"] if f["control"]), key=lambda c: xs[c["cpus"]]):
            f.write(f"{xs[c['cpus']]} {c['low']} {c['high']}\n")
    margin = figures["margin"]
    lines = [f"'{band}' using 1:2:3 with filledcurves fs transparent solid 0.25 lc rgb 'gray40' "
             "title 'A/A control, 95%'",
             f"{1 + margin} with lines dt 2 lw 2 lc rgb 'red' title 'margin: upper bound at most {1 + margin:.2f}'",
             f"{1 + margin / 2} with lines dt 3 lc rgb 'gray20' title 'A/A must lie within 1 ± {margin / 2:.3f}'",
             f"{1 - margin / 2} with lines dt 3 lc rgb 'gray20' notitle"]
    pairs = {}
    for k, label in enumerate(labels):
        path = os.path.join(tmp, f"pair{k}.dat")
        shift = 1 + 0.04 * (k - (len(labels) - 1) / 2)
        with open(path, "w") as f:
            for p in sorted((p for p in figures["pairs"] if p["label"] == label), key=lambda p: xs[p["cpus"]]):
                f.write(f"{xs[p['cpus']] * shift} {p['ratio']} {p['low']} {p['high']}\n")
        pairs[label] = (f"'{path}' using 1:2:3:4 with yerrorbars pt 7 lw 2 lc rgb '{PAIR_COLOURS[k % len(PAIR_COLOURS)]}' "
                        f"title \"{label.replace('`', '')}\"")
    ticks = sorted(set(xs.values()))
    axes = (f"set xlabel 'CPUs'\nset ylabel 'ratio of wall times'\nset logscale x 2\n"
            f"set xrange [{ticks[0] / 1.5}:{ticks[-1] * 1.5}]\nset xtics ({', '.join(map(str, ticks))})\n")
    left = [lines[0], *(pairs[label] for label in labels if label in judged), *lines[1:]]
    shown = [f for f in figures["pairs"] if f["control"] or f["label"] in judged]
    low = min([1 - margin, *(f["low"] for f in shown)]) - margin / 6
    high = max([1 + margin, *(f["high"] for f in shown)]) + margin / 6
    right = [lines[0], *pairs.values(), lines[1]]
    gnuplot(png, "Paired ratios by CPU count (taskset): median ratio and 95% interval", caption,
            axes + "set multiplot layout 1,2\nset key outside below\nset title 'the verdict'\n"
            f"set yrange [{low}:{high}]\nplot {', '.join(left)}\nset title 'every pair'\nset autoscale y\n"
            f"plot {', '.join(right)}\nunset multiplot\n")


def gnuplot(png, title, caption, script):
    """Runs `script` into a PNG whose heading is `title` over `caption`."""
    header = (f"set terminal pngcairo size 1280,640 font 'sans,10'\nset output '{png}'\n"
              f"set termoption noenhanced\nset grid\nset label 1 \"{title}\\n{caption}\" at screen 0.5, screen 0.97 "
              "center front\nset tmargin 5\n")
    subprocess.run(["gnuplot"], input=header + script, text=True, check=True)


# The calibration -------------------------------------------------------------

def calibration_figures(plan, raw):
    """The method's error rate on identical files, nominal and at the plan's
    factor, the factor those files call for, and each file against the
    program itself, pooled over the repetitions and in each."""
    labels = [s["label"] for s in raw["cpu_sets"]]
    names = list(raw["files"])
    reference = plan["calibration"]["program"]
    factor = plan["gate"]["calibration_factor"]
    pairs = stats.identical_pairs(raw["repetitions"], labels, names)
    nominal, calibrated = stats.coverage(pairs), stats.coverage(pairs, factor)
    figures = {"cpu_sets": raw["cpu_sets"], "repetitions": len(raw["repetitions"]), "files": raw["files"],
               "calibration_factor": factor, "factor_needed": stats.factor_needed(pairs),
               "coverage": [{"cpus": label, "nominal": nominal[label], "calibrated": calibrated[label],
                             "half_width": stats.spread([stats.half_width(f) for f in pairs[label]])}
                            for label in labels],
               "files_against_program": []}
    for name in names[1:]:
        for label in labels:
            pooled = stats.paired([block[label] for blocks in raw["repetitions"] for block in blocks], name, reference)
            each = [stats.median_ratio(stats.set_blocks(blocks, label), name, reference)
                    for blocks in raw["repetitions"]]
            figures["files_against_program"].append({"file": name, "cpus": label, **pooled, "repetitions": each})
    return figures


def calibration_sections(figures):
    def share(counts):
        excluding, of = counts
        return f"{excluding} of {of} ({100 * excluding / of:.1f}%)"

    factor = figures["calibration_factor"]
    needed = figures["factor_needed"]
    coverage = table(["CPUs", "repetitions", "95% intervals leaving out 1, as computed",
                      f"the same, widened by the plan's factor {factor:.2f}", "half-width [min, max]"],
                     [(c["cpus"], figures["repetitions"], share(c["nominal"]), share(c["calibrated"]),
                       spread_text(c["half_width"], 4)) for c in figures["coverage"]])
    coverage += ["", *table(["nominal share", "least factor that holds it on every CPU count here"],
                            [(f"{100 * (1 - stats.LEVEL):.0f}%",
                              f"{needed:.2f}" if needed else f"more than {stats.FACTOR_MOST:.1f}")])]
    files = table(["file (against the program itself)", "CPUs", "rounds", "pooled ratio [95%]",
                   "each repetition's ratio"],
                  [(f["file"], f["cpus"], f["rounds"], interval(f), ", ".join(f"{r:.3f}" for r in f["repetitions"]))
                   for f in figures["files_against_program"]])
    paths = table(["file", "path"], [(name, f"`{path}` ({len(path)} bytes)") for name, path in figures["files"].items()])
    return [("Coverage on identical files", None, coverage), ("Name, path and inode", None, files),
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
        labels = [s["label"] for s in raw["cpu_sets"][group]]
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
    parser.add_argument("--no-plots", action="store_true")
    args = parser.parse_args()
    plan = plans.load(args.plan)
    host = load(args.raw, "machine")
    notes = read_notes(args.notes)
    os.makedirs(os.path.join(args.out, "results"), exist_ok=True)
    caption = f"{host['cpu']}, {host['cpus']} CPUs, Linux {host['kernel']}, {host['date']}"
    if args.kind == "gate":
        figures = gate_figures(plan, load(args.raw, "gate"))
        verdict_label = next(s["label"] for s in figures["cpu_sets"] if s["label"].startswith("all"))
        if not args.no_plots:
            with tempfile.TemporaryDirectory() as tmp:
                plot_ratios(os.path.join(args.out, "results", "ratios_by_cpus.png"), caption, figures, tmp)
        write(args.out, "Benchmark results: the gate", host, gate_sections(plan, figures, verdict_label), notes,
              figures)
    elif args.kind == "calibrate":
        figures = calibration_figures(plan, load(args.raw, "calibration"))
        write(args.out, "Benchmark results: the calibration", host, calibration_sections(figures), notes, figures)
    else:
        google = {g: load(args.raw, g) for g in plan["studies"]["google_benchmark_flags"]}
        figures = studies_figures(plan, load(args.raw, "studies"), google)
        write(args.out, "Benchmark results: the studies", host, studies_sections(figures), notes, figures)


if __name__ == "__main__":
    main()
