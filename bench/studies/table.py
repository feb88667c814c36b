#!/usr/bin/env python3
"""Prints compute.py's figures as a Markdown table, one row a figure.

usage: table.py FIGURES.json"""

import json
import sys


def row(label, f):
    if f is None:
        return f"| {label} | too few rounds | | | | |"
    return (f"| {label} | {f['ratio']:.3f} [{f['low']:.3f}, {f['high']:.3f}] | {f['verdict']} | "
            f"{min(f['block_medians']):.3f} to {max(f['block_medians']):.3f} | "
            f"{f['pooled']:.3f} [{f['pooled_low']:.3f}, {f['pooled_high']:.3f}] | {f['blocks']} x {f['rounds']} |")


def main():
    with open(sys.argv[1]) as f:
        figures = json.load(f)
    loads = [x for pair in figures["load"] for x in pair]
    print(f"load average {min(loads):.1f} to {max(loads):.1f}; blocks of "
          f"{min(figures['block_seconds']):.0f} to {max(figures['block_seconds']):.0f} s; "
          f"margin {figures['margin']:.0%}")
    if "probe" in figures:
        p = figures["probe"]
        print(f"probe: {p['near']} near and {p['far']} far rounds of {p['rounds']} (near: under {p['near_below']:.0f} ns)")
    print()
    print("| ratio | over blocks [95% t] | verdict | block medians | pooled [within-block bootstrap] | blocks x rounds |")
    print("|---|---|---|---|---|---|")
    for label, f in figures["figures"].items():
        print(row(label, f))
    print()
    names = list(figures["programs"])
    print("| median wall, ms | " + " | ".join(names) + " |")
    print("|---|" + "---|" * len(names))
    for cell, medians in figures["median_ms"].items():
        print(f"| {cell} | " + " | ".join(f"{medians[n]:.1f}" for n in names) + " |")
    if "median_counts" in figures:
        print()
        print("| median futex calls / context switches | " + " | ".join(names) + " |")
        print("|---|" + "---|" * len(names))
        for cell, counts in figures["median_counts"].items():
            print(f"| {cell} | " + " | ".join(f"{counts[n]['futex_calls']:.0f} / {counts[n]['context_switches']:.0f}"
                                             for n in names) + " |")


if __name__ == "__main__":
    main()
