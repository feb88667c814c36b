"""The words and number formats that the drivers' progress lines and the
reports share: intervals, what an interval is, the rule's bounds, and the
verdict with its reasons. They lay out figures from figures.py and compute
none."""


def interval(figure, digits=3):
    return f"{figure['ratio']:.{digits}f} [{figure['low']:.{digits}f}, {figure['high']:.{digits}f}]"


def interval_kind(factor):
    """What every interval of the gate and the calibration is."""
    return f"95% t over whole blocks, widened ×{factor:.2f}"


def target(margin):
    """The rule's two bounds, from the margin."""
    return f"MET when the upper bound ≤ {1 + margin:.2f}, NOT MET when the lower bound > {1 + margin:.2f}"


def why_text(v):
    """The reasons an inconclusive verdict gives, in words: each fact of
    the rule that held it back."""
    if v["verdict"] != "inconclusive":
        return "-"
    stopped = f"the time cap of {v['verdict_seconds']} s" if v["stopped"] == "time cap" else v["stopped"]
    reasons = []
    if v["straddles"]:
        bound = f"{1 + v['margin']:.2f}"
        text = f"the pair's interval {interval(v['figure'])} holds {bound}, across the margin"
        if v["rounds_needed"] is None:
            text += "; no number of rounds is estimated to clear it"
        else:
            text += (f"; were its ratio to stay at {v['figure']['ratio']:.3f}, about {v['rounds_needed']:,} rounds "
                     f"in all would clear {bound} (about {v['seconds_needed']:.0f} s more at this run's pace)")
        reasons.append(text)
    if not v["control_valid"]:
        reasons.append(f"the A/A control's interval {interval(v['control'])} leaves out 1: the copy read apart from "
                       "its original, so the pair's interval is not trusted; more rounds help only if that goes")
    return f"after {v['figure']['rounds']} rounds ({stopped}): " + "; and ".join(reasons)


def verdict_line(v):
    """The verdict as the gate prints it the moment it is known."""
    kind = interval_kind(v["calibration_factor"])
    line = (f"gate: verdict on {v['cpus']} CPUs ({v['cpu_text']}), {v['figure']['rounds']} rounds "
            f"in {v['seconds']:.0f} s ({v['stopped']}): {v['verdict'].upper()}\n"
            f"  {v['label']}: {interval(v['figure'])} ({kind}); {target(v['margin'])}\n"
            f"  {v['control_label']}: {interval(v['control'])} ({kind}), must hold 1")
    if v["verdict"] == "inconclusive":
        line += f"\n  why: {why_text(v)}"
    return line
