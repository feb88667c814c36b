#!/usr/bin/env python3
"""Turns the drivers' raw results into a report: tables that carry every figure,
a compact summary (summary.json) and, for the gate, plots. Every figure
comes from figures.py or the plan; this file only lays them out. The
studies' hand-written notes add explanation: each of the notes' "## "
sections is placed under the report section of the same title.

usage: report.py gate|studies|calibrate --plan PLAN --raw RAW_DIR --out OUT_DIR [--notes NOTES.md]
writes OUT_DIR/RESULTS.md and OUT_DIR/results/ (summary.json and the plots)"""

import argparse
import json
import os
import re
import subprocess
import tempfile

import figures as computed
import plan as plans
from wording import interval, interval_kind, target, why_text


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


def model_text(cpu):
    """A CPU record by model name, vendor, family and model."""
    return f"{cpu['model_name']} ({cpu['vendor']}, family {cpu['family']}, model {cpu['model']})"


def yes_no(flag):
    return "yes" if flag else "no"


def where_text(figures):
    """Rows on where the factor was chosen and where the rule's error rate
    was measured, each against this run's CPU model."""
    w = figures["measured_where"]
    source = w["factor_from"]
    rows = [("calibration factor", f"{w['factor']:.2f}", f"{model_text(source)}, {source['date']}: {source['how']}",
             yes_no(w["factor_on_this_model"]))]
    rate = w["error_rate"]
    if rate is None:
        rows.append(("the rule's error rate on identical files", "not measured", "-", "no"))
    else:
        counts = "; ".join(f"{c['cpus']} CPUs: {c['misses']} of "
                           f"{c['of']} left out 1, at most {100 * c['bound']:.1f}% (binomial 95%)"
                           for c in rate["counts"])
        here = "measured" if w["this_count_measured"] else "not measured"
        counts += f"; this run's count, {w['this_count']} CPUs: {here}"
        rows.append(("the rule's error rate on identical files", counts,
                     f"{model_text(rate['machine'])}, {rate['date']}, by the calibration",
                     yes_no(w["error_rate_on_this_model"])))
    return table(["figure", "value", "measured on", "on this run's CPU model"], rows)


def method_text(plan, figures):
    """How this run's verdict was reached, from the plan and the run."""
    config = plan["gate"]
    v = figures["verdict"]
    names = ", ".join(f"`{n}`" for n in v["programs"])
    return (f"The verdict's rounds ran {names}, {len(v['programs'])} programs a round, on CPUs "
            f"{v['cpu_text']}, in blocks of {config['rounds_per_block']} rounds; each ratio is the mean of the "
            f"blocks' median log ratios, and its interval Student's t over those {v['blocks']} block medians, "
            f"widened ×{figures['calibration_factor']:.2f}, so that drift between blocks is in it. The rule was "
            f"checked at {', '.join(map(str, v['looks']))} rounds and the rounds stopped "
            + ("at the first check that decided." if v["stopped"] == "decided" else
               f"at the time cap of {v['verdict_seconds']} s without a decision."))


def missing_text(m):
    if m["why"] == "confined":
        return f"not run: this run could use {m['allowed']} of the {m['online']} CPUs online (taskset)"
    return f"not on this machine: {m['online']} CPUs online"


def gate_sections(plan, figures):
    config = plan["gate"]
    margin = figures["margin"]
    kind = interval_kind(figures["calibration_factor"])
    v = figures["verdict"]
    verdicts = table(["pair, wall time", "CPUs", "rounds", "blocks", "seconds", "stopped by",
                      f"ratio [{kind}]", "rule", f"A/A control [{kind}]", "A/A must", "verdict",
                      "why inconclusive"],
                     [(v["label"], f"{v['cpus']}: {v['cpu_text']}", v["figure"]["rounds"], v["blocks"],
                       f"{v['seconds']:.0f}", v["stopped"], interval(v["figure"]), target(margin),
                       interval(v["control"]), "hold 1", v["verdict"], why_text(v))])
    verdicts += ["", method_text(plan, figures)]
    instruction_rows = [(i["label"], spread_text(i["a"]), spread_text(i["b"]), f"{i['ratio']:.5f}",
                         f"≤ {i['limit']}", i["verdict"]) if "ratio" in i else
                        (i["label"], "not measured: time cap", "-", "-", f"≤ {i['limit']}", "-")
                        for i in figures["instructions"]]
    verdicts += ["", *table(["pair, instructions (callgrind, exec to exit)", "numerator [min, max]",
                             "denominator [min, max]", "ratio", "target", "verdict"], instruction_rows)]
    verdicts += ["", *where_text(figures)]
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
    control = table(["pair, wall time", "CPUs", "phase", "rounds", f"ratio [{kind}]", "half-width",
                     "each block's median ratio (drift)"], control_rows)

    memory = table(["program", "what it is", "peak RSS, KiB, launcher [min, max]"],
                   [(f"`{m['name']}`", m["what"], spread_text(m["launch"]) if m["launch"] else "not measured: time cap")
                    for m in figures["memory"]])

    names = plans.members(plan, "gate")
    measured = table(["program", "what it is"], [(f"`{n}`", plans.entry(plan, n)["what"]) for n in names])
    missing = [(m["count"], missing_text(m), *(["-"] * len(names))) for m in figures["missing_cpu_counts"]]
    cost = table(["CPUs", "CPUs used, block by block", *(f"`{n}`, ms per run" for n in names)],
                 [(s["label"], used_text(s), *(ms_spread(figures["programs"][s["label"]][n]) for n in names))
                  for s in figures["later_sets"]] + missing)
    ratio_rows = [(f["label"], f["cpus"], f["rounds"], interval(f), blocks_text(f)) for f in figures["pairs"]
                  if not f["control"]]
    cost += ["", f"The later phase's rounds ran every program above on each CPU count, in up to "
                 f"{figures['later_blocks']} blocks of {figures['later_rounds_per_block']} rounds, each count's CPUs "
                 "the least busy of those the run could use just before each block; these figures give no verdict. "
                 f"\"all\" is every CPU this run could use: {figures['allowed']} of the {figures['online']} online."]
    cost += ["", *table(["pair, wall time (no verdict: fixed rounds)", "CPUs", "rounds", f"ratio [{kind}]",
                         "each block's median ratio (drift)"], ratio_rows)]
    return [("Verdict", "ratios_by_cpus.png", verdicts), ("The A/A control", None, control),
            ("Programs measured", None, measured), ("Peak memory", None, memory), ("Cost by CPU count", None, cost)]


def used_text(cpu_set):
    return "; ".join(plans.cpu_list(cpus) for cpus in cpu_set["cpus"])


PAIR_COLOURS = ["#1f4e9c", "#d9730d", "#2e8b3a", "#8e3c9e"]


def plot_ratios(png, caption, figures, tmp):
    """On the left the verdict: the pair under test and the A/A control at
    the judged CPU count, the margin, parity, which the control must hold,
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

    limits = [f"{1 + margin} with lines dt 2 lw 2 lc rgb 'red' title 'margin: {1 + margin:.2f}'",
              "1 with lines dt 3 lc rgb 'gray20' title 'parity: the A/A interval must hold it'"]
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

def calibration_sections(plan, figures):
    gate = plan["gate"]

    def share(n, bound, of):
        return f"{n} of {of}: {100 * n / of:.1f}% [{100 * bound[0]:.1f}%, {100 * bound[1]:.1f}%]"

    measured = [c for c in figures["counts"] if c["comparisons"]]
    kinds = {", ".join(f"{f:.2f}" for f in c["factors"]) for c in measured}
    coverage = table(["CPUs", "comparisons", "intervals leaving out 1, as the rule read them (widened) "
                      "[binomial 95%]", "as computed, not widened [binomial 95%]", "verdicts: met, not met, "
                      "inconclusive", "drift: blocks' spread over their rounds' [min, max]"],
                     [(c["size"], c["comparisons"], share(c["misses"], c["misses_bound"], c["comparisons"]),
                       share(c["misses_computed"], c["misses_computed_bound"], c["comparisons"]),
                       ", ".join(str(c["verdicts"][k]) for k in ("met", "not met", "inconclusive")),
                       spread_text(c["drift"], 2) if c["drift"] else "-") for c in measured] +
                     [(c["size"], 0, "not measured", "-", "-", "-") for c in figures["counts"] if not c["comparisons"]] +
                     [(count, 0, "not on this machine", "-", "-", "-") for count in figures["missing_counts"]])
    coverage += ["", f"Each comparison ran the gate's rule on three identical files (the program, a fresh copy in "
                 f"the control's place and one in the yardstick's), in blocks of {gate['rounds_per_block']} rounds, "
                 f"until it decided or {gate['verdict_seconds']} s had passed; the interval it stopped with in the "
                 f"yardstick's place, Student's t over whole blocks widened by the factor it ran with "
                 f"({' or '.join(sorted(kinds)) or 'none'}), should hold 1, and the share that leaves it out is the "
                 f"rule's error rate. Drift is the standard deviation of the blocks' median log ratios over the one "
                 f"their own rounds, resampled, give each, near 1 when the blocks agree; drift between the identical "
                 f"files widens their interval as it would the pair's. {len(measured)} of the "
                 f"{len(figures['counts']) + len(figures['missing_counts'])} counts asked for were measured, "
                 f"up to {figures['comparisons_asked']} comparisons each."]
    runs = table(["CPUs", "comparisons", "rounds [min, max]", "seconds per comparison [min, max]", "seconds in all",
                  "CPUs used (comparisons)"],
                 [(c["size"], c["comparisons"], spread_text(c["rounds"]), spread_text(c["seconds"]),
                   f"{c['seconds_total']:.0f}", ", ".join(f"{k}: {n}" for k, n in c["cpus_used"].items()))
                  for c in measured])
    return [("Coverage on identical files", None, coverage), ("The comparisons", None, runs)]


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
    args = parser.parse_args()
    plan = plans.load(args.plan)
    host = load(args.raw, "machine")
    notes = read_notes(args.notes)
    os.makedirs(os.path.join(args.out, "results"), exist_ok=True)
    caption = f"{machine_text(host)}, {host['cpus']} CPUs, Linux {host['kernel']}, {host['date']}"
    if args.kind == "gate":
        figures = computed.gate(plan, load(args.raw, "gate"), host)
        with tempfile.TemporaryDirectory() as tmp:
            plot_ratios(os.path.join(args.out, "results", "ratios_by_cpus.png"), caption, figures, tmp)
        write(args.out, "Benchmark results: the gate", host, gate_sections(plan, figures), notes, figures)
    elif args.kind == "calibrate":
        with open(os.path.join(args.raw, "comparisons.jsonl")) as f:
            comparisons = [json.loads(line) for line in f]
        figures = computed.calibration(plan, load(args.raw, "calibration"), comparisons)
        write(args.out, "Benchmark results: the calibration", host, calibration_sections(plan, figures), notes,
              figures)
    else:
        google = {g: load(args.raw, g) for g in plan["studies"]["google_benchmark_flags"]}
        figures = computed.studies(plan, load(args.raw, "studies"), google)
        write(args.out, "Benchmark results: the studies", host, studies_sections(figures), notes, figures)


if __name__ == "__main__":
    main()
