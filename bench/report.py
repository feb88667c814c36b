#!/usr/bin/env python3
"""Turns run.py's raw results into a report: tables that carry every figure,
a compact summary (summary.json) and, for the gate, plots. Every figure
comes from figures.py; this file only lays them out, and its sentences carry
none. The
hand-written notes file adds explanation: each of its "## " sections is
placed under the report section of the same title.

usage: report.py gate|studies|calibrate --plan PLAN --raw RAW_DIR --out OUT_DIR [--notes NOTES.md]
                 [--calibration PUBLISHED_CALIBRATION_SUMMARY]
writes OUT_DIR/RESULTS.md and OUT_DIR/results/ (summary.json and the plots)"""

import argparse
import json
import os
import re
import subprocess
import tempfile

import figures as computed
import plan as plans
from wording import band, interval, interval_kind, why_text


def load(directory, name):
    with open(os.path.join(directory, name + ".json")) as f:
        return json.load(f)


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

def machine_text(host):
    """The CPU by model name, vendor, family, model and stepping, as far as
    the run recorded them."""
    ids = [f"{key} {host[key]}" for key in ("family", "model", "stepping") if key in host]
    return f"{host['cpu']} ({', '.join([host.get('vendor', 'vendor not recorded'), *ids])})" if ids else \
        f"{host['cpu']} (vendor, family, model and stepping not recorded)"


def coverage_text(figures):
    """Where the published calibration measured the coverage of intervals
    between identical files: each CPU count's sets and misses, its CPU and
    kernel."""
    c = figures["coverage"]
    if c is None:
        return "no published calibration"
    sets = "; ".join(f"{count['cpus']} CPUs: " + ", ".join(f"{s['set']} set {s['misses']} of {s['of']}"
                                                          for s in count["sets"]) for count in c["counts"])
    unmeasured = ", ".join(c["missing_counts"]) or "none"
    picked = f"{c['factor_needed']:.2f}" if c["factor_needed"] else "none"
    here = "measured" if c["this_count_measured"] else "not measured"
    return (f"{sets} left out 1 widened ×{figures['calibration_factor']:.2f}; counts asked for and not measured: "
            f"{unmeasured}; this run's {c['this_count']} CPUs: {here}; the rule picks, from the counts measured: "
            f"{picked}, with at most {c['rule']['first_set_most_misses']} misses in the first "
            f"{c['rule']['first_set']} on each count; on {machine_text(c['machine'])}, Linux {c['machine']['kernel']}, "
            f"{c['machine']['date']}")


def gate_sections(plan, figures):
    config = plan["gate"]
    margin = figures["margin"]
    kind = interval_kind(figures["calibration_factor"])
    v = figures["verdict"]
    verdicts = table(["pair, wall time", "CPUs", "rounds", "seconds", "stopped by", f"median ratio [{kind}]",
                      "target: upper bound", f"A/A control [{kind}]", "A/A must lie within", "verdict",
                      "why inconclusive"],
                     [(v["label"], f"{v['cpus']}: {v['cpu_text']}", v["figure"]["rounds"],
                       f"{v['seconds']:.0f}", v["stopped"], interval(v["figure"]), f"≤ {1 + margin:.2f}",
                       interval(v["control"]), band(margin), v["verdict"], why_text(v))])
    instruction_rows = [(i["label"], spread_text(i["a"]), spread_text(i["b"]), f"{i['ratio']:.5f}",
                         f"≤ {i['limit']}", i["verdict"]) if "ratio" in i else
                        (i["label"], "not measured: time cap", "-", "-", f"≤ {i['limit']}", "-")
                        for i in figures["instructions"]]
    verdicts += ["", *table(["pair, instructions (callgrind, exec to exit)", "numerator [min, max]",
                             "denominator [min, max]", "ratio", "target", "verdict"], instruction_rows)]
    own = v["own_comparison"]
    verdicts += ["", *table(["calibration factor (intervals widened on the log scale)", "where it comes from",
                             "coverage measured (published calibration)",
                             f"this run's comparison of identical files: a fresh copy / the program [{kind}]"],
                            [(f"{figures['calibration_factor']:.2f}", figures["factor_from"], coverage_text(figures),
                              f"{interval(own)}: {'holds 1' if own['holds_one'] else 'leaves out 1'}, "
                              f"at {v['cpus']} CPUs")])]
    verdicts += ["", *table(["rounds per block", "first check", "checks as the rounds grow by", "checks made, at rounds",
                             "verdict time cap, s", "time cap in all, s", "later phase, s", "later phase"],
                            [(config["rounds_per_block"], config["least_rounds"], f"×{config['check_growth']}",
                              ", ".join(map(str, v["looks"])), v["verdict_seconds"], figures["gate_seconds"],
                              f"{figures['later_seconds']:.0f}",
                              "cut by the time cap" if figures["cut"] else "complete")])]

    control_rows = [(v["control_label"], f"{v['cpus']}: {v['cpu_text']}", "verdict",
                     v["control"]["rounds"], interval(v["control"]), f"{v['control']['half_width']:.4f}",
                     blocks_text(v["control"]))]
    sets = {s["label"]: s for s in figures["later_sets"]}
    control_rows += [(f["label"], f"{f['cpus']}: {used_text(sets[f['cpus']])}", "later", f["rounds"], interval(f),
                      f"{f['half_width']:.4f}", blocks_text(f)) for f in figures["pairs"] if f["control"]]
    control = table(["pair, wall time", "CPUs", "phase", "rounds", f"median ratio [{kind}]", "half-width",
                     "each block's median ratio (drift)"], control_rows)

    memory = table(["program", "what it is", "peak RSS, KiB, launcher [min, max]"],
                   [(f"`{m['name']}`", m["what"], spread_text(m["launch"]) if m["launch"] else "not measured: time cap")
                    for m in figures["memory"]])

    names = plans.members(plan, "gate")
    measured = table(["program", "what it is"], [(f"`{n}`", plans.entry(plan, n)["what"]) for n in names])
    missing = [(count, "not on this machine", *(["-"] * len(names))) for count in figures["missing_cpu_counts"]]
    cost = table(["CPUs", "CPUs used, block by block", *(f"`{n}`, ms per run" for n in names)],
                 [(s["label"], used_text(s), *(ms_spread(figures["programs"][s["label"]][n]) for n in names))
                  for s in figures["later_sets"]] + missing)
    ratio_rows = [(f["label"], f["cpus"], f["rounds"], interval(f), blocks_text(f)) for f in figures["pairs"]
                  if not f["control"]]
    cost += ["", *table(["pair, wall time (no verdict: fixed rounds)", "CPUs", "rounds", f"median ratio [{kind}]",
                         "each block's median ratio (drift)"], ratio_rows)]
    return [("Verdict", "ratios_by_cpus.png", verdicts), ("The A/A control", None, control),
            ("Programs measured", None, measured), ("Peak memory", None, memory), ("Cost by CPU count", None, cost)]


def used_text(cpu_set):
    return "; ".join(plans.cpu_list(cpus) for cpus in cpu_set["cpus"])


PAIR_COLOURS = ["#1f4e9c", "#d9730d", "#2e8b3a", "#8e3c9e"]


def plot_ratios(png, caption, figures, tmp):
    """On the left the verdict: the pair under test and the A/A control at
    the judged CPU count, the margin, the band the control must lie within,
    and the verdict written at the pair. On the right the later phase: every
    pair and each count's own control by CPU count, each count marked with
    its verdict, if it has one."""
    v = figures["verdict"]
    kind = interval_kind(figures["calibration_factor"])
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

def calibration_sections(figures):
    factor = figures["calibration_factor"]

    def share(counted, of):
        n, (low, high) = counted
        return f"{n} of {of}: {100 * n / of:.1f}% [{100 * low:.1f}%, {100 * high:.1f}%]"

    rows = []
    for c in figures["counts"]:
        for s in c["sets"]:
            rows.append((c["cpus"], f"{s['set']} ({'the first' if s['set'] == 'first' else 'after the first'} "
                         f"{figures['first_set']})", share(s["computed"], s["of"]), share(s["widened"], s["of"])))
    coverage = table(["CPUs", "set of comparisons", "intervals leaving out 1, 95% as computed [binomial 95%]",
                      f"intervals leaving out 1, {interval_kind(figures['calibration_factor'])} [binomial 95%]"], rows)
    def predicted(c):
        if c["predicted"] is None:
            return "fewer than two comparisons"
        sd, share = c["predicted"]
        return f"sd(z) {sd:.3f} of {c['comparisons']}: {100 * share:.1f}%"

    coverage += ["", *table(["CPUs", f"misses predicted by the z scores' spread, {interval_kind(factor)}"],
                            [(c["cpus"], predicted(c)) for c in figures["counts"] if c["comparisons"]])]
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
                              f"{figures['factor_most']:.1f})", f"{figures['second_set_most_misses']} in "
                              f"{figures['first_set']}", "; ".join(second(s) for s in figures["second_set"]))])]
    runs = table(["CPUs", "comparisons", "settled before the time cap", "rounds [min, max]",
                  "seconds per comparison [min, max]", "seconds in all", "CPUs used (comparisons)"],
                 [(c["cpus"], c["comparisons"], c["settled"], spread_text(c["rounds"]), spread_text(c["seconds"]),
                   f"{c['seconds_total']:.0f}", ", ".join(f"{k}: {n}" for k, n in c["cpus_used"].items()))
                  for c in figures["counts"] if c["comparisons"]])
    paths = table(["file", "path"], [(name, f"`{path}` ({len(path)} bytes)") for name, path in figures["files"].items()])
    return [("Coverage on identical files", None, coverage), ("The comparisons", None, runs),
            ("The identical files", None, paths)]


# The studies ---------------------------------------------------------------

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
                    [(machine_text(host), host["cpus"], host["online_cpus"], host["kernel"], host["compiler"], host["date"])])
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
    parser.add_argument("--calibration")
    args = parser.parse_args()
    plan = plans.load(args.plan)
    host = load(args.raw, "machine")
    notes = read_notes(args.notes)
    os.makedirs(os.path.join(args.out, "results"), exist_ok=True)
    caption = f"{machine_text(host)}, {host['cpus']} CPUs, Linux {host['kernel']}, {host['date']}"
    if args.kind == "gate":
        published = None
        if args.calibration and os.path.exists(args.calibration):
            with open(args.calibration) as f:
                published = json.load(f)
        figures = computed.gate(plan, load(args.raw, "gate"), published)
        with tempfile.TemporaryDirectory() as tmp:
            plot_ratios(os.path.join(args.out, "results", "ratios_by_cpus.png"), caption, figures, tmp)
        write(args.out, "Benchmark results: the gate", host, gate_sections(plan, figures), notes, figures)
    elif args.kind == "calibrate":
        with open(os.path.join(args.raw, "comparisons.jsonl")) as f:
            comparisons = [json.loads(line) for line in f]
        rows = [{**row, "figure": computed.comparison_figure(row, "in the yardstick's place", "program")}
                for row in comparisons]
        figures = computed.calibration(plan, load(args.raw, "calibration"), rows)
        write(args.out, "Benchmark results: the calibration", host, calibration_sections(figures), notes, figures)
    else:
        google = {g: load(args.raw, g) for g in plan["studies"]["google_benchmark_flags"]}
        figures = computed.studies(plan, load(args.raw, "studies"), google)
        write(args.out, "Benchmark results: the studies", host, studies_sections(figures), notes, figures)


if __name__ == "__main__":
    main()
