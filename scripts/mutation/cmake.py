"""The CMake reader of scripts/mutate: which characters of a CMake file are
code (not a comment, a bracket argument or a quoted argument), the faults
made in it, whether a mutant still parses, and the function or macro that
holds each line."""

import re

from mutation.operators import all_code, integer_faults, named_scopes


def code_flags(text):
    code = [True] * len(text)
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        bracket = re.match(r"#?\[(=*)\[", text[i:])
        if bracket and (c == "#" or i == 0 or text[i - 1] in " \t\n("):
            close = "]" + bracket.group(1) + "]"
            end = text.find(close, i)
            end = n if end < 0 else end + len(close)
            for j in range(i, end):
                code[j] = False
            i = end
        elif c == "#":
            end = text.find("\n", i)
            end = n if end < 0 else end
            for j in range(i, end):
                code[j] = False
            i = end
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            for k in range(i, min(j + 1, n)):
                code[k] = False
            i = j + 1
        else:
            i += 1
    return code


def calls(text, code):
    """Each command call: (name, name's start, open paren, close paren)."""
    for m in re.finditer(r"(?m)^[ \t]*(\w+)[ \t]*\(", text):
        if not code[m.start(1)]:
            continue
        depth = 0
        for i in range(m.end() - 1, len(text)):
            if not code[i]:
                continue
            if text[i] == "(":
                depth += 1
            elif text[i] == ")":
                depth -= 1
                if depth == 0:
                    yield m.group(1).lower(), m.start(1), m.end() - 1, i
                    break


FLIPS = {}
for prefix in ("", "STR", "VERSION_"):
    for a, b in (("LESS", "GREATER_EQUAL"), ("GREATER", "LESS_EQUAL")):
        FLIPS[prefix + a] = prefix + b
        FLIPS[prefix + b] = prefix + a
EQUALITIES = ("EQUAL", "STREQUAL", "VERSION_EQUAL", "MATCHES", "IN_LIST")
BLOCKS = {"if", "elseif", "else", "endif", "foreach", "endforeach", "while", "endwhile", "function", "endfunction",
          "macro", "endmacro", "block", "endblock"}


def left_operand(text, code, op_start, open_paren):
    """Where the argument before a binary operator starts."""
    i = op_start - 1
    while i > open_paren and text[i] in " \t\n":
        i -= 1
    if text[i] == '"' and not code[i]:
        i -= 1
        while i > open_paren and not (text[i] == '"' and not code[i] and (code[i - 1] or text[i - 1] in " \t\n(")):
            i -= 1
        return i
    while i > open_paren and text[i - 1] not in " \t\n(":
        i -= 1
    return i


def faults(text):
    code = code_flags(text)
    for name, name_start, open_paren, close_paren in calls(text, code):
        args = text[open_paren + 1:close_paren]
        if name in ("if", "elseif", "while") and args.strip():
            code_args = "".join(ch if code[open_paren + 1 + k] else " " for k, ch in enumerate(args))
            compound = re.search(r"\b(AND|OR)\b", code_args) is not None
            # NOT dropped, or a single binary test negated, is already the
            # negation of a simple condition.
            if compound or not re.match(r"\s*NOT\b", code_args):
                yield "negation", [(open_paren + 1, open_paren + 1, "NOT ("), (close_paren, close_paren, ")")]
            for m in re.finditer(r"\b(AND|OR|NOT|[A-Z_]+)\b", args):
                a = open_paren + 1 + m.start()
                b = open_paren + 1 + m.end()
                if not all_code(code, a, b):
                    continue
                word = m.group()
                if word in ("AND", "OR"):
                    yield "and/or", [(a, b, "OR" if word == "AND" else "AND")]
                elif word == "NOT":
                    end = b
                    while end < close_paren and text[end] in " \t\n":
                        end += 1
                    yield "negation", [(a, end, "")]
                elif word in FLIPS:
                    yield "comparison", [(a, b, FLIPS[word])]
                elif word in EQUALITIES and compound:
                    left = left_operand(text, code, a, open_paren)
                    yield "comparison", [(left, left, "NOT ")]
        # The whole call goes, with its lines where it holds them alone: a
        # message that stops the run is made a no-op, and any other command
        # but the words that open and close a block is deleted.
        start = text.rfind("\n", 0, name_start) + 1
        end = text.find("\n", close_paren)
        end = len(text) if end < 0 else end + 1
        if text[start:name_start].strip() or text[close_paren + 1:end].strip():
            start, end = name_start, close_paren + 1
        if name == "message" and re.match(r"\s*(FATAL_ERROR|SEND_ERROR)\b", args):
            yield "no-op", [(start, end, "")]
        elif name not in BLOCKS:
            yield "deletion", [(start, end, "")]
        # A check that succeeds at once: the function returns at its start.
        if name == "function":
            line_end = text.find("\n", close_paren)
            line_end = len(text) if line_end < 0 else line_end
            indent = text[text.rfind("\n", 0, name_start) + 1:name_start]
            yield "early success", [(line_end, line_end, "\n" + indent + "    return()")]
    yield from integer_faults(text, code)


def parses(text, scratch):
    code = code_flags(text)
    depth = 0
    for i, c in enumerate(text):
        if code[i] and c in "()":
            depth += 1 if c == "(" else -1
            if depth < 0:
                return False
    return depth == 0


def scopes(text):
    """The function or macro that holds each line, by line number; "-"
    outside any."""
    return named_scopes(text, r"^\s*(?:function|macro)\s*\(\s*(\w+)", r"^\s*end(?:function|macro)\s*\(")
