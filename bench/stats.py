"""Computing the benchmark figures from the runner's raw results: ratios of
whole blocks with Student's t intervals, widened by the calibration factor,
for the gate and the calibration; paired ratios with stratified bootstrap
intervals for the studies; the gate's rule with its reasons; exact binomial
intervals of the calibration's misses on identical files; peak RSS beside
the program's own; derived figures with their own intervals, and the
studies' tables of figures (bench/figures.py puts them together). Nothing
here formats text; bench/test_stats.py checks these functions on
bench/testdata/ and on fixtures of known answers."""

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


def t_quantile(p, df):
    """The `p` quantile (p at least 0.5) of Student's t with `df` degrees of
    freedom: its density integrated by Simpson's rule from 0, and the
    quantile found by bisection."""
    scale = math.exp(math.lgamma((df + 1) / 2) - math.lgamma(df / 2)) / math.sqrt(df * math.pi)

    def cdf(x, steps=400):
        h = x / steps
        f = [scale * (1 + (k * h) ** 2 / df) ** (-(df + 1) / 2) for k in range(steps + 1)]
        return 0.5 + h / 3 * (f[0] + f[-1] + 4 * sum(f[1:-1:2]) + 2 * sum(f[2:-1:2]))

    low, high = 0.0, 1.0
    while cdf(high) < p:
        low, high = high, 2 * high
    for _ in range(50):
        middle = (low + high) / 2
        low, high = (middle, high) if cdf(middle) < p else (low, middle)
    return (low + high) / 2


def blocked(blocks, a, b, factor=1.0, metric=wall_ms):
    """Ratio a / b from whole blocks: each block's median per-round log
    ratio is one reading, and the interval is Student's t interval of their
    mean, its half-width multiplied by `factor`. The blocks are the units,
    so drift between blocks that moves a and b apart is in the interval;
    fewer than two blocks give no interval. `block_sd` is the blocks' log
    spread."""
    medians = [statistics.median(log_ratios(block, a, b, metric)) for block in blocks]
    centre = statistics.fmean(medians)
    if len(medians) < 2:
        low, high, sd = 0.0, math.inf, None
    else:
        sd = statistics.stdev(medians)
        half = factor * t_quantile(1 - (1 - LEVEL) / 2, len(medians) - 1) * sd / math.sqrt(len(medians))
        low, high = math.exp(centre - half), math.exp(centre + half)
    return {"ratio": math.exp(centre), "low": low, "high": high, "block_sd": sd,
            "rounds": sum(len(block[a]) for block in blocks), "blocks": [math.exp(m) for m in medians]}


def excludes_one(figure):
    return figure["low"] > 1 or figure["high"] < 1


def half_width(figure):
    return (figure["high"] - figure["low"]) / 2


def control_valid(control):
    """The A/A control's validity check: identical files must not read
    apart, its interval holding 1."""
    return not excludes_one(control)


def rounds_to_clear(figure, distance):
    """The rounds in all at which `figure`'s log half-width, shrinking as
    one over the root of the rounds, would be `distance` (a log distance
    from its ratio), its ratio staying where it is; None when no number
    would do (distance 0 or less) or the interval is unbounded."""
    if distance <= 0 or figure["low"] <= 0:
        return None
    half = (math.log(figure["high"]) - math.log(figure["low"])) / 2
    return math.ceil(figure["rounds"] * (half / distance) ** 2)


def decision(pair, control, margin, seconds):
    """The gate's rule, on the pair under test against the margin fixed in
    advance: "met" when its interval's upper bound is at most 1 + margin,
    "not met" when its lower bound is above it, each only while the A/A
    control is valid (control_valid); else "inconclusive". The reasons are
    the two facts: whether the pair's interval holds 1 + margin
    (`straddles`) and whether the control is valid. For a pair that
    straddles, the rounds in all at which its interval would clear 1 +
    margin if its ratio stayed where it is, and the seconds more they would
    take at the pace of `seconds` for the rounds run (None where no number
    of rounds would)."""
    straddles = pair["low"] <= 1 + margin < pair["high"]
    result = {"straddles": straddles, "control_valid": control_valid(control), "rounds_needed": None,
              "seconds_needed": None}
    if result["control_valid"] and not straddles:
        return {**result, "verdict": "met" if pair["high"] <= 1 + margin else "not met"}
    if straddles:
        needed = rounds_to_clear(pair, abs(math.log(pair["ratio"]) - math.log(1 + margin)))
        result["rounds_needed"] = needed
        if needed is not None and pair["rounds"]:
            result["seconds_needed"] = max(0, needed - pair["rounds"]) * seconds / pair["rounds"]
    return {**result, "verdict": "inconclusive"}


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


def misses(figures):
    """How many of `figures` (intervals between identical files) leave out 1."""
    return sum(excludes_one(f) for f in figures)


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
