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

    def test_gate_has_one_control_and_one_wall_margin(self):
        gate = plans.pairs(PLAN, "gate")
        self.assertEqual(len([p for p in gate if p.get("control")]), 1)
        self.assertEqual(len([p for p in gate if p.get("wall_margin")]), 1)
        self.assertTrue(all("instruction_limit" in p for p in plans.pairs(PLAN, "instructions")))

    def test_cpu_sets_merge_the_whole_machine_and_name_what_is_missing(self):
        sets, missing = plans.cpu_sets([1, 2, 4, "all"], {3, 1})
        self.assertEqual(sets, [("1", [1]), ("all (2)", [1, 3])])
        self.assertEqual(missing, ["4"])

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
        # Off by 0.5% with a half-width of 0.0125: the rounds that would
        # narrow it to the 0.010 left.
        off = stats.verdict(self.figure(0.98, 1.0), self.figure(0.9925, 1.0175, ratio=1.005), 0.03)
        self.assertEqual((off["why"], off["rounds_needed"]), ("width", math.ceil(600 * (0.0125 / 0.010) ** 2)))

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


def identical_files(rng, repetitions, effect, file_sd, shifted=None, rounds=60):
    """Raw calibration results of three identical files on one CPU set:
    each repetition gives every file its own lasting offset drawn with
    `file_sd` (a file's place in the page cache, say), every run its own
    noise, and the file `shifted`, if any, a fixed extra `effect`."""
    names = ["program", "again", "shifted"]
    reps = []
    for _ in range(repetitions):
        lasting = {n: rng.gauss(0, file_sd) + (effect if n == shifted else 0) for n in names}
        reps.append([{"1": {n: runs([30 * math.exp(lasting[n] + rng.gauss(0, 0.05)) for _ in range(rounds)])
                            for n in names}}])
    return {"cpu_sets": [{"label": "1", "cpus": [0]}], "missing_cpu_counts": [],
            "files": {n: "/x/" + n for n in names}, "repetitions": reps}


class Calibration(unittest.TestCase):
    # The plan, with the fixture's program as the one every file is held to.
    PLAN = {**PLAN, "calibration": {**PLAN["calibration"], "program": "program"}}

    def setUp(self):
        # Fewer resamples keep these many intervals quick; the coverage they
        # test does not hang on the last digit of a bound.
        self.resamples, stats.RESAMPLES = stats.RESAMPLES, 500

    def tearDown(self):
        stats.RESAMPLES = self.resamples

    def test_widening_scales_the_log_distances(self):
        figure = {"ratio": 1.0, "low": 0.99, "high": 1.02}
        self.assertEqual(stats.widened(figure, 1), figure)
        wide = stats.widened(figure, 2)
        self.assertAlmostEqual(wide["low"], 0.99 ** 2)
        self.assertAlmostEqual(wide["high"], 1.02 ** 2)

    def test_a_lasting_file_effect_is_caught_and_widened_away(self):
        raw_files = identical_files(random.Random(2), 16, 0, 0.02)
        figures = report.calibration_figures(self.PLAN, raw_files)
        excluding, of = figures["coverage"][0]["nominal"]
        self.assertGreater(excluding, 0.2 * of)
        needed = figures["factor_needed"]
        self.assertGreater(needed, 1.5)
        pairs = stats.identical_pairs(raw_files["repetitions"], ["1"], list(raw_files["files"]))
        excluding, of = stats.coverage(pairs, needed)["1"]
        self.assertLessEqual(excluding, 0.05 * of)
        excluding, of = stats.coverage(pairs, needed - stats.FACTOR_STEP)["1"]
        self.assertGreater(excluding, 0.05 * of)

    def test_without_a_file_effect_the_method_holds_as_it_is(self):
        figures = report.calibration_figures(self.PLAN, identical_files(random.Random(4), 16, 0, 0))
        self.assertLessEqual(figures["factor_needed"], 1.2)

    def test_a_file_that_is_always_slower_shows_in_every_repetition(self):
        figures = report.calibration_figures(self.PLAN, identical_files(random.Random(6), 4, 0.03, 0, "shifted"))
        rows = {f["file"]: f for f in figures["files_against_program"]}
        self.assertGreater(rows["shifted"]["low"], 1.01)
        self.assertTrue(all(r > 1.01 for r in rows["shifted"]["repetitions"]))
        self.assertLess(rows["again"]["low"], 1 < rows["again"]["high"])


class Stopping(unittest.TestCase):
    """The gate's sequential rounds through a fake launcher. Each run's time
    is drawn from its CPU list, its round and its program: on one CPU the
    copy runs exactly as `mutex_sum`, on two it scatters by 10% of its own."""

    PLAN = {**PLAN, "gate": {**PLAN["gate"], "rounds_per_block": 20, "least_blocks": 2, "most_blocks": 4,
                             "memory_runs": 1, "instruction_runs": 1}}

    def gate(self, plain_c):
        calls = {}

        def launch(_launcher, argv):
            cpus, name = argv[2] if len(argv) > 1 else "all", os.path.basename(argv[-1])
            number = calls[cpus, name] = calls.get((cpus, name), -1) + 1
            wall = 30 * random.Random(f"{cpus}|{number}").uniform(0.8, 1.2)
            noise = random.Random(f"{cpus}|{number}|{name}").uniform(0.9, 1.1)
            if name == "mutex_sum_copy" and cpus != "0":
                wall *= noise
            elif name == "mutex_sum_plain_c":
                wall *= plain_c(noise)
            elif name == "mutex_sum_modern":
                wall *= 1.2
            return {"wall_ns": int(wall * 1e6), "maxrss_kib": 1000, "status": 0}

        paths = {e["name"]: "/bin/" + e["name"] for e in self.PLAN["entries"]}
        saved = run.launch, run.own_peak_kib, run.callgrind_instructions, run.os.sched_getaffinity
        run.launch, run.own_peak_kib, run.callgrind_instructions = launch, lambda argv: 1000, lambda path: 1
        run.os.sched_getaffinity = lambda pid: {0, 1}
        try:
            with tempfile.TemporaryDirectory() as out, contextlib.redirect_stdout(io.StringIO()):
                run.gate(self.PLAN, paths, out, random.Random(1))
                return report.load(out, "gate")
        finally:
            run.launch, run.own_peak_kib, run.callgrind_instructions, run.os.sched_getaffinity = saved

    def test_each_set_stops_when_its_control_settles_and_only_then(self):
        raw = self.gate(lambda noise: noise)
        ran = {label: sum(label in block for block in raw["blocks"]) for label in ("1", "all (2)")}
        self.assertEqual(ran, {"1": 2, "all (2)": 4})
        verdicts = {v["cpus"]: v for v in report.gate_figures(self.PLAN, raw)["verdicts"]}
        self.assertEqual(verdicts["1"]["verdict"], "met")
        self.assertEqual(verdicts["all (2)"]["verdict"], "inconclusive")
        self.assertIn("the cap", report.why_text(verdicts["all (2)"], 80))

    def test_the_ratio_under_test_does_not_move_the_stopping(self):
        # Plain C exactly as fast as mutex_sum in every round would settle at
        # once, 1.5 times as slow and scattering never: neither may matter.
        exact, slow = self.gate(lambda noise: 1), self.gate(lambda noise: 1.5 * noise)
        self.assertEqual([sorted(b) for b in exact["blocks"]], [sorted(b) for b in slow["blocks"]])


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
        verdicts = {v["cpus"]: v for v in figures["verdicts"]}
        self.assertAlmostEqual(verdicts["1"]["figure"]["ratio"], 1.02, places=5)
        self.assertAlmostEqual(verdicts["all (2)"]["figure"]["ratio"], 1.0, places=5)
        self.assertEqual({v["verdict"] for v in verdicts.values()}, {"met"})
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
        self.assertEqual({v["verdict"] for v in figures["verdicts"]}, {"inconclusive"})
        control = next(f for f in figures["pairs"] if f["control"])
        self.assertAlmostEqual(control["low"], 0.99 ** 3)

    @staticmethod
    def write_gate(out, notes):
        """The gate's report of the test data, with `notes`, as its lines."""
        os.makedirs(os.path.join(out, "results"), exist_ok=True)
        figures = report.gate_figures(PLAN, raw())
        host = report.load(os.path.join(HERE, "testdata"), "machine")
        report.write(out, "Gate", host, report.gate_sections(PLAN, figures, "all (2)"), notes, figures)
        with open(os.path.join(out, "RESULTS.md")) as f:
            return f.read().splitlines()

    def prose_with_figures(self, notes):
        """The lines of the gate's sentences, its own and the notes', that
        hold a figure; tables, headings and plots carry the figures."""
        with tempfile.TemporaryDirectory() as out:
            text = self.write_gate(out, notes)
        prose = [line for line in text if line and not line.startswith(("|", "#", "!["))]
        return [line for line in prose if any(c.isdigit() for c in line)]

    def test_sentences_carry_no_figures_and_the_summary_is_small(self):
        notes = report.read_notes(os.path.join(HERE, "notes.md"))
        self.assertIn("Verdict", notes)
        self.assertEqual(self.prose_with_figures(notes), [])
        planted = {**notes, "Verdict": notes["Verdict"] + "\nat most 3% slower"}
        self.assertEqual(self.prose_with_figures(planted), ["at most 3% slower"])
        with tempfile.TemporaryDirectory() as out:
            text = self.write_gate(out, {})
            self.assertIn("not on this machine", "\n".join(text))
            with open(os.path.join(out, "results", "summary.json")) as f:
                self.assertLess(len(f.read()), 100_000)
                f.seek(0)
                self.assertEqual(json.load(f)["machine"]["cpus"], 2)


if __name__ == "__main__":
    unittest.main()
