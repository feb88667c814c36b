"""The words and number formats that the runner's progress lines and the
reports share: intervals, what an interval is, and the verdict with its
reason. They lay out figures from figures.py and compute none."""


def interval(figure, digits=3):
    return f"{figure['ratio']:.{digits}f} [{figure['low']:.{digits}f}, {figure['high']:.{digits}f}]"


def interval_kind(factor):
    """What every interval of the gate and the calibration is."""
    return f"95%, widened ×{factor:.2f}"


def band(margin):
    """The band the A/A control must lie within: parity ± half the margin."""
    return f"[{1 - margin / 2:.3f}, {1 + margin / 2:.3f}]"


def why_text(v):
    """The reason an inconclusive verdict gives, in words."""
    if v["verdict"] != "inconclusive":
        return "-"
    rounds = v["control"]["rounds"]
    stopped = f"the time cap of {v['verdict_seconds']} s" if v["stopped"] == "time cap" else v["stopped"]
    if v["why"] == "bias":
        return (f"after {rounds} rounds ({stopped}) the A/A interval left out 1 on the same side at its last two "
                "checks: the copy kept reading differently from its original as the rounds grew, and more rounds "
                "settle the control only if that difference goes")
    if v["rounds_left"] is None:
        return (f"after {rounds} rounds ({stopped}) the A/A interval was narrow enough but lay off parity; "
                "that offset is chance for identical files, and how many more rounds would move it is not "
                "estimated")
    return (f"after {rounds} rounds ({stopped}) the A/A interval was still too wide or off parity; from its "
            f"spread alone, at least about {v['rounds_left']} more rounds (about {v['seconds_left']:.0f} s more "
            "at this run's pace) would narrow it to half the margin, and its offset from parity, which is "
            "chance for identical files, may ask for more")


def verdict_line(v):
    """The verdict as the gate prints it the moment it is known."""
    kind = interval_kind(v["calibration_factor"])
    line = (f"gate: verdict on {v['cpus']} CPUs ({v['cpu_text']}), {v['control']['rounds']} rounds "
            f"in {v['seconds']:.0f} s ({v['stopped']}): {v['verdict'].upper()}\n"
            f"  {v['label']}: {interval(v['figure'])} ({kind}), target: upper bound ≤ {1 + v['margin']:.2f}\n"
            f"  {v['control_label']}: {interval(v['control'])} ({kind}), must lie within {band(v['margin'])}")
    if v["verdict"] == "inconclusive":
        line += f"\n  why: {why_text(v)}"
    return line
