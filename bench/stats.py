"""Computing the benchmark figures from the runner's raw results: paired
ratios with stratified bootstrap intervals widened by the calibration
factor, the A/A control's settling and the gate's verdict with the reason
its data give, the calibration's misses on identical files with their exact
binomial intervals and the factor its rule picks, peak RSS beside the
program's own, derived figures with their own intervals, and the studies' tables
of figures (bench/figures.py puts them together). Nothing here formats text; bench/test_stats.py checks these
functions on bench/testdata/ and on fixtures of known answers."""

import math
import random
import statistics

RESAMPLES = 2000
SEED = 1
LEVEL = 0.95


def wall_ms(run):
    return run["wall_ns"] / 1e6


def spread(values):
    """(median, min, max)."""
    return statistics.median(values), min(values), max(values)


def stratified_bootstrap(strata, statistic):
    """`statistic` of the pooled strata and its 95% interval, resampling each
    stratum (a block of rounds) with replacement on its own, so that the
    blocks keep their weight and the drift between them is not mistaken for
    noise. The same input always gives the same interval."""
    rng = random.Random(SEED)
    estimates = []
    for _ in range(RESAMPLES):
        sample = [row for stratum in strata for row in rng.choices(stratum, k=len(stratum))]
        estimates.append(statistic(sample))
    estimates.sort()
    tail = (1 - LEVEL) / 2
    pooled = [row for stratum in strata for row in stratum]
    return statistic(pooled), estimates[int(tail * RESAMPLES)], estimates[int((1 - tail) * RESAMPLES) - 1]


def log_ratios(block, a, b, metric=wall_ms):
    """The per-round log ratios log(a / b) of one block."""
    return [math.log(metric(x) / metric(y)) for x, y in zip(block[a], block[b], strict=True)]


def paired(blocks, a, b, metric=wall_ms):
    """Ratio a / b of one CPU set's runs: the median of the per-round ratios,
    pooled over the blocks with its stratified interval, each block's own
    median ratio (the drift between blocks), and the number of rounds.
    `blocks` is a list of {name: [runs in round order]}."""
    strata = [log_ratios(block, a, b, metric) for block in blocks]
    centre, low, high = stratified_bootstrap(strata, statistics.median)
    return {"ratio": math.exp(centre), "low": math.exp(low), "high": math.exp(high),
            "rounds": sum(len(s) for s in strata), "blocks": [math.exp(statistics.median(s)) for s in strata]}


def widened(figure, factor):
    """`figure` with its interval widened by `factor` around its ratio, on
    the log scale on which it was computed: each bound's distance from the
    ratio, as a log, is multiplied by `factor`. Factor 1 leaves it as it is."""
    ratio = figure["ratio"]
    return {**figure, "low": ratio * (figure["low"] / ratio) ** factor,
            "high": ratio * (figure["high"] / ratio) ** factor}


def calibrated(blocks, a, b, factor):
    """The paired ratio a / b with its interval widened by the calibration
    factor: the interval every verdict and every stopping decision reads."""
    return widened(paired(blocks, a, b), factor)


def excludes_one(figure):
    return figure["low"] > 1 or figure["high"] < 1


def half_width(figure):
    return (figure["high"] - figure["low"]) / 2


def offset(figure):
    """How far the interval's farthest bound lies from 1."""
    return max(figure["high"] - 1, 1 - figure["low"])


def rounds_needed(rounds, width, wanted):
    """Rounds that would narrow a half-width `width`, seen at `rounds`, to
    `wanted`: the half-width shrinks as one over the root of the rounds."""
    return math.ceil(rounds * (width / wanted) ** 2)


def control_settled(control, margin):
    """Whether the A/A control resolves the margin: its whole interval, bias
    and width together, lies within 1 ± margin / 2."""
    return offset(control) <= margin / 2


def verdict(gate_pair, control, margin, earlier, seconds):
    """Non-inferiority with a margin fixed in advance: "met" when the pooled
    interval's upper bound is at most 1 + margin, "not met" when it is above.
    The run counts only when the A/A control is settled (control_settled);
    otherwise "inconclusive", with the reason the data show. "bias" when the
    control's interval leaves out 1 on the same side at its last check and
    at the one before (`earlier` holds the control at the run's earlier
    checks), so that the copy's offset stayed outside parity as the rounds
    grew and more rounds need not help. Else "width", with the rounds still
    needed beyond those run, and the seconds they would take at the pace of
    the run's `seconds`, for the control's spread as seen to give a
    half-width of half the margin: its ratio's offset from 1 is left out,
    since for identical files it is chance and it moves as the rounds grow,
    so this is the least that remains, and None where the spread alone
    would already do."""
    if control_settled(control, margin):
        return {"verdict": "met" if gate_pair["high"] <= 1 + margin else "not met", "rounds_left": None,
                "seconds_left": None, "why": None}
    if excludes_one(control) and earlier and excludes_one(earlier[-1]) and \
            (control["low"] > 1) == (earlier[-1]["low"] > 1):
        return {"verdict": "inconclusive", "rounds_left": None, "seconds_left": None, "why": "bias"}
    left = rounds_needed(control["rounds"], half_width(control), margin / 2) - control["rounds"]
    if left <= 0:
        return {"verdict": "inconclusive", "rounds_left": None, "seconds_left": None, "why": "width"}
    return {"verdict": "inconclusive", "why": "width", "rounds_left": left,
            "seconds_left": left * seconds / control["rounds"]}


def clopper_pearson(misses, of, level=LEVEL):
    """The exact (Clopper-Pearson) binomial interval of a share `misses` of
    `of`: the shares at which `misses` or more, and `misses` or fewer, each
    have probability (1 - level) / 2, found by bisection on the binomial
    distribution."""
    tail = (1 - level) / 2

    def at_most(k, p):
        return sum(math.comb(of, i) * p ** i * (1 - p) ** (of - i) for i in range(k + 1))

    def solve(test):
        low, high = 0.0, 1.0
        for _ in range(60):
            middle = (low + high) / 2
            if test(middle):
                high = middle
            else:
                low = middle
        return (low + high) / 2

    lower = 0.0 if misses == 0 else solve(lambda p: 1 - at_most(misses - 1, p) >= tail)
    upper = 1.0 if misses == of else solve(lambda p: at_most(misses, p) <= tail)
    return lower, upper


def misses(figures, factor=1):
    """How many of `figures` (intervals between identical files) leave out 1
    once widened by `factor`."""
    return sum(excludes_one(widened(f, factor)) for f in figures)


def z_score(figure):
    """The continuous statistic of one interval between identical files:
    its log ratio over its log half-width as a multiple of the normal 95%
    point, 1.96. For an honest interval it scatters with a standard
    deviation of 1; an interval that leaves out 1 has |z| above 1.96."""
    half = (math.log(figure["high"]) - math.log(figure["low"])) / 2
    return math.log(figure["ratio"]) / (half / 1.96)


def predicted_misses(figures, factor):
    """The share of intervals between identical files that would leave out 1
    once widened by `factor`, if their z scores are normal with the standard
    deviation seen in `figures`: a figure from every comparison, where the
    count of misses uses only whether each left out 1. None for fewer than
    two comparisons. Returns (standard deviation, share)."""
    if len(figures) < 2:
        return None
    sd = statistics.stdev(z_score(f) for f in figures)
    return sd, 2 * (1 - statistics.NormalDist().cdf(1.96 * factor / sd))


FACTOR_STEP = 0.05
FACTOR_MOST = 4.0


def factor_needed(by_count, most_misses, of):
    """The rule fixed before the calibration runs: the least factor, in steps
    of FACTOR_STEP from 1, at which every CPU count's first `of` comparisons
    (`by_count` is {label: [figure, ...]}) leave out 1 at most `most_misses`
    times; None when a count has fewer than `of` or even FACTOR_MOST is not
    enough."""
    if any(len(figures) < of for figures in by_count.values()):
        return None
    steps = round((FACTOR_MOST - 1) / FACTOR_STEP)
    for k in range(steps + 1):
        factor = 1 + k * FACTOR_STEP
        if all(misses(figures[:of], factor) <= most_misses for figures in by_count.values()):
            return round(factor, 2)
    return None


def instructions(counts, a, b, limit):
    """The deterministic companion: a's instructions over b's (medians of
    their callgrind counts), with each side's min and max, against `limit`."""
    ratio = statistics.median(counts[a]) / statistics.median(counts[b])
    return {"ratio": ratio, "a": spread(counts[a]), "b": spread(counts[b]), "limit": limit,
            "verdict": "met" if ratio <= limit else "not met"}


RSS_AGREEMENT = 0.30


def peak_rss(launcher_kib, own_kib, slack_kib):
    """The launcher's peak RSS readings of a program beside the program's
    own (its high-water mark read at its exit, which nothing that started it
    can raise): each side's (median, min, max), the ratio of the medians, and
    whether they agree within RSS_AGREEMENT of the program's own figure and
    `slack_kib` more, the most that wait4's figure, read from the kernel's
    per-CPU page counters, may stray from the exact one."""
    launched, own = statistics.median(launcher_kib), statistics.median(own_kib)
    return {"launch": spread(launcher_kib), "own": spread(own_kib), "ratio": launched / own, "slack_kib": slack_kib,
            "agrees": abs(launched - own) <= RSS_AGREEMENT * own + slack_kib}


def derived(blocks, terms, percent_of=None):
    """A figure made of several programs' wall times in the same rounds: the
    mean over rounds of sum(coefficient * ms), or that mean as a percentage
    of the median ms of `percent_of` in the same rounds. The interval is the
    bootstrap of this quantity itself, so the uncertainty of the median it
    is divided by is in it."""
    names = list(terms)
    if percent_of is not None:
        names.append(percent_of)
    strata = [list(zip(*(map(wall_ms, block[n]) for n in names), strict=True)) for block in blocks]
    coefficients = list(terms.values())

    def statistic(rows):
        value = statistics.fmean(sum(c * x for c, x in zip(coefficients, row)) for row in rows)
        return value if percent_of is None else 100 * value / statistics.median(row[-1] for row in rows)

    value, low, high = stratified_bootstrap(strata, statistic)
    return {"value": value, "low": low, "high": high}


def programs(blocks, names):
    """(rounds, median, min, max) of each program's wall ms over every block."""
    table = {}
    for name in names:
        walls = [wall_ms(r) for block in blocks for r in block[name]]
        table[name] = {"rounds": len(walls), **dict(zip(("median", "min", "max"), spread(walls)))}
    return table


def bucket_labels(count):
    """Labels of the tracer's power-of-two run-length buckets: bucket k holds
    runs of 2^k to 2^(k+1) - 1, the last one every longer run too."""
    labels = [str(1 << k) if k == 0 else f"{1 << k}-{(2 << k) - 1}" for k in range(count - 1)]
    return [*labels, f"{1 << (count - 1)}+"]


def handoffs(reports):
    """Hand-offs per run, mean run length per run, and the share of runs in
    each bucket holding at least 0.1% of them, from one configuration's
    tracer reports."""
    counts = [sum(r["run_buckets"][i] for r in reports) for i in range(len(reports[0]["run_buckets"]))]
    total = sum(counts)
    labels = bucket_labels(len(counts))
    return {"handoffs": spread([r["handoffs"] for r in reports]),
            "mean_run": spread([r["acquisitions"] / sum(r["run_buckets"]) for r in reports]),
            "shares": [(label, 100 * n / total) for label, n in zip(labels, counts) if 1000 * n >= total]}


SECONDS_PER_UNIT = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def repetitions(data):
    """Google Benchmark's per-repetition rows by case name and argument."""
    cases = {}
    for row in data["benchmarks"]:
        if row.get("run_type") == "aggregate":
            continue
        name, _, argument = row["name"].partition("/")
        value = int(argument.split(":")[-1].split("/")[0]) if argument else 0
        cases.setdefault(name, {}).setdefault(value, []).append(row)
    return cases


def real_seconds(row):
    return row["real_time"] * SECONDS_PER_UNIT[row["time_unit"]]


def cpu_seconds(row):
    return row["cpu_time"] * SECONDS_PER_UNIT[row["time_unit"]]
