"""The C++ reader of scripts/mutate: which characters of a C++ file are code
(not a comment, a string, a character literal or a preprocessor line), the
faults made in it, whether a mutant still balances its brackets (the build
is the compiler's test), and the function that holds each line.

The faults keep to forms that still compile: a `<` or `>` is flipped only
with a space on either side, as the project writes comparisons and never
templates; `&&` and `||` likewise, never a reference; a statement is
deleted only where it is a call or an assignment standing alone."""

import re

from mutation.operators import integer_faults, line_starts

RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(')


def skip_quoted(text, i, quote):
    """Where the literal that opens at `i` with `quote` ends."""
    j = i + 1
    while j < len(text) and text[j] != quote and text[j] != "\n":
        j += 2 if text[j] == "\\" else 1
    return min(j + 1, len(text))


def code_flags(text):
    code = [True] * len(text)
    n = len(text)
    i = 0
    line_start = True
    while i < n:
        c = text[i]
        end = None
        if c == "\n":
            line_start = True
        elif c in " \t":
            pass
        elif line_start and c == "#":
            # A preprocessor line, with the lines its backslashes join.
            end = i
            while True:
                end = text.find("\n", end)
                if end < 0:
                    end = n
                    break
                if text[end - 1] != "\\":
                    break
                end += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif (raw := RAW_STRING.match(text, i)) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, raw.end())
            end = n if end < 0 else end + len(close)
        elif c == '"':
            end = skip_quoted(text, i, '"')
        elif c == "'" and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = skip_quoted(text, i, "'")
        if c not in " \t\n":
            line_start = False
        if end is None:
            i += 1
            continue
        for j in range(i, end):
            code[j] = False
        i = end
    return code


def matching(text, code, open_at):
    """Where the bracket that opens at `open_at` closes, in code."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    opening = text[open_at]
    depth = 0
    for i in range(open_at, len(text)):
        if not code[i]:
            continue
        if text[i] == opening:
            depth += 1
        elif text[i] == pairs[opening]:
            depth -= 1
            if depth == 0:
                return i
    return None


def masked(text, code, a, b):
    """The text from a to b with what is not code blanked."""
    return "".join(ch if code[a + k] else " " for k, ch in enumerate(text[a:b]))


CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype", "noexcept",
           "static_assert", "delete", "case", "do", "else", "using", "typedef", "throw", "new", "co_return"}
FUNCTION_HEAD = re.compile(r"\)\s*(?:const|noexcept|override|final|&|&&|->\s*[\w:<>,\s*&]+|\s)*$")
FUNCTION_NAME = re.compile(r"([A-Za-z_~][\w:]*)\s*\(")


def blocks(text, code):
    """Each function body at the top or in a namespace: (name, the return
    type's text, the opening brace, the closing brace)."""
    stack = []  # each open brace: "namespace", "function" or "block"
    head_start = 0
    found = []
    for i, c in enumerate(text):
        if not code[i] or c not in "{};":
            continue
        if c == "{":
            head = masked(text, code, head_start, i)
            kind = "block"
            name = FUNCTION_NAME.search(head)
            if re.search(r"\bnamespace\b|\bextern\s*$", head):
                kind = "namespace"
            elif (all(k == "namespace" for k in stack) and FUNCTION_HEAD.search(head) and name
                  and name.group(1) not in CONTROL and "=" not in head[:name.start()]):
                kind = "function"
                close = matching(text, code, i)
                if close is not None:
                    found.append((name.group(1).split("::")[-1], head[:name.start()].strip(), i, close))
            stack.append(kind)
        elif c == "}" and stack:
            stack.pop()
        head_start = i + 1
    return found


FLIPS = {"<": ">=", ">=": "<", ">": "<=", "<=": ">", "==": "!=", "!=": "=="}
COMPARISON = re.compile(r"(?<![<>=!])(?:==|!=|<=|>=)(?![=>])|(?<= )[<>](?= )")
CALL = re.compile(r"(?<![\w.:>])((?:::)?[A-Za-z_]\w*(?:(?:::|\.|->)[A-Za-z_]\w*)*)\s*\(")
STATEMENT = re.compile(r"(?:\+\+|--|\*)?(?:::)?[A-Za-z_]\w*(?:(?:::|\.|->)[A-Za-z_~]\w*|\[[^\]\n]*\])*"
                       r"\s*(?:\(|=(?!=)|[-+*/%|&^]=|<<=|>>=|\+\+|--)")
INTEGER = r"(?<![\w.'])\d+(?![\w.'])"


def statement_end(text, code, start):
    """The `;` that ends the statement starting at `start`, at its depth."""
    depth = 0
    for i in range(start, len(text)):
        if not code[i]:
            continue
        if text[i] in "([{":
            depth += 1
        elif text[i] in ")]}":
            depth -= 1
            if depth < 0:
                return None
        elif text[i] == ";" and depth == 0:
            return i
    return None


def single_comparison(condition):
    return len(COMPARISON.findall(condition)) == 1 and not re.search(r"&&|\|\||\?", condition)


def faults(text):
    code = code_flags(text)
    bodies = blocks(text, code)
    starts = line_starts(text)

    def in_body(at):
        return any(a < at < b for _, _, a, b in bodies)

    # Conditions of if and while, negated; a leading ! dropped instead.
    for m in re.finditer(r"\b(?:if|while)\s*(?:constexpr\s*)?\(", text):
        if not code[m.start()]:
            continue
        close = matching(text, code, m.end() - 1)
        if close is None:
            continue
        a = m.end()
        condition = masked(text, code, a, close)
        if ";" in condition or re.match(r"\s*(?:const\s+)?[\w:<>]+[\s*&]+\w+\s*[={]", condition):
            continue  # a declaration, which ! cannot take
        bang = re.match(r"\s*!(?!=)\s*", condition)
        if bang:
            yield "negation", [(a + bang.start(), a + bang.end(), "")]
        elif not single_comparison(condition):
            yield "negation", [(a, a, "!("), (close, close, ")")]
    for m in COMPARISON.finditer(text):
        if code[m.start()] and code[m.end() - 1]:
            yield "comparison", [(m.start(), m.end(), FLIPS[m.group()])]
    for m in re.finditer(r"(?<= )(?:&&|\|\|)(?= )", text):
        if code[m.start()] and code[m.start() + 1]:
            yield "and/or", [(m.start(), m.end(), "||" if m.group() == "&&" else "&&")]
    yield from integer_faults(text, code, INTEGER)
    # A call's result ignored: compared with a number, it reads 0; assigned,
    # the assignment goes and the call stays.
    for m in CALL.finditer(text):
        if not code[m.start()] or m.group(1) in CONTROL or not in_body(m.start()):
            continue
        close = matching(text, code, m.end() - 1)
        if close is None:
            continue
        after = re.match(r"\s*(?:==|!=|<=|>=|<|>)\s*-?\d+\b", text[close + 1:])
        if after and code[close + 1 + after.end() - 1]:
            yield "result ignored", [(m.start(), m.start(), "((void)"), (close + 1, close + 1, ", 0)")]
    for line_start in starts:
        m = re.compile(r"[ \t]*((?:\*|::)?[A-Za-z_][\w.\->\[\]:]*)\s*=(?!=)\s*").match(text, line_start)
        if not m or not code[m.start(1)] or not in_body(m.start(1)):
            continue
        call = CALL.match(text, m.end())
        if not call or call.group(1) in CONTROL:
            continue
        close = matching(text, code, call.end() - 1)
        if close is not None and re.match(r"\s*;", text[close + 1:]):
            yield "result ignored", [(m.start(1), m.end(), "(void)")]
    # A statement deleted: a call or an assignment standing alone on its
    # lines, after another statement or a brace (never the one statement
    # of an if or a loop without braces).
    for line_start in starts:
        indent = re.compile(r"[ \t]*").match(text, line_start).end()
        m = STATEMENT.match(text, indent)
        if not m or not code[indent] or not in_body(indent):
            continue
        if re.compile(r"[+\-*:]*(\w+)").match(text, indent).group(1) in CONTROL:
            continue
        before = line_start - 1
        while before >= 0 and (not code[before] or text[before] in " \t\n"):
            before -= 1
        if before < 0 or text[before] not in ";{}:":
            continue
        end = statement_end(text, code, indent)
        if end is None:
            continue
        line_end = text.find("\n", end)
        line_end = len(text) if line_end < 0 else line_end
        if masked(text, code, end + 1, line_end).strip():
            continue
        yield "deletion", [(indent, end + 1, "")]
    # The function returns at its start: a check that succeeds early.
    for name, returns, open_brace, _ in bodies:
        value = "" if re.fullmatch(r"(?:(?:static|inline|constexpr|\[\[\w+\]\])\s+)*void", returns) else " {}"
        yield "early return", [(open_brace + 1, open_brace + 1, f" return{value};")]


def parses(text, scratch):
    code = code_flags(text)
    depth = 0
    for i, c in enumerate(text):
        if code[i] and c in "()[]{}":
            depth += 1 if c in "([{" else -1
            if depth < 0:
                return False
    return depth == 0


def scopes(text):
    """The function whose body holds each line, by line number; "-" outside
    any."""
    code = code_flags(text)
    starts = line_starts(text)
    names = ["-"] * (len(starts) + 2)
    for name, _, open_brace, close_brace in blocks(text, code):
        first = next(k for k in range(len(starts), 0, -1) if starts[k - 1] <= open_brace)
        last = next(k for k in range(len(starts), 0, -1) if starts[k - 1] <= close_brace)
        for number in range(first, last + 1):
            names[number] = name
    return names
