"""Computing the benchmark figures from the runner's raw results: paired
ratios with stratified bootstrap intervals, the gate's verdict, derived
figures with their own intervals, and the studies' tables of figures.
Nothing here formats text; bench/test_stats.py checks these functions on
bench/testdata/."""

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


def median_ratio(rows):
    return math.exp(statistics.median(math.log(a / b) for a, b in rows))


def paired(blocks, a, b, metric=wall_ms):
    """Ratio a / b of one CPU set's runs: the median of the per-round ratios,
    pooled over the blocks with its stratified interval, each block's own
    median ratio (the drift between blocks), and the number of rounds.
    `blocks` is a list of {name: [runs in round order]}."""
    strata = [[(metric(x), metric(y)) for x, y in zip(block[a], block[b], strict=True)] for block in blocks]
    ratio, low, high = stratified_bootstrap(strata, median_ratio)
    return {"ratio": ratio, "low": low, "high": high, "rounds": sum(len(s) for s in strata),
            "blocks": [median_ratio(s) for s in strata]}


def half_width(figure):
    return (figure["high"] - figure["low"]) / 2


def rounds_needed(rounds, width, wanted):
    """Rounds that would narrow a half-width `width`, seen at `rounds`, to
    `wanted`: the half-width shrinks as one over the root of the rounds."""
    return math.ceil(rounds * (width / wanted) ** 2)


def verdict(gate_pair, control, margin):
    """Non-inferiority with a margin fixed in advance: "met" when the pooled
    interval's upper bound is at most 1 + margin, "not met" when it is above.
    The run counts only when the A/A control's half-width is at most half the
    margin; otherwise "inconclusive", with the rounds that would do."""
    resolution = half_width(control)
    if resolution > margin / 2:
        return {"verdict": "inconclusive", "rounds_needed": rounds_needed(control["rounds"], resolution, margin / 2)}
    return {"verdict": "met" if gate_pair["high"] <= 1 + margin else "not met", "rounds_needed": None}


def instructions(counts, a, b, limit):
    """The deterministic companion: a's instructions over b's (medians of
    their callgrind counts), with each side's min and max, against `limit`."""
    ratio = statistics.median(counts[a]) / statistics.median(counts[b])
    return {"ratio": ratio, "a": spread(counts[a]), "b": spread(counts[b]), "limit": limit,
            "verdict": "met" if ratio <= limit else "not met"}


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
