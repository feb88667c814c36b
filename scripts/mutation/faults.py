"""The faults of one file of the map, each named as the accepted survivors
name it, and the list of accepted survivors. Which reader reads a file goes
by its name, or its first line; a file of another language is refused,
never read as one it is not."""

import os
import re

from mutation import Stop, cmake, cpp, python, shell
from mutation.operators import line_starts


def reader(path, text):
    first = text.split("\n", 1)[0]
    if path.endswith(".cmake") or os.path.basename(path) == "CMakeLists.txt":
        return cmake
    if path.endswith(".py") or re.match(r"#!.*\bpython3?$", first):
        return python
    if path.endswith(".sh") or re.match(r"#!.*\b(?:sh|bash|dash)$", first):
        return shell
    if path.endswith((".cpp", ".cc", ".cxx", ".h", ".hpp")):
        return cpp
    raise Stop(f"{path}: not a language this tool reads (shell, CMake, Python, C++), by its name or its first line")


def apply(text, edits):
    for a, b, new in sorted(edits, reverse=True):
        text = text[:a] + new + text[b:]
    return text


def squeeze(text):
    return " ".join(text.split())


def make_faults(root, entry, scratch):
    """Every fault of one file of the map, each a dict with its file, line,
    operator, the original and mutated lines (squeezed), the new text and
    the file's own, which is put back after it."""
    path = entry["path"]
    with open(os.path.join(root, path)) as f:
        text = f.read()
    language = reader(path, text)
    spans = None
    if "functions" in entry:
        defined = python.outer_functions(text)
        spans = [(a, b) for a, b, name in defined if name in entry["functions"]]
        missing = set(entry["functions"]) - {name for _, _, name in defined}
        if missing:
            raise Stop(f"{path}: the map names functions it does not define: {', '.join(sorted(missing))}")
    starts = line_starts(text)
    scope = language.scopes(text)
    faults = []
    seen = set()
    for operator, edits in language.faults(text):
        new = apply(text, edits)
        if new == text or new in seen:
            continue
        first = min(a for a, _, _ in edits)
        last = max(b for _, b, _ in edits)
        line = next(k for k in range(len(starts), 0, -1) if starts[k - 1] <= first)
        if spans is not None and not any(a <= line <= b for a, b in spans):
            continue
        region_start = starts[line - 1]
        region_end = text.find("\n", last - 1 if last > first else first)
        region_end = len(text) if region_end < 0 else region_end
        new_end = region_end + len(new) - len(text)
        if not language.parses(new, scratch):
            continue
        seen.add(new)
        faults.append({"file": path, "line": line, "operator": operator, "scope": scope[line],
                       "original": squeeze(text[region_start:region_end]),
                       "mutant": squeeze(new[region_start:new_end]) or "(nothing)", "text": new,
                       "pristine": text})
    # A line whose text recurs in its function is named by its place among
    # those lines too (name#2 for the second), so that an accepted entry for
    # one of them does not hide the faults of the others.
    places = {}
    for fault in faults:
        places.setdefault((fault["scope"], fault["original"]), set()).add(fault["line"])
    for fault in faults:
        lines = sorted(places[(fault["scope"], fault["original"])])
        if len(lines) > 1:
            fault["scope"] = f"{fault['scope']}#{lines.index(fault['line']) + 1}"
    return faults


def fault_key(fault):
    return "\t".join((fault["file"], fault["scope"], fault["original"], fault["mutant"]))


def read_accepted(path):
    """The accepted survivors: FILE, SCOPE (the function that holds the
    line, or -), ORIGINAL, MUTANT and REASON, separated by tabs, one to a
    line; # starts a comment line."""
    accepted = {}
    if not os.path.exists(path):
        return accepted
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 5 or not fields[4].strip():
                raise Stop(f"{path}:{number}: not FILE, SCOPE, ORIGINAL, MUTANT and a reason, separated by tabs")
            accepted["\t".join(fields[:4])] = fields[4]
    return accepted
