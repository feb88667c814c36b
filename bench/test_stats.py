"""Checks the computing of the benchmark report on bench/testdata/, whose
answers are known: per round, plain C is mutex_sum / 1.02 on one CPU and
equal on two, the modern yardstick 1.2 times mutex_sum, and the copy wobbles
by 1% around mutex_sum. Run with python3 -m unittest from bench/."""

import contextlib
import io
import json
import math
import os
import random
import statistics
import tempfile
import unittest

import check_peak_rss
import figures as computed
import plan as plans
import report
import run
import stats
import wording

HERE = os.path.dirname(os.path.abspath(__file__))
# The tests' own plan, so that the live plan may gain entries without moving
# them; LivePlan holds the live one to its schema.
PLAN = plans.load(os.path.join(HERE, "testdata", "plan.json"))
LIVE = plans.load(os.path.join(HERE, "plan.json"))


def raw():
    return report.load(os.path.join(HERE, "testdata"), "gate")


def runs(ms_values):
    return [{"wall_ns": int(ms * 1e6)} for ms in ms_values]


class Plan(unittest.TestCase):
    def test_every_comparison_is_a_pair_in_a_group_holding_both(self):
        compared = {(e["name"], c["to"]) for e in PLAN["entries"] for c in e.get("compare", [])}
        groups = {g for e in PLAN["entries"] for g in e.get("groups", [])}
        found = {(p["a"], p["b"]) for g in groups for p in plans.pairs(PLAN, g)}
        self.assertEqual(found, compared)

    def test_the_verdict_and_the_gate_have_one_control_and_one_wall_margin(self):
        for group in ("verdict", "gate"):
            pairs = plans.pairs(PLAN, group)
            self.assertEqual(len([p for p in pairs if p.get("control")]), 1)
            self.assertEqual(len([p for p in pairs if p.get("wall_margin")]), 1)
        self.assertEqual(len(plans.members(PLAN, "verdict")), 3)
        self.assertTrue(all("instruction_limit" in p for p in plans.pairs(PLAN, "instructions")))

    def test_cpu_counts_merge_the_whole_machine_and_name_what_is_missing(self):
        sizes, missing = plans.cpu_counts([1, 2, 4, "all"], [1, 3])
        self.assertEqual(sizes, [("1", 1), ("all (2)", 2)])
        self.assertEqual(missing, ["4"])
        self.assertEqual(plans.cpu_list([7, 0, 1, 2, 4]), "0-2,4,7")

    def test_commands_take_prefix_and_cpus(self):
        paths = {e["name"]: "/bin/" + e["name"] for e in PLAN["entries"]}
        for e in PLAN["entries"]:
            argv = plans.command(PLAN, paths, e["name"], {0, 1, 2}, [0])
            self.assertEqual(argv[:3], ["taskset", "-c", "0"])
            self.assertEqual(argv[-1], paths[plans.binary(PLAN, e["name"])])


class LivePlan(unittest.TestCase):
    """bench/plan.json as the runner, the report and CMake read it."""

    def test_every_group_a_setting_names_is_held_by_an_entry(self):
        held = {g for e in LIVE["entries"] for g in e.get("groups", [])}
        studies = LIVE["studies"]
        named = {"targets": {g for groups in LIVE["targets"].values() for g in groups},
                 "the gate's code": {"verdict", "gate", "memory", "instructions"},
                 "the studies' code": {"lock_costs", "handoffs"},
                 "round_groups": set(studies["round_groups"]),
                 "cpu_count_groups": set(studies["cpu_count_groups"]),
                 "google_benchmark_flags": set(studies["google_benchmark_flags"]),
                 "derived": {d["group"] for d in LIVE["derived"]}}
        for where, groups in named.items():
            with self.subTest(where=where):
                self.assertEqual(groups - held, set())
        # Every group an entry holds is run by a target or a study.
        run_somewhere = set().union(*named.values())
        self.assertEqual(held - run_somewhere, set())

    def test_names_and_settings(self):
        names = [e["name"] for e in LIVE["entries"]]
        self.assertEqual(len(names), len(set(names)))
        referred = {LIVE["launcher"], LIVE["calibration"]["program"], LIVE["studies"]["tracer"]}
        referred |= {c["to"] for e in LIVE["entries"] for c in e.get("compare", [])}
        referred |= {e[key] for e in LIVE["entries"] for key in ("copy_of", "run") if key in e}
        referred |= {study["against"] for study in LIVE["studies"]["cpu_count_groups"].values()}
        referred |= {n for d in LIVE["derived"] for n in [*d["terms"], *([d["percent_of"]] if "percent_of" in d else [])]}
        self.assertEqual(referred - set(names), set())
        numbers = {"rounds_per_block": int, "least_rounds": int, "check_growth": float, "seconds": int,
                   "verdict_seconds": int, "margin": float, "calibration_factor": float, "busy_sample_seconds": float,
                   "later_blocks": int, "memory_runs": int, "instruction_runs": int}
        for key, kind in numbers.items():
            with self.subTest(key=key):
                self.assertIsInstance(LIVE["gate"][key], (int, float) if kind is float else int)
        self.assertLessEqual(LIVE["gate"]["verdict_seconds"], LIVE["gate"]["seconds"])
        self.assertIsInstance(LIVE["gate"]["calibration_factor_from"], str)
        for group in ("verdict", "gate"):
            pairs = plans.pairs(LIVE, group)
            self.assertEqual(len([p for p in pairs if p.get("control")]), 1, group)
            self.assertEqual(len([p for p in pairs if p.get("wall_margin")]), 1, group)


class Ratios(unittest.TestCase):
    def test_constant_ratio_has_a_point_interval(self):
        blocks = [{"a": runs([10.2, 20.4]), "b": runs([10, 20])}, {"a": runs([5.1]), "b": runs([5])}]
        figure = stats.paired(blocks, "a", "b")
        for key in ("ratio", "low", "high"):
            self.assertAlmostEqual(figure[key], 1.02, places=6)
        self.assertEqual(figure["rounds"], 3)
        self.assertEqual(len(figure["blocks"]), 2)

    def test_the_same_input_gives_the_same_interval(self):
        rng = random.Random(5)
        blocks = [{"a": runs([rng.uniform(9, 11) for _ in range(40)]), "b": runs([10] * 40)} for _ in range(3)]
        self.assertEqual(stats.paired(blocks, "a", "b"), stats.paired(blocks, "a", "b"))

    def test_interval_narrows_with_rounds(self):
        rng = random.Random(7)

        def width(n):
            blocks = [{"a": runs([rng.uniform(9, 11) for _ in range(n)]), "b": runs([10] * n)}]
            return stats.half_width(stats.paired(blocks, "a", "b"))

        self.assertLess(width(800), width(50))

    def test_the_interval_is_the_95_percent_one(self):
        # The bootstrap of the mean of 400 normal draws: its 95% interval
        # lies 1.96 standard errors either side, where a 90% one would lie
        # 1.64.
        rng = random.Random(2)
        draws = [rng.gauss(0, 1) for _ in range(400)]
        _, low, high = stats.stratified_bootstrap([draws], statistics.fmean)
        self.assertAlmostEqual((high - low) / 2 / (statistics.stdev(draws) / 20), 1.96, delta=0.1)

    def test_blocks_are_strata(self):
        # Two blocks of different level but no noise within either: resampling
        # within each keeps their weights equal, so the pooled median cannot
        # move, where resampling the pool would swing it from one block's
        # level to the other's.
        blocks = [{"a": runs([11] * 30), "b": runs([10] * 30)}, {"a": runs([9] * 30), "b": runs([10] * 30)}]
        figure = stats.paired(blocks, "a", "b")
        self.assertLess(figure["high"] - figure["low"], 0.001)
        self.assertAlmostEqual(figure["blocks"][0], 1.1)
        self.assertAlmostEqual(figure["blocks"][1], 0.9)


class Verdicts(unittest.TestCase):
    @staticmethod
    def figure(low, high, rounds=600, ratio=None):
        return {"ratio": (low + high) / 2 if ratio is None else ratio, "low": low, "high": high, "rounds": rounds}

    def test_met_not_met_and_inconclusive(self):
        control = self.figure(0.99, 1.01)
        self.assertEqual(stats.verdict(self.figure(0.98, 1.03), control, 0.03, [], 60)["verdict"], "met")
        self.assertEqual(stats.verdict(self.figure(1.00, 1.031), control, 0.03, [], 60)["verdict"], "not met")
        noisy = stats.verdict(self.figure(0.98, 1.0), self.figure(0.975, 1.025), 0.03, [], 60)
        self.assertEqual((noisy["verdict"], noisy["why"]), ("inconclusive", "width"))
        # A half-width of 0.025 against 0.015 wanted: (5/3)^2 times the
        # rounds, of which 600 are run; 600 rounds took 60 s.
        self.assertEqual(noisy["rounds_left"], math.ceil(600 * 25 / 9) - 600)
        self.assertAlmostEqual(noisy["seconds_left"], (math.ceil(600 * 25 / 9) - 600) / 10)

    def test_an_interval_excludes_1_wholly_above_or_wholly_below(self):
        for low, high, excludes in ((1.01, 1.03, True), (0.97, 0.99, True), (0.99, 1.01, False),
                                    (1.0, 1.02, False), (0.98, 1.0, False)):
            with self.subTest(low=low, high=high):
                self.assertEqual(stats.excludes_one(self.figure(low, high)), excludes)

    def test_bias_only_where_the_offset_stays_outside_parity(self):
        # The control leaves out 1 at its last check: bias only if it did at
        # the one before too, on the same side; else the offset may be chance.
        high, low, holds = self.figure(1.004, 1.029, ratio=1.016), self.figure(0.971, 0.996), self.figure(0.99, 1.02)
        for name, last, earlier, why in (("same side before", high, [holds, high], "bias"),
                                         ("first check", high, [], "width"),
                                         ("held 1 before", high, [high, holds], "width"),
                                         ("other side before", high, [low], "width"),
                                         ("below, same side before", low, [low], "bias"),
                                         ("below, other side before", low, [high], "width")):
            with self.subTest(case=name):
                v = stats.verdict(self.figure(0.98, 1.0), last, 0.03, earlier, 60)
                self.assertEqual((v["verdict"], v["why"]), ("inconclusive", why))

    def test_the_control_is_judged_by_its_whole_interval(self):
        # Narrow enough by its half-width alone (0.0125 against 0.015), but
        # the copy reads 1.6% slow: its interval leaves 1 ± 0.015, and no
        # number of rounds would bring it back.
        biased = self.figure(1.004, 1.029, ratio=1.016)
        self.assertLessEqual(stats.half_width(biased), 0.015)
        v = stats.verdict(self.figure(0.98, 1.0), biased, 0.03, [biased], 60)
        self.assertEqual((v["verdict"], v["why"], v["rounds_left"]), ("inconclusive", "bias", None))
        # Off by 0.5% with a half-width of 0.0125, holding 1: the offset is
        # chance, and the spread alone would already do: no estimate.
        off = stats.verdict(self.figure(0.98, 1.0), self.figure(0.9925, 1.0175, ratio=1.005), 0.03, [], 60)
        self.assertEqual((off["why"], off["rounds_left"]), ("width", None))
        # A control beyond half the margin whose interval still holds 1 is
        # too wide, not biased.
        wide = stats.verdict(self.figure(0.98, 1.0), self.figure(0.958, 1.070, ratio=1.019), 0.03, [], 60)
        self.assertEqual((wide["verdict"], wide["why"]), ("inconclusive", "width"))
        self.assertEqual(wide["rounds_left"], math.ceil(600 * (0.056 / 0.015) ** 2) - 600)

    def test_identical_code_can_meet_the_target(self):
        # Identical programs whose runs scatter by a few percent: the upper
        # bound sits near 1 + the A/A half-width, within a 3% margin.
        rng = random.Random(11)
        blocks = []
        for _ in range(3):
            a = [rng.lognormvariate(0, 0.05) * 40 for _ in range(200)]
            b = [rng.lognormvariate(0, 0.05) * 40 for _ in range(200)]
            blocks.append({"a": runs(a), "b": runs(b)})
        figure = stats.paired(blocks, "a", "b")
        self.assertEqual(stats.verdict(figure, figure, 0.03, [], 60)["verdict"], "met")

    def test_instructions(self):
        counts = {"a": [1001, 1001], "b": [1000, 1000]}
        self.assertEqual(stats.instructions(counts, "a", "b", 1.001)["verdict"], "met")
        self.assertEqual(stats.instructions(counts, "a", "b", 1.0005)["verdict"], "not met")


def comparison(rng, sd, lasting=0.0, rounds=40, size=(2, 5)):
    """One calibration comparison's raw row: the three identical files with
    per-run noise `sd` and, for the file in the yardstick's place, a lasting
    offset `lasting`; every other comparison row is on 5 CPUs."""
    common = [rng.uniform(20, 40) for _ in range(rounds)]
    walls = {name: [int(1e6 * c * math.exp(rng.gauss(0, sd) + (lasting if name == "in the yardstick's place" else 0)))
                    for c in common] for name in ("program", "control", "in the yardstick's place")}
    cpus = list(range(size[rng.random() < 0.5]))
    return {"cpus": cpus, "stopped": "settled", "seconds": 10.0, "walls": walls, "block_rounds": 20}


def calibration_figures(plan, rows, raw=None):
    """The calibration's figures of raw comparison rows, as report.py makes them."""
    rows = [{**row, "figure": computed.comparison_figure(row, "in the yardstick's place", "program")} for row in rows]
    return computed.calibration(plan, raw or {"files": {}}, rows)


class Calibration(unittest.TestCase):
    def setUp(self):
        # Fewer resamples keep these many intervals quick; the coverage they
        # test does not hang on the last digit of a bound.
        self.resamples, stats.RESAMPLES = stats.RESAMPLES, 300

    def tearDown(self):
        stats.RESAMPLES = self.resamples

    def test_the_z_scores_spread_predicts_the_misses(self):
        # Two intervals of log half-width 0.01 whose log ratios sit at
        # ±0.01 / 1.96 / √2: z is ±1/√2, a sample standard deviation of 1, so
        # 5% would leave out 1 as computed, and P(|Z| > 1.96 × 1.2) = 1.87%
        # once widened by 1.2.
        def at(z):
            centre = z * 0.01 / 1.96
            return {"ratio": math.exp(centre), "low": math.exp(centre - 0.01), "high": math.exp(centre + 0.01)}

        pair = [at(2 ** -0.5), at(-(2 ** -0.5))]
        for factor, share in ((1, 0.05), (1.2, 0.01867)):
            with self.subTest(factor=factor):
                sd, predicted = stats.predicted_misses(pair, factor)
                self.assertAlmostEqual(sd, 1)
                self.assertAlmostEqual(predicted, share, places=4)
        self.assertIsNone(stats.predicted_misses(pair[:1], 1))
        self.assertAlmostEqual(stats.z_score(at(2.5)), 2.5)

    def test_widening_scales_the_log_distances(self):
        figure = {"ratio": 1.0, "low": 0.99, "high": 1.02}
        self.assertEqual(stats.widened(figure, 1), figure)
        wide = stats.widened(figure, 2)
        self.assertAlmostEqual(wide["low"], 0.99 ** 2)
        self.assertAlmostEqual(wide["high"], 1.02 ** 2)

    def test_exact_binomial_intervals(self):
        # Known values: 1 in 30 and 5 in 120 (as R's binom.test gives them),
        # and the one-sided ends at none and at all.
        cases = [((1, 30), (0.000844, 0.172169)), ((5, 120), (0.013665, 0.094559)), ((0, 30), (0.0, 0.115703)),
                 ((30, 30), (0.884297, 1.0)), ((5, 100), (0.016432, 0.112835))]
        for (k, n), (low, high) in cases:
            with self.subTest(misses=k, of=n):
                got = stats.clopper_pearson(k, n)
                self.assertAlmostEqual(got[0], low, places=5)
                self.assertAlmostEqual(got[1], high, places=5)

    def test_the_rule_picks_the_least_factor_with_few_enough_misses(self):
        # Intervals at 1 ± 0.01 centred at distances from 1 that the factor
        # must reach: figure k holds 1 once widened by 1 + 0.05 k.
        def holding_from(k):
            shift = 0.01 * (1 + 0.05 * k) - 0.0001
            return {"ratio": math.exp(shift), "low": math.exp(shift - 0.01), "high": math.exp(shift + 0.01)}

        needs = [holding_from(k) for k in (0,) * 90 + (1, 2, 3, 4, 5, 6, 7, 8, 9, 10)]
        self.assertEqual(stats.misses(needs, 1), 10)
        self.assertEqual(stats.factor_needed({"2": needs}, 5, 100), 1.25)
        self.assertEqual(stats.factor_needed({"2": needs, "5": [holding_from(0)] * 100}, 5, 100), 1.25)
        self.assertEqual(stats.factor_needed({"2": needs}, 0, 100), 1.5)
        self.assertIsNone(stats.factor_needed({"2": needs[:99]}, 5, 100))
        # The search ends at FACTOR_MOST, 4: a figure needing 4 is held by
        # it, one needing 4.05 by no factor tried.
        self.assertEqual(stats.factor_needed({"2": [holding_from(60)]}, 0, 1), 4.0)
        self.assertIsNone(stats.factor_needed({"2": [holding_from(61)]}, 0, 1))

    def test_a_lasting_offset_is_counted_by_set_with_its_binomial_interval(self):
        rng = random.Random(3)
        plan = {**PLAN, "calibration": {**PLAN["calibration"], "first_set": 20}}
        honest = [comparison(rng, 0.05) for _ in range(40)]
        figures = calibration_figures(plan, honest)
        self.assertEqual([c["cpus"] for c in figures["counts"]], [2, 5])
        self.assertEqual(sum(c["comparisons"] for c in figures["counts"]), 40)
        for c in figures["counts"]:
            self.assertEqual([s["set"] for s in c["sets"]], ["first", "second"] if c["comparisons"] > 20 else ["first"])
            for s in c["sets"]:
                n, (low, high) = s["widened"]
                self.assertEqual((low, high), stats.clopper_pearson(n, s["of"]))
                self.assertLessEqual(n, s["computed"][0])
        # A file 10% slow in every run is left out by nearly every interval.
        shifted = [comparison(rng, 0.05, lasting=0.1) for _ in range(20)]
        figures = calibration_figures(plan, shifted)
        self.assertGreaterEqual(sum(s["widened"][0] for c in figures["counts"] for s in c["sets"]), 18)
        self.assertIsNone(figures["factor_needed"])


    def test_the_counts_sets_and_second_set_of_known_figures(self):
        # Two comparisons in the first set, two in the second and two beyond
        # it, on 2 CPUs: one interval holds 1 as computed, one only once
        # widened (by 1.1 or more), the rest never.
        def at(log_ratio):
            return {"ratio": math.exp(log_ratio), "low": math.exp(log_ratio - 0.01),
                    "high": math.exp(log_ratio + 0.01), "rounds": 40}

        holds, near, far = at(0.005), at(0.0107), at(0.05)
        rows = [{"cpus": cpus, "stopped": stopped, "seconds": 10.0, "calibration_factor": factor, "figure": figure}
                for figure, stopped, cpus, factor in ((holds, "settled", [0, 1], 1.2), (near, "time cap", [2, 3], 1.2),
                                                      (far, "settled", [0, 1], 1.2), (holds, "settled", [0, 1], 1.2),
                                                      (far, "settled", [0, 1], 1.7), (far, "settled", [0, 1], 1.7))]
        plan = {**PLAN, "calibration": {**PLAN["calibration"], "first_set": 2, "first_set_most_misses": 0}}
        figures = computed.calibration(plan, {"files": {}}, rows)
        (count,) = figures["counts"]
        self.assertEqual((count["cpus"], count["comparisons"], count["settled"], count["cpus_used"]),
                         (2, 6, 5, {"0-1": 5, "2-3": 1}))
        self.assertEqual([(s["set"], s["of"], s["computed"], s["widened"]) for s in count["sets"]],
                         [("first", 2, (1, stats.clopper_pearson(1, 2)), (0, stats.clopper_pearson(0, 2))),
                          ("second", 4, (3, stats.clopper_pearson(3, 4)), (3, stats.clopper_pearson(3, 4)))])
        self.assertEqual(figures["factor_needed"], 1.1)
        # The second set is the two after the first, at the factor 1.2 they
        # ran with: the later two, run at 1.7, are not part of it.
        self.assertEqual(figures["second_set"], [{"cpus": 2, "of": 2, "ran_with": [1.2], "misses": 1}])
        # A count asked for and not measured has no comparisons.
        figures = computed.calibration(plan, {"files": {}, "cpu_count_sizes": [2, 4]}, rows)
        self.assertEqual(figures["counts"][1], {"cpus": 4, "comparisons": 0, "sets": []})

    def test_the_second_set_is_held_to_the_factor_the_first_picked(self):
        # Ten honest comparisons pick a factor; ten more honest ones hold it,
        # ten with a file 10% slow do not.
        rng = random.Random(8)
        plan = {**PLAN, "calibration": {**PLAN["calibration"], "first_set": 10, "first_set_most_misses": 1,
                                        "second_set_most_misses": 2}}
        first = [comparison(rng, 0.02, size=(2, 2)) for _ in range(10)]
        needed = calibration_figures(plan, first)["factor_needed"]
        self.assertIsNotNone(needed)
        for second, held in (([comparison(rng, 0.02, size=(2, 2)) for _ in range(10)], "held"),
                             ([comparison(rng, 0.02, lasting=0.1, size=(2, 2)) for _ in range(10)], "not held")):
            with self.subTest(held=held):
                ran = [{**row, "calibration_factor": needed} for row in second]
                figures = calibration_figures(plan, first + ran)
                self.assertEqual(figures["factor_needed"], needed)
                misses = figures["second_set"][0]["misses"]
                self.assertEqual(misses, stats.misses([computed.comparison_figure(r, "in the yardstick's place",
                                                                                "program") for r in ran], needed))
                cell = report.calibration_sections(figures)[0][2][-1]
                self.assertIn(f"2 CPUs: {misses} of 10 widened ×{needed:.2f}, {held} |", cell)
        # A second set run with a larger factor is judged at that factor; one
        # that stopped by a smaller factor's control, or by several, is not.
        rows = [("larger", [needed + 0.5] * 10, f"2 CPUs: {{}} of 10 widened ×{needed + 0.5:.2f}, held |"),
                ("smaller", [needed - 0.05] * 10, f"not judged (10 comparisons, run at the factor {needed - 0.05:.2f}; "
                                                  f"run the second set with the factor at {needed:.2f} or more)"),
                ("mixed", [needed] * 5 + [needed + 0.5] * 5,
                 f"not judged (10 comparisons, run at the factor {needed:.2f}, {needed + 0.5:.2f}; ")]
        honest = [comparison(rng, 0.02, size=(2, 2)) for _ in range(10)]
        for name, factors, text in rows:
            with self.subTest(second_set=name):
                ran = [{**row, "calibration_factor": f} for row, f in zip(honest, factors)]
                figures = calibration_figures(plan, first + ran)
                misses = figures["second_set"][0]["misses"]
                self.assertEqual(misses is None, name != "larger")
                self.assertIn(text.format(misses), report.calibration_sections(figures)[0][2][-1])


class Stopping(unittest.TestCase):
    """The gate's sequential rounds through a fake launcher and a fake clock
    that advances 0.03 s per run. Each run's time is drawn from its round
    and its program: the copy scatters around `mutex_sum` by `copy_noise`
    of its own, plain C by what `plain_c` makes of its own noise."""

    PLAN = {**PLAN, "gate": {**PLAN["gate"], "rounds_per_block": 20, "least_rounds": 40, "check_growth": 1.25,
                             "seconds": 90, "verdict_seconds": 60, "later_blocks": 2, "memory_runs": 1,
                             "instruction_runs": 1, "busy_sample_seconds": 0.5}}

    def gate(self, plain_c, copy_noise, plan=None, busy=None, runs=1, allowed=(0, 1)):
        """The gate's raw results and what it printed. `busy` gives each CPU's
        busy share at the n-th reading of the CPUs (n from 0)."""
        plan = plan or self.PLAN
        busy = busy or (lambda n, cpu: 0.0)
        calls, readings = {}, [0]
        now = [0.0]

        def launch(argv):
            now[0] += 0.03
            cpus, name = argv[2] if len(argv) > 1 else "all", os.path.basename(argv[-1])
            number = calls[cpus, name] = calls.get((cpus, name), -1) + 1
            wall = 30 * random.Random(f"{cpus}|{number}").uniform(0.8, 1.2)
            noise = random.Random(f"{cpus}|{number}|{name}").uniform(1 - copy_noise, 1 + copy_noise)
            if name == "mutex_sum_copy" or name.startswith("eee"):
                wall *= noise
            elif name == "mutex_sum_plain_c":
                wall *= plain_c(noise)
            elif name == "mutex_sum_modern":
                wall *= 1.2
            return {"wall_ns": int(wall * 1e6), "maxrss_kib": 1000, "status": 0}

        def cpu_shares(cpus, seconds):
            now[0] += seconds
            readings[0] += 1
            return {cpu: busy(readings[0] - 1, cpu) for cpu in cpus}

        def instructions(path):
            now[0] += 0.5
            return 1

        host = run.Host(launch=launch, clock=lambda: now[0], cpu_shares=cpu_shares, instructions=instructions,
                        allowed=list(allowed))
        printed = io.StringIO()
        with tempfile.TemporaryDirectory() as out, contextlib.redirect_stdout(printed):
            paths = {e["name"]: os.path.join(out, "bin", e["name"]) for e in plan["entries"]}
            os.makedirs(os.path.join(out, "bin"))
            for path in paths.values():
                with open(path, "w") as f:
                    f.write("program")
            log = os.path.join(out, "calibration", "comparisons.jsonl")
            for _ in range(runs):
                run.gate(plan, paths, out, random.Random(1), host, log)
            raw = report.load(out, "gate")
            with open(log) as f:
                raw["comparisons"] = [json.loads(line) for line in f]
        raw["ended"] = now[0]
        raw["printed"] = printed.getvalue()
        return raw

    @staticmethod
    def checks(raw, plan):
        """The A/A control at every check the run made, as computed and as
        widened."""
        config = plan["gate"]
        blocks, found, at = raw["verdict"]["blocks"], [], config["least_rounds"]
        for n in range(1, len(blocks) + 1):
            if n * config["rounds_per_block"] >= at:
                figure = stats.paired(blocks[:n], "mutex_sum_copy", "mutex_sum")
                found.append((n * config["rounds_per_block"], stats.control_settled(figure, config["margin"]),
                              stats.control_settled(stats.widened(figure, config["calibration_factor"]),
                                                    config["margin"])))
                at = max(round(at * config["check_growth"]), n * config["rounds_per_block"] + config["rounds_per_block"])
        return found

    def test_the_widened_control_decides_when_to_stop(self):
        # This copy's interval as computed settles at an earlier check than
        # the widened one: a gate that stopped there would read a control
        # the verdict then finds unsettled.
        raw = self.gate(lambda noise: 1, 0.08)
        checks = self.checks(raw, self.PLAN)
        self.assertEqual(raw["verdict"]["stopped"], "settled")
        self.assertTrue(checks[-1][2], checks)
        self.assertTrue(any(computed and not widened for _, computed, widened in checks), checks)
        v = computed.verdict(self.PLAN, raw["verdict"])
        self.assertEqual(v["verdict"], "met")
        self.assertLess(raw["verdict"]["seconds"], self.PLAN["gate"]["verdict_seconds"])

    def test_an_unsettled_control_runs_to_the_time_cap(self):
        raw = self.gate(lambda noise: 1, 0.5)
        verdict = raw["verdict"]
        self.assertEqual(verdict["stopped"], "time cap")
        # 60 s at 0.03 s a run, four runs a round (the verdict group and the
        # fresh copy): 249 pairs of rounds end by 60 s, and the next would
        # not (the clock's sum of 0.03s reaches 60 just past 250 pairs), so
        # the last block ends short.
        self.assertEqual([len(b["mutex_sum"]) for b in verdict["blocks"]], [20] * 24 + [18])
        self.assertLessEqual(verdict["seconds"], 60)
        # The checks come as the rounds grow by 1.25 from 40 (at block ends),
        # and once more at the time cap.
        self.assertEqual([look["rounds"] for look in verdict["looks"]],
                         [40, 60, 80, 100, 140, 160, 200, 260, 320, 400, 498])
        v = computed.verdict(self.PLAN, verdict)
        self.assertEqual((v["verdict"], v["why"]), ("inconclusive", "width"))
        why = wording.why_text(v)
        self.assertIn("the time cap of 60 s", why)
        self.assertIn(f"at least about {v['rounds_left']} more rounds (about {v['seconds_left']:.0f} s more", why)
        # What remains: the rounds beyond the 498 run, at 0.12 s a round.
        self.assertGreater(v["rounds_left"], 0)
        self.assertAlmostEqual(v["seconds_left"], v["rounds_left"] * 0.12, delta=0.01 * v["rounds_left"])

    def test_the_time_cap_bounds_the_verdict_and_the_later_phase_together(self):
        # An unsettled control uses the verdict's 60 s; the later phase then
        # has what is left of the gate's own cap: 30 s is enough for it all,
        # 4 s cuts it short, and nothing runs past the cap. A pair of the
        # later rounds is forecast at the verdict's pace, 0.48 s on both
        # counts, after the 0.5 s reading of the CPUs: 62.8 s leaves 0.89 s,
        # too little for a pair, and 62.9 s leaves 0.99 s, room for one;
        # 67.5 s has room for one whole block and not for a second, 68.3 s
        # for one pair of the second.
        for seconds, cut, wanted in ((90, False, [20, 20]), (64, True, [6]), (61, True, []), (62.8, True, []),
                                     (62.9, True, [2]), (67.5, True, [20]), (68.3, True, [20, 2])):
            with self.subTest(seconds=seconds):
                plan = {**self.PLAN, "gate": {**self.PLAN["gate"], "seconds": seconds}}
                raw = self.gate(lambda noise: 1, 0.5, plan)
                later = raw["later"]
                self.assertLessEqual(raw["ended"], seconds)
                self.assertEqual(later["cut"], cut)
                self.assertEqual(", cut by the time cap" in raw["printed"], cut)
                rounds = [len(b["runs"]["1"]["mutex_sum"]) for b in later["blocks"]]
                self.assertEqual(rounds, wanted)
                if not cut:
                    self.assertEqual(later["instructions"], {n: [1] for n in plans.members(PLAN, "instructions")})
                    self.assertEqual(later["memory"], {n: [1000] for n in plans.members(PLAN, "memory")})

    def test_the_ratio_under_test_does_not_move_the_stopping(self):
        # Plain C exactly as fast as mutex_sum in every round would settle at
        # once, 1.5 times as slow and scattering never: neither may matter.
        exact, slow = self.gate(lambda noise: 1, 0.03), self.gate(lambda noise: 1.5 * noise, 0.03)
        self.assertEqual(len(exact["verdict"]["blocks"]), len(slow["verdict"]["blocks"]))

    def test_the_gate_keeps_to_the_cpus_it_may_use(self):
        # The fake affinity is CPUs 0 and 1: the verdict runs on both, and
        # the later phase finds no 4 among them.
        raw = self.gate(lambda noise: 1, 0.03)
        self.assertEqual(raw["verdict"]["cpus"], [0, 1])
        later = raw["later"]
        self.assertEqual(later["cpu_sets"], ["1", "all (2)"])
        self.assertEqual(later["missing_cpu_counts"], ["4"])
        self.assertEqual(later["blocks"][0]["cpus"], {"1": [0], "all (2)": [0, 1]})
        self.assertEqual(set(later["blocks"][0]["runs"]["1"]), set(plans.members(PLAN, "gate")))
        # A machine of one CPU has one count, all of it.
        one = self.gate(lambda noise: 1, 0.03, allowed=[0])["later"]
        self.assertEqual((one["cpu_sets"], one["missing_cpu_counts"], one["cut"]), (["all (1)"], ["2", "4"], False))
        self.assertEqual([b["cpus"] for b in one["blocks"]], [{"all (1)": [0]}] * 2)
        # The CPUs are read afresh before each block: CPU 0 busier at the
        # first reading, CPU 1 at the second.
        busy = self.gate(lambda noise: 1, 0.03, busy=lambda n, cpu: 0.8 if cpu == n % 2 else 0.1)
        self.assertEqual([b["cpus"] for b in busy["later"]["blocks"]],
                         [{"1": [1], "all (2)": [0, 1]}, {"1": [0], "all (2)": [0, 1]}])

    def test_each_gate_run_adds_one_comparison_of_identical_files(self):
        raw = self.gate(lambda noise: 1, 0.03, runs=2)
        rounds = sum(len(b["mutex_sum"]) for b in raw["verdict"]["blocks"])
        self.assertEqual(len(raw["comparisons"]), 2)
        for row in raw["comparisons"]:
            self.assertEqual((row["from"], row["cpus"], row["stopped"]), ("gate", [0, 1], "settled"))
            self.assertEqual({role: len(w) for role, w in row["walls"].items()},
                             dict.fromkeys(("program", "control", "in the yardstick's place"), rounds))
        # The row is the verdict's own runs: the fresh copy beside the program.
        row = raw["comparisons"][-1]
        blocks = raw["verdict"]["blocks"]
        self.assertEqual(row["walls"]["in the yardstick's place"],
                         [r["wall_ns"] for b in blocks for r in b["in the yardstick's place"]])
        self.assertEqual(row["walls"]["program"], [r["wall_ns"] for b in blocks for r in b["mutex_sum"]])
        self.assertEqual(computed.comparison_figure(row, "in the yardstick's place", "program")["ratio"],
                         stats.paired(blocks, "in the yardstick's place", "mutex_sum")["ratio"])
        own = computed.verdict(self.PLAN, raw["verdict"])["own_comparison"]
        self.assertTrue(own["holds_one"], own)

    def test_the_verdict_line_gives_the_band_the_control_is_held_to(self):
        raw = self.gate(lambda noise: 1, 0.03)
        line = next(line for line in raw["printed"].splitlines() if line.startswith("  A/A control: byte"))
        self.assertTrue(line.endswith("must lie within [0.985, 1.015]"), line)


class Rounds(unittest.TestCase):
    def test_each_pair_of_rounds_is_an_order_and_its_reverse(self):
        # Six commands over ten rounds: every second round runs the one
        # before backwards, so each command holds each place equally often;
        # an odd count ends with a round of its own.
        for count in (10, 5):
            with self.subTest(count=count):
                launched = []
                host = run.Host(launch=lambda argv: launched.append(argv[0]) or {"wall_ns": 1}, clock=lambda: 0.0,
                                cpu_shares=None, instructions=None, allowed=[0])
                argvs = {name: [name] for name in "abcdef"}
                found, _ = run.rounds(host, argvs, count, random.Random(3))
                self.assertEqual({name: len(r) for name, r in found.items()}, dict.fromkeys(argvs, count))
                orders = [launched[i:i + 6] for i in range(0, len(launched), 6)]
                self.assertEqual([orders[i + 1] for i in range(0, count - 1, 2)],
                                 [orders[i][::-1] for i in range(0, count - 1, 2)])
                self.assertEqual(len({tuple(order) for order in orders[::2]}), (count + 1) // 2)


class Calibrate(unittest.TestCase):
    """Comparisons of identical files through a fake launcher whose runs
    scatter by 0.1%, so that each settles at its first check, 40 rounds."""

    PLAN = {**Stopping.PLAN, "calibration": {**PLAN["calibration"], "cpu_counts": [1, "all"], "comparisons": 2}}

    @staticmethod
    def host():
        now, noise = [0.0], random.Random(6)

        def launch(argv):
            now[0] += 0.03
            return {"wall_ns": int(30e6 * noise.uniform(0.999, 1.001)), "maxrss_kib": 1000, "status": 0}

        def cpu_shares(cpus, seconds):
            now[0] += seconds
            return {cpu: 0.9 if cpu == 1 else 0.1 for cpu in cpus}

        return run.Host(launch=launch, clock=lambda: now[0], cpu_shares=cpu_shares, instructions=None,
                        allowed=[0, 1])

    def test_a_calibration_resumes_up_to_the_plans_number_for_each_count(self):
        with tempfile.TemporaryDirectory() as out:
            paths = {e["name"]: os.path.join(out, "bin", e["name"]) for e in self.PLAN["entries"]}
            os.makedirs(os.path.join(out, "bin"))
            for path in paths.values():
                with open(path, "w") as f:
                    f.write("program")
            log = os.path.join(out, "comparisons.jsonl")
            # One 1-CPU comparison made before, and one at a count this
            # machine cannot give, which counts for none of its own.
            with open(log, "w") as f:
                f.write(json.dumps({"number": 0, "cpus": [0]}) + "\n" + json.dumps({"number": 0, "cpus": [4, 5, 6]}) + "\n")
            for which, made in (("first", [(1, [0]), (0, [0, 1]), (1, [0, 1])]), ("again", [])):
                printed = io.StringIO()
                with contextlib.redirect_stdout(printed):
                    run.calibrate(self.PLAN, paths, out, self.host())
                with open(log) as f:
                    rows = [json.loads(line) for line in f][2:]
                with self.subTest(run=which):
                    self.assertEqual([(r["number"], r["cpus"]) for r in rows[len(rows) - len(made):]], made)
                    self.assertEqual([line.split(":")[1].split("(")[0] for line in printed.getvalue().splitlines()
                                      if line.startswith("calibration:")],
                                     [f" comparison {n + 1} of 2 on {len(c)} CPUs " for n, c in made])
            self.assertEqual(len(rows), 3)
            for row in rows:
                self.assertEqual((row["stopped"], row["block_sizes"]), ("settled", [20, 20]))
                self.assertEqual({role: len(walls) for role, walls in row["walls"].items()},
                                 dict.fromkeys(("program", "control", "in the yardstick's place"), 40))


class BusyCpus(unittest.TestCase):
    def test_the_least_busy_cpus_are_chosen(self):
        self.assertEqual(run.least_busy({0: 0.9, 1: 0.1, 2: 0.1, 3: 0.5}, 2), [1, 2])
        self.assertEqual(run.least_busy({4: 0.0, 0: 0.0, 2: 0.0}, 2), [0, 2])

    def test_busy_shares_read_proc_stat(self):
        # Between the two readings (user, nice, system, idle, iowait, irq,
        # softirq, steal), of 100 ticks: CPU 0 busy for 90, CPU 1 for 10,
        # CPU 2 for 10 and waiting for I/O for 80, which is not busy.
        readings = iter(["cpu  0 0 0 0 0 0 0 0\ncpu0 10 0 0 10 0 0 0 0\ncpu1 0 0 0 20 0 0 0 0\n"
                         "cpu2 0 0 0 0 0 0 0 0\n",
                         "cpu  0 0 0 0 0 0 0 0\ncpu0 70 0 30 20 0 0 0 0\ncpu1 5 0 5 110 0 0 0 0\n"
                         "cpu2 5 0 0 10 80 0 5 0\n"])
        slept = []
        shares = run.busy_shares([0, 1, 2], 1.5, read=lambda: next(readings), sleep=slept.append)
        self.assertEqual(slept, [1.5])
        for cpu, share in ((0, 0.9), (1, 0.1), (2, 0.1)):
            with self.subTest(cpu=cpu):
                self.assertAlmostEqual(shares[cpu], share)

    def test_the_cpu_is_named_by_vendor_family_model_and_stepping(self):
        cpuinfo = ("processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 1\n"
                   "model name\t: AMD EPYC\nstepping\t: 1\n\nprocessor\t: 1\nmodel\t\t: 9\n")
        self.assertEqual(run.cpu_identity(cpuinfo), {"vendor": "AuthenticAMD", "family": "25", "model": "1",
                                                     "model_name": "AMD EPYC", "stepping": "1"})
        self.assertEqual(run.cpu_identity("processor\t: 0\n")["family"], "unknown")
        host = {"cpu": "AMD EPYC", **run.cpu_identity(cpuinfo)}
        self.assertEqual(report.machine_text(host), "AMD EPYC (AuthenticAMD, family 25, model 1, stepping 1)")
        self.assertEqual(report.machine_text({"cpu": "AMD EPYC"}),
                         "AMD EPYC (vendor, family, model and stepping not recorded)")


class Memory(unittest.TestCase):
    def test_agreement_within_the_stated_share_and_the_slack(self):
        share = round(1000 * stats.RSS_AGREEMENT)
        for launched, slack, agrees in ((1000 + share, 0, True), (1000 + share + 10, 0, False),
                                        (1000 - share - 10, 0, False), (1000 - share, 0, True),
                                        (1000 + share + 50, 50, True), (1000 + share + 51, 50, False),
                                        (1000 - share - 50, 50, True), (1000 - share - 51, 50, False)):
            with self.subTest(launched=launched, slack=slack):
                self.assertEqual(stats.peak_rss([launched], [1000], slack)["agrees"], agrees)
        self.assertEqual(stats.peak_rss([5, 1, 3], [2, 2, 2], 0)["launch"], (3, 1, 5))

    def test_slack_grows_with_the_counters_batch(self):
        self.assertEqual([check_peak_rss.counter_slack_kib(cpus, 4096) for cpus in (2, 16, 64)],
                         [2 * 31 * 4, 2 * 31 * 4, 2 * 127 * 4])


class Derived(unittest.TestCase):
    def test_difference_of_constant_programs(self):
        blocks = [{"x": runs([3, 3]), "y": runs([1, 1])}]
        figure = stats.derived(blocks, {"x": 1, "y": -1})
        self.assertEqual((figure["value"], figure["low"], figure["high"]), (2, 2, 2))

    def test_share_of_a_constant_program(self):
        # (3 - 1) ms of a 4 ms program's median: 50%, with no spread.
        blocks = [{"x": runs([3, 3, 3]), "y": runs([1, 1, 1]), "base": runs([4, 4, 4])}]
        figure = stats.derived(blocks, {"x": 1, "y": -1}, "base")
        self.assertEqual((figure["value"], figure["low"], figure["high"]), (50, 50, 50))

    def test_share_carries_the_uncertainty_of_its_denominator(self):
        rng = random.Random(3)
        n = 300
        blocks = [{"x": runs([2 + rng.gauss(0, 0.2) for _ in range(n)]), "y": runs([1] * n),
                   "base": runs([rng.uniform(20, 60) for _ in range(n)])}]
        share = stats.derived(blocks, {"x": 1, "y": -1}, "base")
        difference = stats.derived(blocks, {"x": 1, "y": -1})
        median = statistics.median(r["wall_ns"] / 1e6 for r in blocks[0]["base"])
        # Treating the median as exact gives the difference's interval scaled.
        exact_width = 100 * (difference["high"] - difference["low"]) / median
        self.assertGreater(share["high"] - share["low"], 1.5 * exact_width)


class Studies(unittest.TestCase):
    def test_bucket_labels_follow_the_tracer(self):
        self.assertEqual(stats.bucket_labels(4), ["1", "2-3", "4-7", "8+"])

    def test_handoffs(self):
        reports = [{"acquisitions": 100, "handoffs": 9, "run_buckets": [5, 5, 0]},
                   {"acquisitions": 100, "handoffs": 1, "run_buckets": [0, 0, 2]}]
        figure = stats.handoffs(reports)
        self.assertEqual(figure["handoffs"], (5, 1, 9))
        self.assertEqual([label for label, _ in figure["shares"]], ["1", "2-3", "4+"])
        for (_, share), wanted in zip(figure["shares"], (500 / 12, 500 / 12, 200 / 12)):
            self.assertAlmostEqual(share, wanted)

    def test_one_report_and_the_least_share_shown(self):
        # A single run's report; of 2000 runs, one of 2-3 is 0.05% (left
        # out) and two of 4+ are 0.1% (shown).
        figure = stats.handoffs([{"acquisitions": 4000, "handoffs": 7, "run_buckets": [1997, 1, 2]}])
        self.assertEqual(figure["handoffs"], (7, 7, 7))
        self.assertEqual(figure["mean_run"], (2, 2, 2))
        self.assertEqual(figure["shares"], [("1", 99.85), ("4+", 0.1)])

    def test_google_benchmark_repetitions_by_case_and_argument(self):
        rows = [{"name": "BM_lock/threads:4/real_time", "run_type": "iteration", "real_time": 2, "time_unit": "ms"},
                {"name": "BM_lock/threads:4/real_time", "run_type": "iteration", "real_time": 3, "time_unit": "ms"},
                {"name": "BM_lock/threads:4/real_time_mean", "run_type": "aggregate"},
                {"name": "BM_lock/16", "real_time": 5, "time_unit": "us"},
                {"name": "BM_plain", "run_type": "iteration", "real_time": 7, "time_unit": "ns"}]
        cases = stats.repetitions({"benchmarks": rows})
        self.assertEqual(cases, {"BM_lock": {4: rows[:2], 16: [rows[3]]}, "BM_plain": {0: [rows[4]]}})
        seconds = [stats.real_seconds(r) for r in (rows[0], rows[3], rows[4])]
        for got, wanted in zip(seconds, (2e-3, 5e-6, 7e-9)):
            self.assertAlmostEqual(got / wanted, 1)

    def test_the_studies_figures(self):
        # Constant programs, so that every ratio and share is exact, in one
        # block: the levers group's rounds, and the gate group's on 1 and 2
        # CPUs.
        plan = {**PLAN, "studies": {**PLAN["studies"], "cpu_count_groups": {"gate": {"against": "mutex_sum"}}},
                "derived": [{"group": "levers", "label": "spin saved",
                             "terms": {"mutex_sum_env": 1, "mutex_sum_spin_tunable": -1}, "percent_of": "mutex_sum"}]}
        levers = {"mutex_sum": 10, "mutex_sum_one_cpu": 12, "mutex_sum_all_cpus": 10, "mutex_sum_env": 10,
                  "mutex_sum_spin_tunable": 9}
        by_count = {"1": {"mutex_sum": 10, "mutex_sum_copy": 10, "mutex_sum_plain_c": 8, "mutex_sum_modern": 12},
                    "all (2)": {"mutex_sum": 20, "mutex_sum_copy": 20, "mutex_sum_plain_c": 20, "mutex_sum_modern": 30}}
        block = {"levers": {n: runs([ms] * 4) for n, ms in levers.items()},
                 "gate": {label: {n: runs([ms] * 4) for n, ms in walls.items()} for label, walls in by_count.items()}}
        raw = {"blocks": [block], "placement": {"mutex_sum": "placed"},
               "cpu_sets": {"gate": [{"1": [1], "all (2)": [0, 1]}]},
               "lock_costs": {"perf_problem": "no perf", "runs": {"mutex_sum, 2 threads": [
                   {"wall_ns": 5_000_000, "nvcsw": 3, "nivcsw": 1, "futex_calls": 7},
                   {"wall_ns": 7_000_000, "nvcsw": 5, "nivcsw": 2, "futex_calls": 9}],
                   "mutex_sum, 1 threads": [{"wall_ns": 4_000_000, "nvcsw": 0, "nivcsw": 1}]}},
               "handoffs": {"mutex_sum": [{"acquisitions": 10, "handoffs": 4, "run_buckets": [5]}]}}
        google = {"google_locks": {"benchmarks": [
            {"name": "BM_lock/threads:2", "real_time": 3, "cpu_time": 6, "time_unit": "us"},
            {"name": "BM_lock/threads:2", "real_time": 1, "cpu_time": 2, "time_unit": "us"},
            {"name": "BM_lock/threads:1", "real_time": 2, "cpu_time": 2, "time_unit": "ms"}]}}
        figures = computed.studies(plan, raw, google)

        def rounded(value):
            if isinstance(value, dict):
                return {k: rounded(v) for k, v in value.items()}
            if isinstance(value, (list, tuple)):
                return type(value)(rounded(v) for v in value)
            return round(value, 9) if isinstance(value, float) else value

        self.assertEqual([(f["group"], f["label"], rounded(f["ratio"]), f["rounds"], rounded(f["blocks"]))
                          for f in figures["pairs"]],
                         [("levers", p["label"], ratio, 4, [ratio])
                          for p, ratio in zip(plans.pairs(PLAN, "levers"), (1.2, 0.9))])
        self.assertEqual([{**f, "ratios": {n: {label: rounded(c["ratio"]) for label, c in cells.items()}
                                           for n, cells in f["ratios"].items()}} for f in figures["by_cpu_count"]],
                         [{"group": "gate", "against": "mutex_sum", "cpu_sets": ["1", "all (2)"],
                           "ratios": {"mutex_sum_copy": {"1": 1.0, "all (2)": 1.0},
                                      "mutex_sum_plain_c": {"1": 0.8, "all (2)": 1.0},
                                      "mutex_sum_modern": {"1": 1.2, "all (2)": 1.5}}}])
        self.assertEqual(rounded(figures["derived"]),
                         [{"group": "levers", "label": "spin saved", "value": 10.0, "low": 10.0, "high": 10.0}])
        self.assertEqual(figures["lock_costs"], [{"configuration": "mutex_sum, 2 threads", "runs": 2,
                                                  "wall_ms": (6.0, 5.0, 7.0), "futex_calls": (8.0, 7, 9),
                                                  "nvcsw": (4.0, 3, 5), "nivcsw": (1.5, 1, 2)},
                                                 {"configuration": "mutex_sum, 1 threads", "runs": 1,
                                                  "wall_ms": (4.0, 4.0, 4.0), "nvcsw": (0, 0, 0), "nivcsw": (1, 1, 1)}])
        self.assertEqual((figures["perf_problem"], figures["placement"]), ("no perf", {"mutex_sum": "placed"}))
        self.assertEqual(figures["handoffs"], [{"configuration": "mutex_sum", "handoffs": (4, 4, 4),
                                                "mean_run": (2.0, 2.0, 2.0), "shares": [("1+", 100.0)]}])
        self.assertEqual(rounded(figures["google_benchmark"]),
                         [{"group": "google_locks", "case": "BM_lock", "argument": 1, "repetitions": 1,
                           "real_ms": (2.0, 2.0, 2.0), "cpu_ms": (2.0, 2.0, 2.0)},
                          {"group": "google_locks", "case": "BM_lock", "argument": 2, "repetitions": 2,
                           "real_ms": (0.002, 0.001, 0.003), "cpu_ms": (0.004, 0.002, 0.006)}])


class Gate(unittest.TestCase):
    def test_known_answers(self):
        figures = computed.gate(PLAN, raw())
        v = figures["verdict"]
        self.assertAlmostEqual(v["figure"]["ratio"], 1.0, places=5)
        self.assertEqual((v["cpus"], v["verdict"]), ("all (2)", "met"))
        later = {(f["a"], f["cpus"]): f for f in figures["pairs"] if f["b"] == "mutex_sum_plain_c"}
        self.assertAlmostEqual(later["mutex_sum", "1"]["ratio"], 1.02, places=5)
        modern = [f for f in figures["pairs"] if f["a"] == "mutex_sum_modern" and f["b"] == "mutex_sum"]
        self.assertEqual(len(modern), 2)
        self.assertTrue(all(math.isclose(f["ratio"], 1.2, rel_tol=1e-6) for f in modern))
        limits = {i["label"]: i["verdict"] for i in figures["instructions"]}
        self.assertEqual(sorted(limits.values()), ["met", "not met"])
        memory = {m["name"]: m for m in figures["memory"]}
        self.assertEqual(set(memory), set(plans.members(PLAN, "memory")))
        # The launcher's readings of 1500, 1520 and 1480 KiB: median, min, max.
        self.assertEqual(memory["mutex_sum"]["launch"], (1500, 1480, 1520))
        self.assertTrue(all(m["what"] for m in memory.values()))

    def test_bias_is_read_from_the_check_before_the_last(self):
        # The copy reads 3% slow; the checks before the last held 1, then
        # left it out above, or the other way round.
        block = {"mutex_sum": runs([10] * 4), "mutex_sum_copy": runs([10.3] * 4), "mutex_sum_plain_c": runs([10] * 4),
                 "in the yardstick's place": runs([10] * 4)}
        holds, above = {"ratio": 1.0, "low": 0.99, "high": 1.01}, {"ratio": 1.03, "low": 1.02, "high": 1.04}
        for looks, why in (([holds, above, above], "bias"), ([above, holds, above], "width")):
            with self.subTest(why=why):
                looks = [{**look, "rounds": rounds} for look, rounds in zip(looks, (40, 60, 80))]
                v = computed.verdict(PLAN, {"cpus": [0, 1], "blocks": [block], "looks": looks, "stopped": "time cap",
                                            "seconds": 60})
                self.assertEqual((v["verdict"], v["why"], v["looks"]), ("inconclusive", why, [40, 60, 80]))

    def test_a_later_phase_cut_after_one_block_and_one_count(self):
        # One block, on CPU 1 alone and on both, and no instruction count of
        # the minimal C program: its limit is shown unjudged.
        data = raw()
        later = {**data["later"], "blocks": [{**data["later"]["blocks"][0], "cpus": {"1": [1], "all (2)": [0, 1]}}],
                 "instructions": {**data["later"]["instructions"], "school_records_minimal_c": []}}
        figures = computed.gate(PLAN, {**data, "later": later})
        self.assertEqual(figures["later_sets"], [{"label": "1", "size": 1, "cpus": [[1]]},
                                                 {"label": "all (2)", "size": 2, "cpus": [[0, 1]]}])
        self.assertEqual([i.get("verdict") for i in figures["instructions"]], ["met", None])

    def test_the_calibration_factor_widens_every_interval(self):
        # The copy's wobble of 1% reads [0.99, 1.01]; three times as wide it
        # leaves 1 ± 0.015, and no verdict may stand on it.
        plan = {**PLAN, "gate": {**PLAN["gate"], "calibration_factor": 3}}
        figures = computed.gate(plan, raw())
        self.assertEqual(figures["verdict"]["verdict"], "inconclusive")
        self.assertAlmostEqual(figures["verdict"]["control"]["low"], 0.99 ** 3)

    def report_text(self, plan=PLAN, notes=None, published=None):
        """The gate's report of the test data, with `notes` and the published
        calibration's summary `published`, and its summary."""
        with tempfile.TemporaryDirectory() as out:
            os.makedirs(os.path.join(out, "results"))
            figures = computed.gate(plan, raw(), published)
            host = report.load(os.path.join(HERE, "testdata"), "machine")
            report.write(out, "Gate", host, report.gate_sections(plan, figures), notes or {}, figures)
            with open(os.path.join(out, "RESULTS.md")) as f:
                text = f.read()
            with open(os.path.join(out, "results", "summary.json")) as f:
                summary = f.read()
        return text, summary

    def prose_with_figures(self, notes):
        """The lines of the gate's sentences, its own and the notes', that
        hold a figure; tables, headings and plots carry the figures."""
        text, _ = self.report_text(notes=notes)
        prose = [line for line in text.splitlines() if line and not line.startswith(("|", "#", "!["))]
        return [line for line in prose if any(c.isdigit() for c in line)]

    def test_sentences_carry_no_figures_and_the_summary_is_small(self):
        notes = report.read_notes(os.path.join(HERE, "notes.md"))
        self.assertIn("Verdict", notes)
        self.assertEqual(self.prose_with_figures(notes), [])
        planted = {**notes, "Verdict": notes["Verdict"] + "\nat most 3% slower"}
        self.assertEqual(self.prose_with_figures(planted), ["at most 3% slower"])
        text, summary = self.report_text()
        self.assertIn("not on this machine", text)
        self.assertLess(len(summary), 100_000)
        self.assertEqual(json.loads(summary)["machine"]["cpus"], 2)

    def test_every_interval_says_what_it_is_and_the_cpus_are_named(self):
        text, _ = self.report_text({**PLAN, "gate": {**PLAN["gate"], "calibration_factor": 1.35}})
        headers = [cell for line in text.splitlines() if line.startswith("| ") and "---" not in line
                   for cell in line.split("|") if "[" in cell and "]" in cell and "%" in cell]
        self.assertTrue(headers)
        self.assertEqual({h.strip()[h.strip().index("["):] for h in headers if "ratio" in h or "control" in h},
                         {"[95%, widened ×1.35]"})
        self.assertNotIn("[95%]", text)
        self.assertIn("all (2): 0-1", text)
        line = wording.verdict_line(computed.verdict(PLAN, raw()["verdict"]))
        self.assertIn("(95%, widened ×1.20)", line)
        self.assertIn("CPUs (0-1)", line)

    def test_the_plot_marks_the_verdict_and_each_count_has_its_own_control(self):
        scripts = []
        saved = report.gnuplot
        report.gnuplot = lambda png, title, caption, script: scripts.append(script)
        try:
            with tempfile.TemporaryDirectory() as tmp:
                report.plot_ratios(os.path.join(tmp, "x.png"), "caption", computed.gate(PLAN, raw()), tmp)
                with open(os.path.join(tmp, "pair1.dat")) as f:
                    controls = f.readlines()
        finally:
            report.gnuplot = saved
        script = scripts[0]
        self.assertIn("the verdict, on all (2) CPUs: met", script)
        self.assertIn('"no verdict" at 1,', script)
        self.assertIn('"verdict: met" at 2,', script)
        self.assertNotIn("filledcurves", script)
        # The control is the second pair of the gate group: one bar per count.
        self.assertEqual(len(controls), 2)

    def test_the_factor_says_where_it_comes_from_and_where_its_coverage_was_measured(self):
        published = {"machine": {"cpu": "AMD EPYC", "vendor": "AuthenticAMD", "family": "25", "model": "17",
                                 "stepping": "0", "kernel": "6.18.0", "date": "2026-12-21"},
                     "factor_needed": None, "missing_counts": ["all (15)"],
                     "counts": [{"cpus": 2, "sets": [{"set": "first", "of": 100, "widened": [3, [0.006, 0.085]]},
                                                     {"set": "second", "of": 100, "widened": [4, [0.01, 0.1]]}]}]}
        for name, given, cell in (
                ("published", published,
                 "2 CPUs: first set 3 of 100, second set 4 of 100 left out 1 widened ×1.20; counts asked for and not "
                 "measured: all (15); this run's 2 CPUs: measured; the rule picks, from the counts measured: none, "
                 "with at most 5 misses in the first 100 on each count; on AMD EPYC (AuthenticAMD, family 25, model 17, stepping 0), "
                 "Linux 6.18.0, 2026-12-21"),
                ("another count", {**published, "counts": [{**published["counts"][0], "cpus": 5}]},
                 "5 CPUs: first set 3 of 100, second set 4 of 100 left out 1 widened ×1.20; counts asked for and not "
                 "measured: all (15); this run's 2 CPUs: not measured; the rule picks, from the counts measured: "
                 "none, with at most 5 misses in the first 100 on each count; on AMD EPYC (AuthenticAMD, family 25, "
                 "model 17, stepping 0), Linux 6.18.0, 2026-12-21"),
                ("none published", None, "no published calibration")):
            with self.subTest(calibration=name):
                text, _ = self.report_text(published=given)
                row = next(line for line in text.splitlines() if line.startswith("| 1.20 |"))
                # The test data's fresh copy runs as the program does, round
                # by round.
                self.assertEqual(row, f"| 1.20 | {PLAN['gate']['calibration_factor_from']} | {cell} | "
                                      "1.000 [1.000, 1.000]: holds 1, at all (2) CPUs |")


class Published(unittest.TestCase):
    """The published calibration, bench/calibration/results/summary.json,
    as the calibration's figures read it again."""

    def test_the_rule_picks_by_the_first_sets_limit(self):
        with open(os.path.join(HERE, "calibration", "results", "summary.json")) as f:
            summary = json.load(f)
        self.assertEqual({c["cpus"].count("-") + c["cpus"].count(",") for c in summary["comparisons"]}, {1})
        rows = [{"cpus": [0, 1], "stopped": c["stopped"], "seconds": c["seconds"], "calibration_factor": c["calibration_factor"],
                 "figure": {k: c[k] for k in ("ratio", "low", "high", "rounds")}} for c in summary["comparisons"]]
        # The first 100 on 2 CPUs, with at most 5 misses, pick 1.05; the
        # second set's limit of 9 would pick 1.00.
        self.assertEqual(computed.calibration(PLAN, {"files": {}}, rows)["factor_needed"], 1.05)
        # A count the calibration asked for but did not measure leaves the
        # rule with no factor.
        raw = {"files": {}, "cpu_count_sizes": [2, 15], "missing_cpu_counts": []}
        self.assertIsNone(computed.calibration(PLAN, raw, rows)["factor_needed"])

    def test_rows_without_a_factor_ran_at_the_one_the_plan_names(self):
        rng = random.Random(4)
        rows = [{k: v for k, v in comparison(rng, 0.02, size=(2, 2)).items()} for _ in range(4)]
        plan = {**PLAN, "calibration": {**PLAN["calibration"], "first_set": 2, "factor_before_recorded": 1.35}}
        figures = calibration_figures(plan, rows)
        self.assertEqual([c["calibration_factor"] for c in figures["comparisons"]], [1.35] * 4)
        self.assertEqual(figures["second_set"][0]["ran_with"], [1.35])


class FreshCopies(unittest.TestCase):
    def test_each_comparison_makes_its_own_copies(self):
        with tempfile.TemporaryDirectory() as tmp:
            program = os.path.join(tmp, "bin", "mutex_sum")
            copy = os.path.join(tmp, "bench", "mutex_sum_copy")
            for path, data in ((program, b"\x7fELF program"), (copy, b"\x7fELF program")):
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data)
            paths = {"mutex_sum": program, "mutex_sum_copy": copy}
            first, second = run.identical_files(PLAN, paths), run.identical_files(PLAN, paths)
            for role in ("control", "in the yardstick's place"):
                with self.subTest(role=role):
                    self.assertEqual(first[role], second[role])
                    self.assertEqual(len(first[role]), len(copy if role == "control" else program))
                    with open(second[role], "rb") as f:
                        self.assertEqual(f.read(), b"\x7fELF program")
            inodes = [os.stat(p).st_ino for p in (program, copy, second["control"], second["in the yardstick's place"])]
            self.assertEqual(len(set(inodes)), 4)
            held = os.open(second["control"], os.O_RDONLY)
            try:
                third = run.identical_files(PLAN, paths)
                self.assertNotEqual(os.fstat(held).st_ino, os.stat(third["control"]).st_ino)
            finally:
                os.close(held)

    def test_a_copy_that_cannot_be_made_leaves_nothing_behind(self):
        with tempfile.TemporaryDirectory() as tmp:
            program, beside = os.path.join(tmp, "program"), os.path.join(tmp, "copy")
            with open(program, "wb") as f:
                f.write(b"\x7fELF program")
            # A path shorter than its folder's cannot be placed.
            with self.assertRaises(SystemExit) as refused:
                run.fresh_copy(program, beside, len(tmp), "c")
            self.assertEqual(str(refused.exception),
                             f"cannot place a copy of {program} under a path of {len(tmp)} bytes beside {beside}")
            # A source that cannot be read: the error, and no half-made file.
            with self.assertRaises(FileNotFoundError):
                run.fresh_copy(os.path.join(tmp, "missing"), beside, len(beside), "c")
            self.assertEqual(sorted(os.listdir(tmp)), ["program"])


if __name__ == "__main__":
    unittest.main()
