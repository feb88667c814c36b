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

import plan as plans
import report
import run
import stats

HERE = os.path.dirname(os.path.abspath(__file__))
PLAN = plans.load(os.path.join(HERE, "plan.json"))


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
        self.assertEqual(stats.verdict(self.figure(0.98, 1.03), control, 0.03)["verdict"], "met")
        self.assertEqual(stats.verdict(self.figure(1.00, 1.031), control, 0.03)["verdict"], "not met")
        noisy = stats.verdict(self.figure(0.98, 1.0), self.figure(0.975, 1.025), 0.03)
        self.assertEqual((noisy["verdict"], noisy["why"]), ("inconclusive", "width"))
        # A half-width of 0.025 against 0.015 wanted: (5/3)^2 times the rounds.
        self.assertEqual(noisy["rounds_needed"], math.ceil(600 * 25 / 9))

    def test_the_control_is_judged_by_its_whole_interval(self):
        # Narrow enough by its half-width alone (0.0125 against 0.015), but
        # the copy reads 1.6% slow: its interval leaves 1 ± 0.015, and no
        # number of rounds would bring it back.
        biased = self.figure(1.004, 1.029, ratio=1.016)
        self.assertLessEqual(stats.half_width(biased), 0.015)
        v = stats.verdict(self.figure(0.98, 1.0), biased, 0.03)
        self.assertEqual((v["verdict"], v["why"], v["rounds_needed"]), ("inconclusive", "bias", None))
        # Off by 0.5% with a half-width of 0.0125, holding 1: the offset is
        # chance, so the rounds come from the spread alone, to a half-width
        # of 0.015.
        off = stats.verdict(self.figure(0.98, 1.0), self.figure(0.9925, 1.0175, ratio=1.005), 0.03)
        self.assertEqual((off["why"], off["rounds_needed"]), ("width", math.ceil(600 * (0.0125 / 0.015) ** 2)))
        # A control beyond half the margin whose interval still holds 1 is
        # too wide, not biased.
        wide = stats.verdict(self.figure(0.98, 1.0), self.figure(0.958, 1.070, ratio=1.019), 0.03)
        self.assertEqual((wide["verdict"], wide["why"]), ("inconclusive", "width"))
        self.assertEqual(wide["rounds_needed"], math.ceil(600 * (0.056 / 0.015) ** 2))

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
        self.assertEqual(stats.verdict(figure, figure, 0.03)["verdict"], "met")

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


class Calibration(unittest.TestCase):
    def setUp(self):
        # Fewer resamples keep these many intervals quick; the coverage they
        # test does not hang on the last digit of a bound.
        self.resamples, stats.RESAMPLES = stats.RESAMPLES, 300

    def tearDown(self):
        stats.RESAMPLES = self.resamples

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

    def test_a_lasting_offset_is_counted_by_set_with_its_binomial_interval(self):
        rng = random.Random(3)
        plan = {**PLAN, "calibration": {**PLAN["calibration"], "first_set": 20}}
        honest = [comparison(rng, 0.05) for _ in range(40)]
        figures = report.calibration_figures(plan, {"files": {}}, honest)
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
        figures = report.calibration_figures(plan, {"files": {}}, shifted)
        self.assertGreaterEqual(sum(s["widened"][0] for c in figures["counts"] for s in c["sets"]), 18)
        self.assertIsNone(figures["factor_needed"])


    def test_the_second_set_is_held_to_the_factor_the_first_picked(self):
        # Ten honest comparisons pick a factor; ten more honest ones hold it,
        # ten with a file 10% slow do not.
        rng = random.Random(8)
        plan = {**PLAN, "calibration": {**PLAN["calibration"], "first_set": 10, "first_set_most_misses": 1,
                                        "second_set_most_misses": 2}}
        first = [comparison(rng, 0.02, size=(2, 2)) for _ in range(10)]
        needed = report.calibration_figures(plan, {"files": {}}, first)["factor_needed"]
        self.assertIsNotNone(needed)
        for second, held in (([comparison(rng, 0.02, size=(2, 2)) for _ in range(10)], "held"),
                             ([comparison(rng, 0.02, lasting=0.1, size=(2, 2)) for _ in range(10)], "not held")):
            with self.subTest(held=held):
                ran = [{**row, "calibration_factor": needed} for row in second]
                figures = report.calibration_figures(plan, {"files": {}}, first + ran)
                self.assertEqual(figures["factor_needed"], needed)
                misses = figures["second_set"][0]["misses"]
                self.assertEqual(misses, stats.misses([report.comparison_figure(r, "in the yardstick's place",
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
                figures = report.calibration_figures(plan, {"files": {}}, first + ran)
                misses = figures["second_set"][0]["misses"]
                self.assertEqual(misses is None, name != "larger")
                self.assertIn(text.format(misses), report.calibration_sections(figures)[0][2][-1])


class Stopping(unittest.TestCase):
    """The gate's sequential rounds through a fake launcher and a fake clock
    that advances 0.03 s per run. Each run's time is drawn from its round
    and its program: the copy scatters around `mutex_sum` by `copy_noise`
    of its own, plain C by what `plain_c` makes of its own noise."""

    PLAN = {**PLAN, "gate": {**PLAN["gate"], "rounds_per_block": 20, "least_rounds": 40, "check_growth": 1.25,
                             "verdict_seconds": 60, "later_blocks": 1, "memory_runs": 1, "instruction_runs": 1,
                             "busy_sample_seconds": 0}}

    def gate(self, plain_c, copy_noise, plan=None, busy=None):
        plan = plan or self.PLAN
        busy = busy or {}
        calls = {}
        now = [0.0]

        def launch(_launcher, argv):
            now[0] += 0.03
            cpus, name = argv[2] if len(argv) > 1 else "all", os.path.basename(argv[-1])
            number = calls[cpus, name] = calls.get((cpus, name), -1) + 1
            wall = 30 * random.Random(f"{cpus}|{number}").uniform(0.8, 1.2)
            noise = random.Random(f"{cpus}|{number}|{name}").uniform(1 - copy_noise, 1 + copy_noise)
            if name == "mutex_sum_copy":
                wall *= noise
            elif name == "mutex_sum_plain_c":
                wall *= plain_c(noise)
            elif name == "mutex_sum_modern":
                wall *= 1.2
            return {"wall_ns": int(wall * 1e6), "maxrss_kib": 1000, "status": 0}

        paths = {e["name"]: "/bin/" + e["name"] for e in plan["entries"]}
        fakes = {"launch": launch, "own_peak_kib": lambda argv: 1000, "callgrind_instructions": lambda path: 1,
                 "clock": lambda: now[0], "busy_shares": lambda cpus, seconds: {cpu: busy.get(cpu, 0.0) for cpu in cpus}}
        saved = {name: getattr(run, name) for name in fakes}
        saved_affinity = run.os.sched_getaffinity
        for name, fake in fakes.items():
            setattr(run, name, fake)
        run.os.sched_getaffinity = lambda pid: {0, 1}
        try:
            with tempfile.TemporaryDirectory() as out, contextlib.redirect_stdout(io.StringIO()):
                run.gate(plan, paths, out, random.Random(1))
                return report.load(out, "gate")
        finally:
            for name, real in saved.items():
                setattr(run, name, real)
            run.os.sched_getaffinity = saved_affinity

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
        v = report.verdict_figures(self.PLAN, raw["verdict"])
        self.assertEqual(v["verdict"], "met")
        self.assertLess(raw["verdict"]["seconds"], self.PLAN["gate"]["verdict_seconds"])

    def test_an_unsettled_control_runs_to_the_time_cap(self):
        raw = self.gate(lambda noise: 1, 0.5)
        self.assertEqual(raw["verdict"]["stopped"], "time cap")
        # 60 s at 0.03 s a run and three runs a round: the block that crosses
        # 2000 runs is the last one.
        self.assertEqual(len(raw["verdict"]["blocks"]) * 20, 680)
        v = report.verdict_figures(self.PLAN, raw["verdict"])
        self.assertEqual((v["verdict"], v["why"]), ("inconclusive", "width"))
        self.assertIn("the time cap of 60 s", report.why_text(v, self.PLAN))
        self.assertGreater(v["rounds_needed"], 680)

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
        # With CPU 0 the busier, the one-CPU count takes CPU 1.
        busy = self.gate(lambda noise: 1, 0.03, busy={0: 0.8, 1: 0.1})
        self.assertEqual(busy["later"]["blocks"][0]["cpus"], {"1": [1], "all (2)": [0, 1]})
        self.assertEqual(set(later["blocks"][0]["runs"]["1"]), set(plans.members(PLAN, "gate")))


class BusyCpus(unittest.TestCase):
    def test_the_least_busy_cpus_are_chosen(self):
        self.assertEqual(run.least_busy({0: 0.9, 1: 0.1, 2: 0.1, 3: 0.5}, 2), [1, 2])
        self.assertEqual(run.least_busy({4: 0.0, 0: 0.0, 2: 0.0}, 2), [0, 2])

    def test_busy_shares_read_proc_stat(self):
        # CPU 0 busy for 90 of 100 ticks, CPU 1 for 10 (user, nice, system,
        # idle, iowait, irq, softirq, steal), between the two readings.
        readings = iter(["cpu  0 0 0 0 0 0 0 0\ncpu0 10 0 0 10 0 0 0 0\ncpu1 0 0 0 20 0 0 0 0\n",
                         "cpu  0 0 0 0 0 0 0 0\ncpu0 70 0 30 20 0 0 0 0\ncpu1 5 0 5 110 0 0 0 0\n"])
        real_sleep = run.time.sleep
        run.open = lambda path: io.StringIO(next(readings))
        run.time.sleep = lambda seconds: None
        try:
            shares = run.busy_shares([0, 1], 1)
        finally:
            del run.open
            run.time.sleep = real_sleep
        self.assertAlmostEqual(shares[0], 0.9)
        self.assertAlmostEqual(shares[1], 0.1)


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
        saved = run.os.cpu_count
        try:
            run.os.cpu_count = lambda: 2
            small = run.counter_slack_kib()
            run.os.cpu_count = lambda: 64
            large = run.counter_slack_kib()
        finally:
            run.os.cpu_count = saved
        page = run.os.sysconf("SC_PAGE_SIZE") // 1024
        self.assertEqual((small, large), (2 * 31 * page, 2 * 127 * page))


class Derived(unittest.TestCase):
    def test_difference_of_constant_programs(self):
        blocks = [{"x": runs([3, 3]), "y": runs([1, 1])}]
        figure = stats.derived(blocks, {"x": 1, "y": -1})
        self.assertEqual((figure["value"], figure["low"], figure["high"]), (2, 2, 2))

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


class Gate(unittest.TestCase):
    def test_known_answers(self):
        figures = report.gate_figures(PLAN, raw())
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
        self.assertEqual([n for n, m in memory.items() if not m["agrees"]], ["school_records_minimal_c"])
        self.assertTrue(all(m["what"] for m in memory.values()))

    def test_the_calibration_factor_widens_every_interval(self):
        # The copy's wobble of 1% reads [0.99, 1.01]; three times as wide it
        # leaves 1 ± 0.015, and no verdict may stand on it.
        plan = {**PLAN, "gate": {**PLAN["gate"], "calibration_factor": 3}}
        figures = report.gate_figures(plan, raw())
        self.assertEqual(figures["verdict"]["verdict"], "inconclusive")
        self.assertAlmostEqual(figures["verdict"]["control"]["low"], 0.99 ** 3)
        self.assertEqual(figures["interval"], "95%, widened ×3.00")

    def report_text(self, plan=PLAN, notes=None):
        """The gate's report of the test data, with `notes`, and its summary."""
        with tempfile.TemporaryDirectory() as out:
            os.makedirs(os.path.join(out, "results"))
            figures = report.gate_figures(plan, raw())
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
        line = report.verdict_line(PLAN, raw()["verdict"])
        self.assertIn("(95%, widened ×1.20)", line)
        self.assertIn("CPUs (0-1)", line)

    def test_the_plot_marks_the_verdict_and_each_count_has_its_own_control(self):
        scripts = []
        saved = report.gnuplot
        report.gnuplot = lambda png, title, caption, script: scripts.append(script)
        try:
            with tempfile.TemporaryDirectory() as tmp:
                report.plot_ratios(os.path.join(tmp, "x.png"), "caption", report.gate_figures(PLAN, raw()), tmp)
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


if __name__ == "__main__":
    unittest.main()
