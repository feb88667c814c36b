#!/usr/bin/env python3
"""The figures of a study that rounds.py saved, as JSON for table.py.

usage: compute.py STUDY.json --pair A/B ... [--margin 0.03] [--near-below NS] > FIGURES.json

A pair is NAME/NAME, for those two programs in every cell, or
CELL:NAME/CELL:NAME across cells. A pair's figure is the geometric mean of
its blocks' median per-round ratios, with Student's t interval (95%) over
those block medians: drift between blocks widens it. Beside it: the pooled
median with a bootstrap interval that resamples rounds within each block
(the bench's way, blind to drift between blocks), the block medians'
range, the per-round ratios' quartiles, and the verdict against the margin;
and each program's median wall time in each cell (and its median futex
calls and context switches, where rounds.py counted them).
With --near-below, a probed cell's rounds whose two probe readings are both
under NS are "near" and both over it "far", and each pair of a probed cell
is also given for each, as is each pair's "near" and "far" over every
probed cell's rounds together."""

import argparse
import json
import math
import random
import statistics
import sys

# Student's t, two-sided 95%, by degrees of freedom.
T975 = {1: 12.706, 2: 4.303, 3: 3.182, 4: 2.776, 5: 2.571, 6: 2.447, 7: 2.365, 8: 2.306, 9: 2.262, 10: 2.228,
        11: 2.201, 12: 2.179, 13: 2.160, 14: 2.145, 15: 2.131, 16: 2.120, 17: 2.110, 18: 2.101, 19: 2.093}
LEAST_ROUNDS = 5


def wall(row, side):
    cell, name = side
    return row["walls"][cell][name]


def sides(pair, cells):
    """The (cell, name) sides of `pair` for each cell it covers, by label."""
    top, bottom = pair.split("/")
    if ":" in top:
        return {pair: (tuple(top.split(":", 1)), tuple(bottom.split(":", 1)))}
    return {f"{cell}: {pair}": ((cell, top), (cell, bottom)) for cell in cells}


def verdict(low, high, margin):
    band = (1 / (1 + margin), 1 + margin)
    if band[0] <= low and high <= band[1]:
        return "within the margin"
    if high < band[0] or low > band[1]:
        return "differs"
    return "undecided"


def figure(blocks, a, b, margin):
    """The figure of a/b from `blocks`, lists of rounds; blocks with fewer
    than LEAST_ROUNDS rounds are left out. The bootstrap draws from its own
    seed, so that a figure does not depend on which others are computed."""
    rng = random.Random(1)
    logs = [[math.log(wall(r, a) / wall(r, b)) for r in rounds] for rounds in blocks]
    logs = [block for block in logs if len(block) >= LEAST_ROUNDS]
    if len(logs) < 2:
        return None
    medians = [statistics.median(block) for block in logs]
    mean = statistics.fmean(medians)
    half = T975[len(medians) - 1] * statistics.stdev(medians) / math.sqrt(len(medians))
    pooled = [x for block in logs for x in block]
    boots = sorted(statistics.median([x for block in logs for x in rng.choices(block, k=len(block))])
                   for _ in range(400))
    quartiles = statistics.quantiles(pooled, n=4)
    low, high = math.exp(mean - half), math.exp(mean + half)
    return {"ratio": math.exp(mean), "low": low, "high": high, "verdict": verdict(low, high, margin),
            "blocks": len(medians), "rounds": len(pooled),
            "block_medians": [math.exp(m) for m in medians], "block_log_sd": statistics.stdev(medians),
            "pooled": math.exp(statistics.median(pooled)),
            "pooled_low": math.exp(boots[10]), "pooled_high": math.exp(boots[389]),
            "round_quartiles": [math.exp(q) for q in (quartiles[0], quartiles[2])]}


def classified(rounds, cell, near_below):
    """The rounds of `cell` that are near and those that are far, by its probe."""
    near = [r for r in rounds if max(r["probe"][cell]) < near_below]
    far = [r for r in rounds if min(r["probe"][cell]) >= near_below]
    return {"near": near, "far": far}


def as_cell(rounds, cell):
    """`rounds` with `cell`'s walls under the label "any"."""
    return [{"walls": {"any": r["walls"][cell]}} for r in rounds]


def compute(study, pairs, margin, near_below=None):
    blocks = [b["rounds"] for b in study["blocks"]]
    out = {"programs": study["programs"], "cells": study["cells"],
           "load": [b["load"] for b in study["blocks"]], "block_seconds": [b["seconds"] for b in study["blocks"]],
           "margin": margin, "figures": {},
           "median_ms": {cell: {name: statistics.median(r["walls"][cell][name] for rounds in blocks for r in rounds) / 1e6
                                for name in study["programs"]} for cell in study["cells"]}}
    if "counts" in blocks[0][0]:
        out["median_counts"] = {cell: {name: {kind: statistics.median(r["counts"][cell][name][kind]
                                                                      for rounds in blocks for r in rounds)
                                              for kind in ("futex_calls", "context_switches")}
                                       for name in study["programs"]} for cell in study["cells"]}
    for pair in pairs:
        for label, (a, b) in sides(pair, study["cells"]).items():
            out["figures"][label] = figure(blocks, a, b, margin)
            if near_below is not None and a[0] == b[0] and a[0] in study["probed"]:
                for kind in ("near", "far"):
                    split = [classified(rounds, a[0], near_below)[kind] for rounds in blocks]
                    out["figures"][f"{label}, {kind}"] = figure(split, a, b, margin)
        if near_below is not None and ":" not in pair:
            top, bottom = pair.split("/")
            for kind in ("near", "far"):
                split = [[r for c in study["probed"] for r in as_cell(classified(rounds, c, near_below)[kind], c)]
                         for rounds in blocks]
                out["figures"][f"every probed pair: {pair}, {kind}"] = figure(split, ("any", top), ("any", bottom),
                                                                             margin)
    if near_below is not None:
        rounds = [r for block in blocks for r in block]
        out["probe"] = {"near_below": near_below, "rounds": len(rounds) * len(study["probed"]),
                        **{kind: sum(len(classified(rounds, c, near_below)[kind]) for c in study["probed"])
                           for kind in ("near", "far")}}
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("study")
    parser.add_argument("--pair", action="append", required=True)
    parser.add_argument("--margin", type=float, default=0.03)
    parser.add_argument("--near-below", type=float)
    args = parser.parse_args()
    with open(args.study) as f:
        study = json.load(f)
    json.dump(compute(study, args.pair, args.margin, args.near_below), sys.stdout, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
