"""Reading the benchmark plan, bench/plan.json: which entries a group holds,
which pairs it compares, how each entry is started and on which CPUs. The
runner and the report both read the plan through these functions and name
no entry themselves."""

import json

# A calibration comparison's three identical files by role, in the places
# of the gate's program, its copy and its yardstick: the pair the rule
# decides on, and its A/A control.
IDENTICAL_ROLES = ("program", "control", "yardstick")
IDENTICAL_PAIR = (IDENTICAL_ROLES[2], IDENTICAL_ROLES[0])
IDENTICAL_CONTROL = (IDENTICAL_ROLES[1], IDENTICAL_ROLES[0])


def load(path):
    with open(path) as f:
        return json.load(f)


def entry(plan, name):
    for e in plan["entries"]:
        if e["name"] == name:
            return e
    raise KeyError(f"bench/plan.json has no entry {name}")


def members(plan, group):
    """The names of the entries of `group`, in the plan's order."""
    return [e["name"] for e in plan["entries"] if group in e.get("groups", [])]


def pairs(plan, group):
    """Each comparison whose two entries are both in `group`, as a dict with
    the numerator `a`, the denominator `b`, the label and the comparison's
    own options (control, wall_margin, instruction_limit)."""
    names = set(members(plan, group))
    found = []
    for e in plan["entries"]:
        for c in e.get("compare", []):
            if e["name"] in names and c["to"] in names:
                found.append({**c, "a": e["name"], "b": c["to"]})
    return found


def binary(plan, name):
    """The entry whose built file `name` runs: itself, or the one its "run"
    names."""
    return entry(plan, name).get("run", name)


def cpu_counts(counts, allowed):
    """The CPU counts to run, from the plan's counts (numbers and "all") and
    the CPUs this process may use: (label, size) for each count the machine
    can give, smallest first, each size once; a count equal to every CPU
    allowed is the "all" one. The counts the machine cannot give come back
    as the second value. Which CPUs make up a count is chosen at run time."""
    sizes, missing = [], []
    for count in counts:
        size = len(allowed) if count == "all" else count
        if size > len(allowed):
            missing.append(str(count))
            continue
        label = f"all ({len(allowed)})" if size == len(allowed) else str(size)
        if all(size != known for _, known in sizes):
            sizes.append((label, size))
    return sorted(sizes, key=lambda s: s[1]), missing


def cpu_list(cpus):
    """CPU numbers as taskset and the reports write them: 0-4,7."""
    cpus = sorted(cpus)
    parts, start = [], None
    for i, cpu in enumerate(cpus):
        if start is None:
            start = cpu
        if i + 1 == len(cpus) or cpus[i + 1] != cpu + 1:
            parts.append(str(start) if start == cpu else f"{start}-{cpu}")
            start = None
    return ",".join(parts)


def command(plan, paths, name, allowed, cpus=None):
    """The command line of entry `name`: its prefix, then its binary, run
    through taskset on the CPU list `cpus` when given, else on the CPUs that
    its own "cpus" field asks for (a count or "all" of `allowed`), if any."""
    e = entry(plan, name)
    argv = [*e.get("prefix", []), paths[binary(plan, name)]]
    if cpus is None and "cpus" in e:
        ordered = sorted(allowed)
        cpus = ordered if e["cpus"] == "all" else ordered[:e["cpus"]]
    return on_cpus(argv, cpus)


def on_cpus(argv, cpus):
    """`argv` run through taskset on the CPU list `cpus`, or as it is when
    `cpus` is None."""
    return argv if cpus is None else ["taskset", "-c", cpu_list(cpus), *argv]
