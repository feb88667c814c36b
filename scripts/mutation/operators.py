"""The faults every reader of scripts/mutate makes alike. A fault is the
name of its operator and a list of edits (start, end, replacement) on the
file's text; `code` is a reader's flags, one per character, True where the
character is code, so that no fault is made in text that is only printed or
read by a person."""

import re


def line_starts(text):
    starts = [0]
    for m in re.finditer("\n", text):
        starts.append(m.end())
    return starts


def all_code(code, start, end):
    return all(code[start:end])


INTEGER = r"(?<![\w$.\-/:<>&%{\[\\])\d+(?![\w.:/%<>\]])"


def integer_faults(text, code, pattern=INTEGER):
    for m in re.finditer(pattern, text):
        if not all_code(code, m.start(), m.end()) or (len(m.group()) > 1 and m.group().startswith("0")):
            continue
        value = int(m.group())
        yield "integer", [(m.start(), m.end(), str(value + 1))]
        if value > 0:
            yield "integer", [(m.start(), m.end(), str(value - 1))]


def named_scopes(text, start, end):
    """The name of the function that holds each line, by line number, "-"
    outside any: a function starts on a line that matches `start`, whose
    group is its name, and ends on one that matches `end`."""
    lines = text.split("\n")
    names = ["-"] * (len(lines) + 2)
    current = "-"
    for number, line in enumerate(lines, 1):
        m = re.match(start, line)
        if m:
            current = m.group(1)
        names[number] = current
        if re.match(end, line):
            current = "-"
    return names
