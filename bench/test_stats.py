"""Checks the computing of the benchmark report on bench/testdata/, whose
answers are known: per round, plain C is mutex_sum / 1.02 on one CPU and
equal on two, the modern yardstick 1.2 times mutex_sum, and the copy wobbles
by 1% around mutex_sum (its four verdict blocks at 1.00, 1.01, 0.99 and 1.00
of it). Run with python3 -m unittest from bench/."""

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
import measure
import plan as plans
import report
import run_calibration
import run_gate
import stats
import wording

HERE = os.path.dirname(os.path.abspath(__file__))
# The tests' own plan, so that the live plan may gain entries without moving
# them; LivePlan holds the live one to its schema.
PLAN = plans.load(os.path.join(HERE, "testdata", "plan.json"))
LIVE = plans.load(os.path.join(HERE, "plan.json"))
HOST = report.load(os.path.join(HERE, "testdata"), "machine")


def raw():
    return report.load(os.path.join(HERE, "testdata"), "gate")


def runs(ms_values):
    return [{"wall_ns": int(ms * 1e6)} for ms in ms_values]


def block_of(ratios, base=10.0):
    """A block of rounds in which `a` runs `ratios` times `b`'s `base` ms."""
    return {"a": runs([base * r for r in ratios]), "b": runs([base] * len(ratios))}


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
    """bench/plan.json as the drivers, the report and CMake read it."""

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
                   "later_blocks": int, "later_rounds_per_block": int, "memory_runs": int, "instruction_runs": int}
        gate = LIVE["gate"]
        for key, kind in numbers.items():
            with self.subTest(key=key):
                self.assertIsInstance(gate[key], (int, float) if kind is float else int)
        self.assertLessEqual(gate["verdict_seconds"], gate["seconds"])
        # The first check has two whole blocks at least, so that it has an
        # interval.
        self.assertGreaterEqual(gate["least_rounds"], 2 * gate["rounds_per_block"])
        cpu_keys = {"model_name", "vendor", "family", "model"}
        self.assertLessEqual(cpu_keys | {"date", "how"}, set(gate["calibration_factor_from"]))
        rate = LIVE["calibration"].get("error_rate")
        if rate:
            self.assertLessEqual(cpu_keys, set(rate["machine"]))
            for row in rate["counts"]:
                self.assertEqual(set(row), {"cpus", "size", "misses", "of", "bound"})
                self.assertAlmostEqual(row["bound"], stats.clopper_pearson(row["misses"], row["of"])[1], places=3)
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


class Blocked(unittest.TestCase):
    """Ratios of whole blocks, the interval the gate and the calibration read."""

    def test_student_t_quantiles(self):
        # Known 97.5% points of Student's t.
        for df, value in ((1, 12.706), (2, 4.303), (4, 2.776), (9, 2.262), (30, 2.042), (120, 1.980)):
            with self.subTest(df=df):
                self.assertAlmostEqual(stats.t_quantile(0.975, df), value, places=3)

    def test_the_interval_is_t_over_the_block_medians(self):
        # Block medians 1.00, 1.02, 0.99 and 1.01: the mean of their logs,
        # and t with 3 degrees of freedom times their sd over 2, times the
        # factor.
        medians = [1.0, 1.02, 0.99, 1.01]
        blocks = [block_of([m * 0.9, m, m * 1.1]) for m in medians]
        logs = [math.log(m) for m in medians]
        centre, sd = statistics.fmean(logs), statistics.stdev(logs)
        for factor in (1, 1.2):
            with self.subTest(factor=factor):
                figure = stats.blocked(blocks, "a", "b", factor)
                half = factor * stats.t_quantile(0.975, 3) * sd / 2
                self.assertAlmostEqual(figure["ratio"], math.exp(centre))
                self.assertAlmostEqual(figure["low"], math.exp(centre - half))
                self.assertAlmostEqual(figure["high"], math.exp(centre + half))
                self.assertEqual((figure["rounds"], len(figure["blocks"])), (12, 4))
                self.assertAlmostEqual(figure["block_sd"], sd)

    def test_drift_between_blocks_is_in_the_interval(self):
        # Two levels of a ratio, 1.1 and 0.9, with no noise within a block:
        # the stratified bootstrap keeps the blocks and reads a point; the
        # whole blocks read the drift as the spread it is.
        blocks = [block_of([1.1] * 30), block_of([0.9] * 30)] * 2
        self.assertLess(stats.half_width(stats.paired(blocks, "a", "b")), 0.001)
        figure = stats.blocked(blocks, "a", "b")
        self.assertLess(figure["low"], 0.9)
        self.assertGreater(figure["high"], 1.1)

    def test_one_block_gives_no_interval(self):
        figure = stats.blocked([block_of([1.0, 1.1])], "a", "b")
        self.assertEqual((figure["low"], figure["high"], figure["block_sd"]), (0.0, math.inf, None))


class Verdicts(unittest.TestCase):
    @staticmethod
    def figure(low, high, rounds=600, ratio=None):
        return {"ratio": math.sqrt(low * high) if ratio is None else ratio, "low": low, "high": high,
                "rounds": rounds}

    def test_the_rule_on_the_pair_with_the_control_as_validity(self):
        holds, above, below = self.figure(0.99, 1.01), self.figure(1.002, 1.02), self.figure(0.98, 0.998)
        cases = [("upper bound at the margin", (0.98, 1.03), holds, "met", False, True),
                 ("upper bound past it", (0.98, 1.031), holds, "inconclusive", True, True),
                 ("lower bound above it", (1.031, 1.06), holds, "not met", False, True),
                 ("lower bound at it", (1.03, 1.06), holds, "inconclusive", True, True),
                 ("control leaves out 1 above", (0.98, 1.0), above, "inconclusive", False, False),
                 ("control leaves out 1 below", (1.04, 1.06), below, "inconclusive", False, False),
                 ("both", (0.99, 1.05), above, "inconclusive", True, False),
                 ("a wide control holding 1", (0.98, 1.0), self.figure(0.9, 1.1), "met", False, True)]
        for name, (low, high), control, verdict, straddles, valid in cases:
            with self.subTest(case=name):
                v = stats.decision(self.figure(low, high), control, 0.03, 60)
                self.assertEqual((v["verdict"], v["straddles"], v["control_valid"]), (verdict, straddles, valid))

    def test_the_rounds_a_straddling_interval_needs(self):
        # Log half-width 0.03 at 600 rounds, its ratio 0.01 (as a log) under
        # the bound: nine times the rounds, 4,800 more, at 0.1 s a round.
        bound = math.log(1.03)
        pair = {"ratio": math.exp(bound - 0.01), "low": math.exp(bound - 0.04), "high": math.exp(bound + 0.02),
                "rounds": 600}
        v = stats.decision(pair, self.figure(0.99, 1.01), 0.03, 60)
        self.assertEqual(v["rounds_needed"], 5400)
        self.assertAlmostEqual(v["seconds_needed"], 480)
        # A ratio at the bound itself: no number of rounds would clear it.
        at = {**pair, "ratio": 1.03}
        self.assertEqual(stats.decision(at, self.figure(0.99, 1.01), 0.03, 60)["rounds_needed"], None)

    def test_an_interval_excludes_1_wholly_above_or_wholly_below(self):
        for low, high, excludes in ((1.01, 1.03, True), (0.97, 0.99, True), (0.99, 1.01, False),
                                    (1.0, 1.02, False), (0.98, 1.0, False)):
            with self.subTest(low=low, high=high):
                self.assertEqual(stats.excludes_one(self.figure(low, high)), excludes)

    def test_instructions(self):
        counts = {"a": [1001, 1001], "b": [1000, 1000]}
        self.assertEqual(stats.instructions(counts, "a", "b", 1.001)["verdict"], "met")
        self.assertEqual(stats.instructions(counts, "a", "b", 1.0005)["verdict"], "not met")


def comparison(rng, sd, lasting=0.0, drifting=0.0, blocks=8, size=20, cpus=(0, 1), factor=1.2):
    """One calibration comparison's raw row: the three identical files with
    per-run noise `sd`, the file in the yardstick's place offset by
    `lasting` in every run and by ±`drifting` from block to block."""
    walls = {role: [] for role in plans.IDENTICAL_ROLES}
    for k in range(blocks):
        common = [rng.uniform(20, 40) for _ in range(size)]
        for role in plans.IDENTICAL_ROLES:
            shift = lasting + drifting * (1 if k % 2 else -1) if role == "yardstick" else 0
            walls[role].append([int(1e6 * c * math.exp(rng.gauss(0, sd) + shift)) for c in common])
    return {"cpus": list(cpus), "stopped": "decided", "verdict": "met", "seconds": 10.0, "calibration_factor": factor,
            "walls": walls}


class Calibration(unittest.TestCase):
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

    def test_misses_verdicts_and_drift_by_count(self):
        # Honest comparisons on 2 CPUs hold 1; on 5, a file 10% slow is left
        # out by every one, and one whose blocks swing ±3% about 1 shows its
        # drift and, its blocks being the units, still holds 1.
        rng = random.Random(3)
        rows = ([comparison(rng, 0.02) for _ in range(10)] +
                [{**comparison(rng, 0.02, lasting=0.1, cpus=range(5)), "verdict": "not met"} for _ in range(4)] +
                [comparison(rng, 0.005, drifting=0.03, cpus=range(5))])
        figures = computed.calibration(PLAN, {"cpu_count_sizes": [2, 5, 8]}, rows)
        two, five, eight = figures["counts"]
        self.assertEqual((two["size"], two["comparisons"], two["misses"], two["cpus_used"]), (2, 10, 0, {"0-1": 10}))
        self.assertEqual(two["misses_bound"], stats.clopper_pearson(0, 10))
        self.assertEqual(two["verdicts"], {"met": 10, "not met": 0, "inconclusive": 0})
        self.assertEqual((five["comparisons"], five["misses"], five["verdicts"]["not met"]), (5, 4, 4))
        self.assertLess(two["drift"][2], 2)
        self.assertGreater(five["drift"][2], 5)
        self.assertEqual(eight, {"size": 8, "comparisons": 0})
        # Each comparison is read at the factor it ran with.
        wide = computed.calibration(PLAN, {}, [{**r, "calibration_factor": 50} for r in rows[10:14]])
        self.assertEqual(wide["counts"][0]["misses"], 0)
        self.assertEqual(wide["counts"][0]["misses_computed"], 4)

    def test_the_report_of_the_calibration(self):
        rng = random.Random(5)
        rows = [comparison(rng, 0.02) for _ in range(3)]
        figures = computed.calibration(PLAN, {"cpu_count_sizes": [2, 15], "missing_cpu_counts": ["32"]}, rows)
        (title, _, body), _ = report.calibration_sections(PLAN, figures)
        lines = [line for line in body if line.startswith("| ")]
        self.assertEqual(lines[1:], ["| 2 | 3 | 0 of 3: 0.0% [0.0%, 70.8%] | 0 of 3: 0.0% [0.0%, 70.8%] | 3, 0, 0 | "
                                     + report.spread_text(figures["counts"][0]["drift"], 2) + " |",
                                     "| 15 | 0 | not measured | - | - | - |", "| 32 | 0 | not on this machine | - | - | - |"])
        self.assertIn("1 of the 3 counts asked for were measured", body[-1])


class Stopping(unittest.TestCase):
    """The gate's blocks of rounds through a fake launcher and a fake clock
    that advances 0.03 s per run. Each run's time is drawn from its round
    and its program: the copy scatters around `mutex_sum` by `copy_noise`
    of its own, plain C by what `plain_c` makes of its own noise."""

    PLAN = {**PLAN, "gate": {**PLAN["gate"], "rounds_per_block": 10, "least_rounds": 40, "check_growth": 1.25,
                             "seconds": 90, "verdict_seconds": 60, "later_blocks": 2, "later_rounds_per_block": 20,
                             "memory_runs": 1, "instruction_runs": 1, "busy_sample_seconds": 0.5}}

    def gate(self, plain_c, copy_noise, plan=None, busy=None, allowed=(0, 1)):
        """The gate's raw results, what it printed and the files it wrote.
        `busy` gives each CPU's busy share at the n-th reading of the CPUs
        (n from 0)."""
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
            if name == "mutex_sum_copy":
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

        host = measure.Host(launch=launch, clock=lambda: now[0], cpu_shares=cpu_shares, instructions=instructions,
                            allowed=list(allowed))
        printed = io.StringIO()
        with tempfile.TemporaryDirectory() as out, contextlib.redirect_stdout(printed):
            paths = {e["name"]: os.path.join(out, "bin", e["name"]) for e in plan["entries"]}
            os.makedirs(os.path.join(out, "bin"))
            for path in paths.values():
                with open(path, "w") as f:
                    f.write("program")
            run_gate.gate(plan, paths, out, random.Random(1), host)
            data = report.load(out, "gate")
            data["written"] = sorted(set(os.listdir(out)) - {"bin"})
        data["ended"] = now[0]
        data["printed"] = printed.getvalue()
        return data

    def test_the_rule_stops_the_rounds_once_it_decides(self):
        # Plain C as fast as mutex_sum, or 10% faster: the first check
        # decides, met or not met; a copy that scatters by 50% and plain C
        # 3% faster keep the pair across the margin until the time cap.
        for name, plain_c, noise, verdict, stopped in (("alike", lambda n: 1, 0.03, "met", "decided"),
                                                       ("plain C faster", lambda n: 0.9, 0.03, "not met", "decided"),
                                                       ("noisy", lambda n: n / 1.03, 0.5, "inconclusive", "time cap")):
            with self.subTest(case=name):
                data = self.gate(plain_c, noise)
                verdict_raw = data["verdict"]
                v = computed.verdict(self.PLAN, verdict_raw)
                self.assertEqual((v["verdict"], verdict_raw["stopped"]), (verdict, stopped))
                self.assertEqual(verdict_raw["looks"][-1]["verdict"], verdict)
                self.assertEqual(set(verdict_raw["blocks"][0]), set(plans.members(PLAN, "verdict")))
                if stopped == "decided":
                    self.assertEqual([look["rounds"] for look in verdict_raw["looks"]], [40])

    def test_only_whole_blocks_within_the_time_cap(self):
        data = self.gate(lambda noise: noise / 1.03, 0.5)
        verdict = data["verdict"]
        # 60 s at 0.03 s a run, three runs a round: a block of 10 rounds
        # takes 0.9 s, and 66 whole blocks end by 59.4 s; the next would not.
        self.assertEqual([len(b["mutex_sum"]) for b in verdict["blocks"]], [10] * 66)
        self.assertLessEqual(verdict["seconds"], 60)
        # The checks come at the first block end past each step of 1.25 from
        # 40 (40, 50, 62.5, 78, ...), and once more at the time cap.
        self.assertEqual([look["rounds"] for look in verdict["looks"]],
                         [40, 50, 70, 80, 100, 130, 160, 200, 250, 310, 390, 480, 600, 660])
        v = computed.verdict(self.PLAN, verdict)
        self.assertTrue(v["straddles"])
        why = wording.why_text(v)
        self.assertIn("after 660 rounds (the time cap of 60 s): the pair's interval", why)
        self.assertIn(f"about {v['rounds_needed']:,} rounds in all would clear 1.03 (about "
                      f"{v['seconds_needed']:.0f} s more", why)
        self.assertAlmostEqual(v["seconds_needed"], (v["rounds_needed"] - 660) * verdict["seconds"] / 660)

    def test_the_time_cap_bounds_the_verdict_and_the_later_phase_together(self):
        # A pair held across the margin uses the verdict's 60 s (59.4 s of
        # whole blocks); the later phase then has what is left of the gate's
        # own cap: 90 s is enough for it all. At 64 s, after peak RSS and the
        # instruction counts (2.15 s) and a reading of the CPUs (0.5 s), a
        # pair of rounds on both counts takes 0.48 s: four pairs fit. At
        # 61 s none does, and nothing runs past the cap.
        for seconds, cut, wanted in ((90, False, [20, 20]), (64, True, [8]), (61, True, [])):
            with self.subTest(seconds=seconds):
                plan = {**self.PLAN, "gate": {**self.PLAN["gate"], "seconds": seconds}}
                data = self.gate(lambda noise: noise / 1.03, 0.5, plan)
                later = data["later"]
                self.assertLessEqual(data["ended"], seconds)
                self.assertEqual(later["cut"], cut)
                self.assertEqual(", cut by the time cap" in data["printed"], cut)
                self.assertEqual([len(b["runs"]["1"]["mutex_sum"]) for b in later["blocks"]], wanted)
                if not cut:
                    self.assertEqual(later["instructions"], {n: [1] for n in plans.members(PLAN, "instructions")})
                    self.assertEqual(later["memory"], {n: [1000] for n in plans.members(PLAN, "memory")})

    def test_the_gate_writes_its_results_and_nothing_else(self):
        # The gate's one file beside the drivers' machine record, which the
        # caller writes: no verdict file, no calibration log.
        self.assertEqual(self.gate(lambda noise: 1, 0.03)["written"], ["gate.json"])

    def test_the_gate_keeps_to_the_cpus_it_may_use(self):
        # The fake affinity is CPUs 0 and 1: the verdict runs on both, and
        # the later phase finds no 4 among them.
        data = self.gate(lambda noise: 1, 0.03)
        self.assertEqual(data["verdict"]["cpus"], [0, 1])
        later = data["later"]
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

    def test_the_verdict_line_gives_the_rule(self):
        printed = self.gate(lambda noise: 1, 0.03)["printed"].splitlines()
        pair = next(line for line in printed if line.startswith("  `mutex_sum` / plain C"))
        self.assertTrue(pair.endswith("; MET when the upper bound ≤ 1.03, NOT MET when the lower bound > 1.03"), pair)
        control = next(line for line in printed if line.startswith("  A/A control: byte"))
        self.assertTrue(control.endswith(", must hold 1"), control)


class Rounds(unittest.TestCase):
    def test_each_pair_of_rounds_is_an_order_and_its_reverse(self):
        # Six commands over ten rounds: every second round runs the one
        # before backwards, so each command holds each place equally often;
        # an odd count ends with a round of its own.
        for count in (10, 5):
            with self.subTest(count=count):
                launched = []
                host = measure.Host(launch=lambda argv: launched.append(argv[0]) or {"wall_ns": 1}, clock=lambda: 0.0,
                                cpu_shares=None, instructions=None, allowed=[0])
                argvs = {name: [name] for name in "abcdef"}
                found, _ = measure.rounds(host, argvs, count, random.Random(3))
                self.assertEqual({name: len(r) for name, r in found.items()}, dict.fromkeys(argvs, count))
                orders = [launched[i:i + 6] for i in range(0, len(launched), 6)]
                self.assertEqual([orders[i + 1] for i in range(0, count - 1, 2)],
                                 [orders[i][::-1] for i in range(0, count - 1, 2)])
                self.assertEqual(len({tuple(order) for order in orders[::2]}), (count + 1) // 2)


class Calibrate(unittest.TestCase):
    """Comparisons of identical files through a fake launcher whose runs
    scatter by 0.1%, so that each decides at its first check, 40 rounds."""

    PLAN = {**Stopping.PLAN, "calibration": {**PLAN["calibration"], "cpu_counts": [1, "all"], "comparisons": 2}}

    @staticmethod
    def host(yardstick=1.0):
        """The fake machine; the file in the yardstick's place, named in
        e's, runs `yardstick` times as long."""
        now, noise = [0.0], random.Random(6)

        def launch(argv):
            now[0] += 0.03
            slower = yardstick if os.path.basename(argv[-1]).startswith("eee") else 1.0
            return {"wall_ns": int(30e6 * slower * noise.uniform(0.999, 1.001)), "maxrss_kib": 1000, "status": 0}

        def cpu_shares(cpus, seconds):
            now[0] += seconds
            return {cpu: 0.9 if cpu == 1 else 0.1 for cpu in cpus}

        return measure.Host(launch=launch, clock=lambda: now[0], cpu_shares=cpu_shares, instructions=None,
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
                    run_calibration.calibrate(self.PLAN, paths, out, self.host())
                with open(log) as f:
                    rows = [json.loads(line) for line in f][2:]
                with self.subTest(run=which):
                    self.assertEqual([(r["number"], r["cpus"]) for r in rows[len(rows) - len(made):]], made)
                    self.assertEqual([line.split(":")[1].split("(")[0] for line in printed.getvalue().splitlines()
                                      if line.startswith("calibration:")],
                                     [f" comparison {n + 1} of 2 on {len(c)} CPUs " for n, c in made])
            self.assertEqual(len(rows), 3)
            for row in rows:
                self.assertEqual((row["stopped"], row["verdict"], row["calibration_factor"]), ("decided", "met", 1.2))
                self.assertEqual({role: [len(b) for b in walls] for role, walls in row["walls"].items()},
                                 dict.fromkeys(plans.IDENTICAL_ROLES, [10] * 4))
            self.assertEqual(sorted(os.listdir(out)), ["bin", "calibration.json", "comparisons.jsonl"])

    def test_each_comparison_records_the_verdict_it_stopped_with(self):
        # A file in the yardstick's place 10% slow: NOT MET at the first check.
        plan = {**self.PLAN, "calibration": {**self.PLAN["calibration"], "cpu_counts": [1], "comparisons": 1}}
        with tempfile.TemporaryDirectory() as out:
            paths = {e["name"]: os.path.join(out, "bin", e["name"]) for e in plan["entries"]}
            os.makedirs(os.path.join(out, "bin"))
            for path in paths.values():
                with open(path, "w") as f:
                    f.write("program")
            with contextlib.redirect_stdout(io.StringIO()):
                run_calibration.calibrate(plan, paths, out, self.host(yardstick=1.1))
            with open(os.path.join(out, "comparisons.jsonl")) as f:
                (row,) = [json.loads(line) for line in f]
        self.assertEqual((row["verdict"], row["stopped"], len(row["walls"]["program"])), ("not met", "decided", 4))


class BusyCpus(unittest.TestCase):
    def test_the_least_busy_cpus_are_chosen(self):
        self.assertEqual(measure.least_busy({0: 0.9, 1: 0.1, 2: 0.1, 3: 0.5}, 2), [1, 2])
        self.assertEqual(measure.least_busy({4: 0.0, 0: 0.0, 2: 0.0}, 2), [0, 2])

    def test_busy_shares_read_proc_stat(self):
        # Between the two readings (user, nice, system, idle, iowait, irq,
        # softirq, steal), of 100 ticks: CPU 0 busy for 90, CPU 1 for 10,
        # CPU 2 for 10 and waiting for I/O for 80, which is not busy.
        readings = iter(["cpu  0 0 0 0 0 0 0 0\ncpu0 10 0 0 10 0 0 0 0\ncpu1 0 0 0 20 0 0 0 0\n"
                         "cpu2 0 0 0 0 0 0 0 0\n",
                         "cpu  0 0 0 0 0 0 0 0\ncpu0 70 0 30 20 0 0 0 0\ncpu1 5 0 5 110 0 0 0 0\n"
                         "cpu2 5 0 0 10 80 0 5 0\n"])
        slept = []
        shares = measure.busy_shares([0, 1, 2], 1.5, read=lambda: next(readings), sleep=slept.append)
        self.assertEqual(slept, [1.5])
        for cpu, share in ((0, 0.9), (1, 0.1), (2, 0.1)):
            with self.subTest(cpu=cpu):
                self.assertAlmostEqual(shares[cpu], share)

    def test_the_cpu_is_named_by_vendor_family_model_and_stepping(self):
        cpuinfo = ("processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 1\n"
                   "model name\t: AMD EPYC\nstepping\t: 1\n\nprocessor\t: 1\nmodel\t\t: 9\n")
        self.assertEqual(measure.cpu_identity(cpuinfo), {"vendor": "AuthenticAMD", "family": "25", "model": "1",
                                                     "model_name": "AMD EPYC", "stepping": "1"})
        self.assertEqual(measure.cpu_identity("processor\t: 0\n")["family"], "unknown")
        host = {"cpu": "AMD EPYC", **measure.cpu_identity(cpuinfo)}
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
        figures = computed.gate(PLAN, raw(), HOST)
        v = figures["verdict"]
        self.assertEqual(v["figure"]["ratio"], 1.0)
        self.assertEqual((v["cpus"], v["verdict"], v["blocks"]), ("2", "met", 4))
        self.assertEqual(v["control"]["blocks"], [1.0, 1.01, 0.99, 1.0])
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

    def test_a_later_phase_cut_after_one_block_and_one_count(self):
        # One block, on CPU 1 alone and on both, and no instruction count of
        # the minimal C program: its limit is shown unjudged.
        data = raw()
        later = {**data["later"], "blocks": [{**data["later"]["blocks"][0], "cpus": {"1": [1], "all (2)": [0, 1]}}],
                 "instructions": {**data["later"]["instructions"], "school_records_minimal_c": []}}
        figures = computed.gate(PLAN, {**data, "later": later}, HOST)
        self.assertEqual(figures["later_sets"], [{"label": "1", "size": 1, "cpus": [[1]]},
                                                 {"label": "all (2)", "size": 2, "cpus": [[0, 1]]}])
        self.assertEqual([i.get("verdict") for i in figures["instructions"]], ["met", None])

    def test_the_calibration_factor_widens_every_interval(self):
        # Ten times as wide, every log half-width is ten times its own: the
        # verdict's control, whose blocks differ, and the later phase's,
        # which are points.
        narrow, wide = ({**PLAN, "gate": {**PLAN["gate"], "calibration_factor": f}} for f in (1, 10))
        narrow, wide = computed.gate(narrow, raw(), HOST), computed.gate(wide, raw(), HOST)
        self.assertGreater(narrow["verdict"]["control"]["high"], 1.001)
        for a, b in zip(narrow["pairs"] + [narrow["verdict"]["control"]], wide["pairs"] + [wide["verdict"]["control"]]):
            self.assertAlmostEqual(math.log(b["high"] / b["ratio"]), 10 * math.log(a["high"] / a["ratio"]))

    def report_text(self, plan=PLAN, data=None, host=HOST):
        """The gate's report of the test data (or of `data`) and its summary."""
        with tempfile.TemporaryDirectory() as out:
            os.makedirs(os.path.join(out, "results"))
            figures = computed.gate(plan, data or raw(), host)
            report.write(out, "Gate", host, report.gate_sections(plan, figures), {}, figures)
            with open(os.path.join(out, "RESULTS.md")) as f:
                text = f.read()
            with open(os.path.join(out, "results", "summary.json")) as f:
                summary = f.read()
        return text, summary

    @staticmethod
    def rows(text, first_header):
        """The rows of the table whose header starts with `first_header`,
        as lists of cells."""
        lines = text.splitlines()
        start = next(i for i, line in enumerate(lines) if line.startswith(f"| {first_header}"))
        found = []
        for line in lines[start + 2:]:
            if not line.startswith("| "):
                break
            found.append([cell.strip() for cell in line[2:-2].split(" | ")])
        return found

    def test_every_cell_of_the_verdict_table_is_its_figure(self):
        # A pair across the margin and a control leaving out 1, so that no
        # cell is its default.
        data = raw()
        for k, block in enumerate(data["verdict"]["blocks"]):
            for r in block["mutex_sum_plain_c"]:
                r["wall_ns"] = round(r["wall_ns"] / (1.06 if k % 2 else 1.0))
            for r in block["mutex_sum_copy"]:
                r["wall_ns"] = round(r["wall_ns"] * 1.05)
        data["verdict"]["stopped"] = "time cap"
        text, _ = self.report_text(data=data)
        v = computed.gate(PLAN, data, HOST)["verdict"]
        (row,) = self.rows(text, "pair, wall time | CPUs | rounds | blocks")
        self.assertEqual(row, [v["label"], "2: 0-1", "24", "4", "12", "time cap", wording.interval(v["figure"]),
                               "MET when the upper bound ≤ 1.03, NOT MET when the lower bound > 1.03",
                               wording.interval(v["control"]), "hold 1", "inconclusive", wording.why_text(v)])
        self.assertIn(f"the pair's interval {wording.interval(v['figure'])} holds 1.03", row[-1])
        self.assertIn(f"and the A/A control's interval {wording.interval(v['control'])} leaves out 1", row[-1])
        # A valid control is not named among the reasons.
        self.assertNotIn("control", wording.why_text({**v, "control_valid": True}))

    def test_the_target_follows_the_margin(self):
        for margin, bound in ((0.03, "1.03"), (0.05, "1.05"), (0.1, "1.10")):
            with self.subTest(margin=margin):
                text, _ = self.report_text({**PLAN, "gate": {**PLAN["gate"], "margin": margin}})
                (row,) = self.rows(text, "pair, wall time | CPUs | rounds | blocks")
                self.assertEqual(row[7], f"MET when the upper bound ≤ {bound}, NOT MET when the lower bound > {bound}")

    def test_every_cell_of_the_instruction_table(self):
        text, _ = self.report_text()
        counts = raw()["later"]["instructions"]
        self.assertEqual(self.rows(text, "pair, instructions"), [
            ["`mutex_sum` / plain C yardstick (POSIX threads, pthread mutex, printf)", "1,000,500 [1,000,500, 1,000,500]",
             "1,000,000 [1,000,000, 1,000,000]", "1.00050", "≤ 1.001", "met"],
            ["`school_records` / minimal static-pie C program (the same allocations and line)",
             "66,000 [66,000, 66,000]", "60,000 [60,000, 60,000]", "1.10000", "≤ 1.05", "not met"]])
        self.assertEqual((counts["mutex_sum"][0], counts["school_records_minimal_c"][0]), (1000500, 60000))

    def test_the_method_names_the_programs_each_round_ran(self):
        data = raw()
        text, _ = self.report_text(data=data)
        self.assertIn("The verdict's rounds ran `mutex_sum`, `mutex_sum_copy`, `mutex_sum_plain_c`, 3 programs a round,"
                      " on CPUs 0-1, in blocks of 20 rounds", text)
        for block in data["verdict"]["blocks"]:
            block["fourth"] = block["mutex_sum"]
        text, _ = self.report_text(data=data)
        self.assertIn("`mutex_sum_plain_c`, `fourth`, 4 programs a round", text)
        self.assertIn("checked at 24 rounds and the rounds stopped at the first check that decided.", text)

    def test_counts_not_run_say_why(self):
        # The test data's later phase asked for 4 CPUs on a run that could
        # use 2: not on a machine of 2, confined on one of 15.
        for online, cell in ((2, "not on this machine: 2 CPUs online"),
                             (15, "not run: this run could use 2 of the 15 CPUs online (taskset)")):
            with self.subTest(online=online):
                text, _ = self.report_text(host={**HOST, "online_cpus": online})
                rows = self.rows(text, "CPUs | CPUs used, block by block")
                self.assertEqual(rows[-1][:2], ["4", cell])
                self.assertIn(f'"all" is every CPU this run could use: 2 of the {online} online.', text)

    def test_where_the_factor_and_the_error_rate_were_measured(self):
        amd = {"model_name": "AMD EPYC", "vendor": "AuthenticAMD", "family": "26", "model": "2"}
        rate = {"machine": amd, "date": "2027-01-03",
                "counts": [{"cpus": "2", "size": 2, "misses": 1, "of": 40, "bound": 0.1316},
                           {"cpus": "all (15)", "size": 15, "misses": 0, "of": 30, "bound": 0.1157}]}
        plan = {**PLAN, "calibration": {**PLAN["calibration"], "error_rate": rate}}
        source = PLAN["gate"]["calibration_factor_from"]
        for name, host, factor_here, rate_here, count in (
                ("this model", {**HOST, **amd}, "no", "yes", "measured"),
                ("the Xeon's vendor alone", {**HOST, **amd, "vendor": "GenuineIntel"}, "no", "no", "measured"),
                ("another model", {**HOST, **amd, "model": "1"}, "no", "no", "measured"),
                ("another count", {**HOST, **amd, "cpus": 4}, "no", "yes", "not measured")):
            with self.subTest(host=name):
                data = raw()
                if host["cpus"] == 4:
                    data["verdict"]["cpus"] = [0, 1, 2, 3]
                text, _ = self.report_text(plan, data, host)
                factor, error = self.rows(text, "figure | value | measured on")
                self.assertEqual(factor, ["calibration factor", "1.20", f"Intel Xeon (GenuineIntel, family unknown, "
                                          f"model unknown), 2026-12-20: {source['how']}", factor_here])
                self.assertEqual(error, ["the rule's error rate on identical files",
                                         "2 CPUs: 1 of 40 left out 1, at most 13.2% (binomial 95%); all (15) CPUs: 0 of "
                                         f"30 left out 1, at most 11.6% (binomial 95%); this run's count, "
                                         f"{host['cpus']} CPUs: {count}",
                                         "AMD EPYC (AuthenticAMD, family 26, model 2), 2027-01-03, by the calibration",
                                         rate_here])
        # A factor chosen on this very model says so.
        here = {**PLAN, "gate": {**PLAN["gate"], "calibration_factor_from": {**source, **amd}}}
        text, _ = self.report_text(here, host={**HOST, **amd})
        self.assertEqual(self.rows(text, "figure | value | measured on")[0][-1], "yes")
        text, _ = self.report_text()
        self.assertEqual(self.rows(text, "figure | value | measured on")[1],
                         ["the rule's error rate on identical files", "not measured", "-", "no"])

    def test_every_interval_says_what_it_is_and_the_summary_is_small(self):
        text, summary = self.report_text({**PLAN, "gate": {**PLAN["gate"], "calibration_factor": 1.35}})
        headers = [cell for line in text.splitlines() if line.startswith("| ") and "---" not in line
                   for cell in line.split("|") if "[" in cell and "]" in cell and "%" in cell]
        self.assertTrue(headers)
        self.assertEqual({h.strip()[h.strip().index("["):] for h in headers if "ratio" in h or "control" in h},
                         {"[95% t over whole blocks, widened ×1.35]"})
        self.assertIn("| 2: 0-1 |", text)
        line = wording.verdict_line(computed.verdict(PLAN, raw()["verdict"]))
        self.assertIn("(95% t over whole blocks, widened ×1.20)", line)
        self.assertIn("CPUs (0-1)", line)
        self.assertLess(len(summary), 100_000)
        self.assertEqual(json.loads(summary)["machine"]["cpus"], 2)

    def test_the_plot_marks_the_verdict_and_each_count_has_its_own_control(self):
        scripts = []
        saved = report.gnuplot
        report.gnuplot = lambda png, title, caption, script: scripts.append(script)
        try:
            with tempfile.TemporaryDirectory() as tmp:
                report.plot_ratios(os.path.join(tmp, "x.png"), "caption", computed.gate(PLAN, raw(), HOST), tmp)
                with open(os.path.join(tmp, "pair1.dat")) as f:
                    controls = f.readlines()
        finally:
            report.gnuplot = saved
        script = scripts[0]
        self.assertIn("the verdict, on 2 CPUs: met", script)
        self.assertIn('"no verdict" at 1,', script)
        self.assertIn('"verdict: met" at 2,', script)
        self.assertIn("1.03 with lines dt 2 lw 2 lc rgb 'red' title 'margin: 1.03'", script)
        # The control is the second pair of the gate group: one bar per count.
        self.assertEqual(len(controls), 2)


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
            first, second = run_calibration.identical_files(PLAN, paths), run_calibration.identical_files(PLAN, paths)
            for role in ("control", "yardstick"):
                with self.subTest(role=role):
                    self.assertEqual(first[role], second[role])
                    self.assertEqual(len(first[role]), len(copy if role == "control" else program))
                    with open(second[role], "rb") as f:
                        self.assertEqual(f.read(), b"\x7fELF program")
            inodes = [os.stat(p).st_ino for p in (program, copy, second["control"], second["yardstick"])]
            self.assertEqual(len(set(inodes)), 4)
            held = os.open(second["control"], os.O_RDONLY)
            try:
                third = run_calibration.identical_files(PLAN, paths)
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
                measure.fresh_copy(program, beside, len(tmp), "c")
            self.assertEqual(str(refused.exception),
                             f"cannot place a copy of {program} under a path of {len(tmp)} bytes beside {beside}")
            # A source that cannot be read: the error, and no half-made file.
            with self.assertRaises(FileNotFoundError):
                measure.fresh_copy(os.path.join(tmp, "missing"), beside, len(beside), "c")
            self.assertEqual(sorted(os.listdir(tmp)), ["program"])


if __name__ == "__main__":
    unittest.main()
