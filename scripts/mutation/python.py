"""The Python reader of scripts/mutate: which characters of a Python file
are code, from Python's own tokenizer, the faults made in it from its tokens
and its syntax tree, whether a mutant still compiles, and the function that
holds each line."""

import ast
import io
import re
import tokenize

from mutation.operators import line_starts


def code_flags(text):
    """Code flags from Python's own tokenizer, and its tokens."""
    code = [False] * len(text)
    starts = line_starts(text)
    tokens = list(tokenize.generate_tokens(io.StringIO(text).readline))
    for tok in tokens:
        if tok.type in (tokenize.OP, tokenize.NAME, tokenize.NUMBER):
            a = starts[tok.start[0] - 1] + tok.start[1]
            b = starts[tok.end[0] - 1] + tok.end[1]
            for i in range(a, b):
                code[i] = True
    return code, tokens, starts


FLIPS = {"<": ">=", ">=": "<", ">": "<=", "<=": ">", "==": "!=", "!=": "=="}
# The statements a deletion makes "pass": each does one thing, and holds no
# other statement.
SIMPLE = (ast.Assign, ast.AugAssign, ast.AnnAssign, ast.Expr, ast.Return, ast.Assert, ast.Delete, ast.Break,
          ast.Continue)


def docstring(node):
    return isinstance(node, ast.Expr) and isinstance(node.value, ast.Constant) and isinstance(node.value.value, str)


def faults(text):
    code, tokens, starts = code_flags(text)

    def offset(line, col):
        return starts[line - 1] + col

    for tok in tokens:
        a = offset(*tok.start)
        b = offset(*tok.end)
        if tok.type == tokenize.OP and tok.string in FLIPS:
            yield "comparison", [(a, b, FLIPS[tok.string])]
        elif tok.type == tokenize.NAME and tok.string in ("and", "or"):
            yield "and/or", [(a, b, "or" if tok.string == "and" else "and")]
        elif tok.type == tokenize.NUMBER and re.fullmatch(r"\d+", tok.string):
            value = int(tok.string)
            yield "integer", [(a, b, str(value + 1))]
            if value > 0:
                yield "integer", [(a, b, str(value - 1))]
    for node in ast.walk(ast.parse(text)):
        tests = []
        if isinstance(node, (ast.If, ast.While, ast.IfExp)):
            tests.append(node.test)
        elif isinstance(node, ast.comprehension):
            tests.extend(node.ifs)
        elif isinstance(node, ast.Raise) or (
                isinstance(node, ast.Expr) and isinstance(node.value, ast.Call)
                and ast.unparse(node.value.func) == "sys.exit"):
            start = offset(node.lineno, node.col_offset)
            yield "no-op", [(start, offset(node.end_lineno, node.end_col_offset), "pass")]
        if isinstance(node, SIMPLE) and not docstring(node):
            start = offset(node.lineno, node.col_offset)
            yield "deletion", [(start, offset(node.end_lineno, node.end_col_offset), "pass")]
        # A check that succeeds at once: the function returns at its start,
        # after its docstring.
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            body = node.body[1:] if docstring(node.body[0]) else node.body
            if body:
                start = offset(body[0].lineno, body[0].col_offset)
                yield "early success", [(start, start, "return\n" + " " * body[0].col_offset)]
        for test in tests:
            a = offset(test.lineno, test.col_offset)
            b = offset(test.end_lineno, test.end_col_offset)
            if isinstance(test, ast.UnaryOp) and isinstance(test.op, ast.Not):
                yield "negation", [(a, offset(test.operand.lineno, test.operand.col_offset), "")]
            elif isinstance(test, ast.Compare) and len(test.ops) == 1 and not isinstance(
                    test.ops[0], (ast.Is, ast.IsNot, ast.In, ast.NotIn)):
                continue  # its operator's flip is its negation
            elif isinstance(test, (ast.BoolOp, ast.IfExp, ast.NamedExpr, ast.Lambda)):
                yield "negation", [(a, a, "not ("), (b, b, ")")]
            else:
                yield "negation", [(a, a, "not ")]


def parses(text, scratch):
    try:
        compile(text, "mutant", "exec")
    except SyntaxError:
        return False
    return True


def scopes(text):
    """The innermost function that holds each line, by line number; "-"
    outside any."""
    names = ["-"] * (len(text.split("\n")) + 2)
    spans = sorted(((n.lineno, n.end_lineno, n.name) for n in ast.walk(ast.parse(text))
                    if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))), key=lambda s: s[1] - s[0],
                   reverse=True)
    for first, last, name in spans:
        for number in range(first, last + 1):
            names[number] = name
    return names


def outer_functions(text):
    """The functions the file defines at its top: (first line, last line,
    name) of each."""
    return [(n.lineno, n.end_lineno, n.name) for n in ast.parse(text).body if isinstance(n, ast.FunctionDef)]
