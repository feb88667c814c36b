"""The shell reader of scripts/mutate: which characters of a shell script
are code (not a comment, a quoted string or a here-document), the faults
made in it, whether a mutant still parses, and the function that holds each
line."""

import os
import re
import subprocess

from mutation.operators import all_code, integer_faults, line_starts, named_scopes


def code_flags(text):
    code = [False] * len(text)
    stack = []  # "sq", "dq", ["cmd", depth] for $( ), "bt" for backquotes
    heredocs = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        top = stack[-1] if stack else None
        if top == "sq":
            if c == "'":
                stack.pop()
            i += 1
            continue
        quoted = any(s in ("sq", "dq") for s in stack)
        if top == "dq":
            if c == "\\":
                i += 2
            elif c == '"':
                stack.pop()
                i += 1
            elif text.startswith("$(", i):
                stack.append(["cmd", 0])
                i += 2
            elif c == "`":
                stack.append("bt")
                i += 1
            else:
                i += 1
            continue
        # Code, at the top or inside a command substitution.
        if not quoted:
            code[i] = True
        if c == "\\":
            if i + 1 < n and not quoted:
                code[i + 1] = True
            i += 2
            continue
        if c == "'":
            code[i] = False
            stack.append("sq")
        elif c == '"':
            code[i] = False
            stack.append("dq")
        elif c == "`":
            if top == "bt":
                stack.pop()
            else:
                stack.append("bt")
        elif c == "#" and (i == 0 or text[i - 1] in " \t\n;|&("):
            end = text.find("\n", i)
            end = n if end < 0 else end
            for j in range(i, end):
                code[j] = False
            i = end
            continue
        elif text.startswith("$(", i):
            if i + 1 < n and not quoted:
                code[i + 1] = True
            stack.append(["cmd", 0])
            i += 2
            continue
        elif isinstance(top, list) and c == "(":
            top[1] += 1
        elif isinstance(top, list) and c == ")":
            if top[1] == 0:
                stack.pop()
            else:
                top[1] -= 1
        elif text.startswith("<<", i) and not text.startswith("<<<", i):
            m = re.match(r"<<-?\s*(['\"]?)(\w+)\1", text[i:])
            if m:
                heredocs.append(m.group(2))
        elif c == "\n" and heredocs and not stack:
            # The here-documents' bodies follow this line: text, not code.
            j = i + 1
            for word in heredocs:
                while j < n:
                    end = text.find("\n", j)
                    end = n if end < 0 else end
                    line = text[j:end]
                    for k in range(j, end):
                        code[k] = False
                    j = end + 1
                    if line.strip() == word:
                        break
            heredocs = []
            i = j
            continue
        i += 1
    return code


def command_end(text, code, start):
    """Where the simple command starting at `start` ends: before the next
    ;, &, |, newline or closing ) or } in code."""
    i = start
    while i < len(text):
        c = text[i]
        if code[i]:
            if c == "\\":
                i += 2
                continue
            if c == "&" and (text[i - 1] in "<>" or text[i + 1:i + 2] == ">"):
                i += 1
                continue
            if c in ";&|\n)":
                break
            if c == "}" and text[i - 1] in " \t":
                break
        i += 1
    end = i
    while end > start and text[end - 1] in " \t":
        end -= 1
    return end


COMMAND_START = re.compile(r"(?:^|&&|\|\||;|\bthen\b|\bdo\b|\belse\b|[{(])[ \t]*$")


def at_command_start(text, code, pos, line_start):
    before = "".join(ch if code[line_start + k] else " " for k, ch in enumerate(text[line_start:pos]))
    return COMMAND_START.search(before) is not None


FLIPS = {"-eq": "-ne", "-ne": "-eq", "-lt": "-ge", "-ge": "-lt", "-gt": "-le", "-le": "-gt",
               "-z": "-n", "-n": "-z", "=": "!=", "!=": "="}
REPORTS = re.compile(r"(?:fail|ci_fail|skip|skip_later)\b"
                     r"|(?:exit|return)[ \t]+[^0\s;]"
                     r"|(?:echo|printf)\b.*>&2\s*$")
SYNTAX = re.compile(r"(?:if|then|else|elif|fi|do|done|while|until|for|case|esac|in|[{}!]|\w+[ \t]*\(\))(?:[\s;]|$)")
GOES_ON = re.compile(r"(?:\\|\||&&)[ \t]*$")
OPEN_END = re.compile(r"(?:\\|\||&&|[{(]|\bdo|\bthen|\belse|\bin)[ \t]*$")


def faults(text):
    code = code_flags(text)
    starts = line_starts(text)
    first_command = None
    line = ""
    for line_start in starts:
        line_end = text.find("\n", line_start)
        line_end = len(text) if line_end < 0 else line_end
        previous, line = line, text[line_start:line_end]
        # [ ... ] tests: their operators, and the test itself negated.
        for m in re.finditer(r"(?<![^\s;!&|(])\[(?=\s)", line):
            at = line_start + m.start()
            if not code[at]:
                continue
            close = line.find(" ]", m.end())
            while close >= 0 and not code[line_start + close + 1]:
                close = line.find(" ]", close + 1)
            if close < 0:
                continue
            flipped = 0
            for op in re.finditer(r"(?<=\s)(-eq|-ne|-lt|-ge|-gt|-le|-z|-n|!=|=)(?=\s)", line[m.end():close + 1]):
                a = line_start + m.end() + op.start()
                b = line_start + m.end() + op.end()
                if all_code(code, a, b):
                    flipped += 1
                    yield "comparison", [(a, b, FLIPS[op.group()])]
            # A test of one comparison is already negated by its flip.
            if flipped != 1 and (at_command_start(text, code, at, line_start)
                                 or re.search(r"\b(if|elif|while|until)[ \t]+$", line[:m.start()])):
                yield "negation", [(at, at, "! ")]
        # A command negated: the condition of if, elif, while and until,
        # and any ! dropped.
        for m in re.finditer(r"\b(if|elif|while|until)[ \t]+(?=[^\s\[!])", line):
            at = line_start + m.end()
            if code[line_start + m.start()] and code[at]:
                yield "negation", [(at, at, "! ")]
        for m in re.finditer(r"(?<![^\s;&|(])![ \t]+", line):
            at = line_start + m.start()
            if code[at] and (at_command_start(text, code, at, line_start)
                             or re.search(r"\b(if|elif|while|until)[ \t]+$", line[:m.start()])):
                yield "negation", [(at, line_start + m.end(), "")]
        for m in re.finditer(r"&&|\|\|", line):
            a = line_start + m.start()
            if all_code(code, a, a + 2):
                yield "and/or", [(a, a + 2, "||" if m.group() == "&&" else "&&")]
        # Commands that report or stop, each made a no-op (":"), so that
        # the script still parses.
        command_starts = r"(?:^[ \t]*|(?<=&&)|(?<=\|\|)|(?<=;)|(?<=\bthen)|(?<=\belse)|(?<=\bdo)|(?<=\{))[ \t]*"
        for m in re.finditer(command_starts, line):
            at = line_start + m.end()
            if at >= line_end or not code[at] or not REPORTS.match(text, at, min(line_end + 1, len(text))):
                continue
            end = command_end(text, code, at)
            if end > at:
                yield "no-op", [(at, end, ":")]
        # The whole line deleted (made ":") where it is a command or a
        # list of them, neither the syntax of a compound command nor a
        # line that goes on in the next or goes on from the last.
        lead = line_start + len(line) - len(line.lstrip(" \t"))
        if lead == line_end or not (code[lead] or text[lead] in "\"'"):
            continue
        if first_command is None:
            first_command = line_start
        if (line_end < len(text) and code[line_end] and not SYNTAX.match(line, lead - line_start)
                and not OPEN_END.search(line) and not GOES_ON.search(previous)
                and "<<" not in line):
            yield "deletion", [(lead, line_end, ":")]
        # A check that succeeds at once: each function returns 0 at its
        # start, and the script exits 0 before its first command.
        if re.fullmatch(r"[ \t]*\w+[ \t]*\(\)[ \t]*\{[ \t]*", line):
            yield "early success", [(line_end, line_end, "\n" + line[:lead - line_start] + "    return 0")]
    if first_command is not None:
        yield "early success", [(first_command, first_command, "exit 0\n")]
    yield from integer_faults(text, code)


def parses(text, scratch):
    path = os.path.join(scratch, "mutant.sh")
    with open(path, "w") as f:
        f.write(text)
    return subprocess.run(["sh", "-n", path], stderr=subprocess.DEVNULL).returncode == 0


def scopes(text):
    """The function that holds each line, by line number; "-" outside any."""
    return named_scopes(text, r"^(\w+)\(\)", r"^}")
