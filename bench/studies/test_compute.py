"""compute.py on studies whose answers are known: the figure over block
medians and its t interval, the verdict at the margin's edges, pairs across
cells, and the sorting of rounds into near and far by their probe."""

import math
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compute  # noqa: E402


def study(blocks, probed=()):
    """A study of programs a and b in cells x and y, from `blocks`: lists of
    rounds, each (a's wall, b's wall, probe) with the same walls in both
    cells but y's b twice as long."""
    rows = [[{"walls": {"x": {"a": a, "b": b}, "y": {"a": a, "b": 2 * b}},
              "probe": {c: probe for c in probed}} for a, b, probe in block] for block in blocks]
    return {"programs": {"a": "a", "b": "b"}, "cells": {"x": {}, "y": {}}, "probed": list(probed),
            "blocks": [{"load": [1, 1], "seconds": 1, "rounds": r} for r in rows]}


def constant(ratio, rounds=5, probe=(100, 100)):
    return [(ratio * 10, 10, probe)] * rounds


class FigureTest(unittest.TestCase):
    def test_each_block_median_counts_once_and_the_interval_is_students_t(self):
        # Block medians 1.0 and 1.1 (the outliers of the first block move
        # its median not at all): a geometric mean and t with 1 degree of
        # freedom over the two logs.
        first = constant(1.0, 4) + [(50, 10, (0, 0))] * 3
        out = compute.compute(study([first, constant(1.1)]), ["a/b"], 0.03)["figures"]["x: a/b"]
        logs = [0.0, math.log(1.1)]
        half = 12.706 * abs(logs[1] - logs[0]) / math.sqrt(2) / math.sqrt(2)
        self.assertAlmostEqual(out["ratio"], math.sqrt(1.1))
        self.assertAlmostEqual(out["low"], math.exp(sum(logs) / 2 - half))
        self.assertAlmostEqual(out["high"], math.exp(sum(logs) / 2 + half))
        self.assertEqual(out["blocks"], 2)
        self.assertEqual(out["rounds"], 12)

    def test_verdict_at_the_margins_edges(self):
        cases = [((0.98, 1.02), "within the margin"), ((1 / 1.03, 1.03), "within the margin"),
                 ((0.96, 1.02), "undecided"), ((1.02, 1.031), "undecided"), ((1.031, 1.2), "differs"),
                 ((0.8, 0.97), "differs")]
        for (low, high), expected in cases:
            with self.subTest(low=low, high=high):
                self.assertEqual(compute.verdict(low, high, 0.03), expected)

    def test_pairs_across_cells_and_in_every_cell(self):
        figures = compute.compute(study([constant(1.0), constant(1.0)]), ["a/b", "y:b/x:b"], 0.03)["figures"]
        self.assertEqual(sorted(figures), ["x: a/b", "y: a/b", "y:b/x:b"])
        self.assertAlmostEqual(figures["y: a/b"]["ratio"], 0.5)
        self.assertAlmostEqual(figures["y:b/x:b"]["ratio"], 2.0)

    def test_a_block_of_too_few_rounds_is_left_out(self):
        out = compute.compute(study([constant(1.0), constant(1.2), constant(9.0, 4)]), ["a/b"], 0.03)
        self.assertEqual(out["figures"]["x: a/b"]["blocks"], 2)
        self.assertIsNone(compute.compute(study([constant(1.0), constant(9.0, 4)]), ["a/b"], 0.03)["figures"]["x: a/b"])

    def test_rounds_are_near_or_far_only_when_both_readings_agree(self):
        block = constant(1.0, 5, (100, 200)) + constant(2.0, 5, (400, 350)) + constant(5.0, 5, (100, 400))
        out = compute.compute(study([block, block], probed=["x"]), ["a/b"], 0.03, near_below=300)
        self.assertEqual(out["probe"], {"near_below": 300, "rounds": 30, "near": 10, "far": 10})
        self.assertAlmostEqual(out["figures"]["x: a/b, near"]["ratio"], 1.0)
        self.assertAlmostEqual(out["figures"]["x: a/b, far"]["ratio"], 2.0)
        self.assertAlmostEqual(out["figures"]["every probed pair: a/b, far"]["ratio"], 2.0)
        self.assertNotIn("y: a/b, near", out["figures"])


if __name__ == "__main__":
    unittest.main()
