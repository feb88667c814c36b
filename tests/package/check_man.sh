#!/bin/sh
# Checks a manual page: groff and (where installed) mandoc report nothing, and
# at 80 and at 60 columns no name is hyphenated and no punctuation stands
# alone.
#   check_man.sh PAGE
. "$(dirname "$0")/../support/test-lib.sh"
page=$1

warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page"
[ -z "$warnings" ] || fail "$warnings"
if command -v mandoc >/dev/null; then
    mandoc -Tlint -W all "$page" >&2 || fail "mandoc finds fault with $page"
else
    echo "mandoc is not installed: its lint was skipped"
fi

# man(1) sets the line length two columns short of the terminal's width.
for columns in 80 60; do
    rendered=$(groff -man -Tutf8 -rLL=$((columns - 2))n -P-cbou "$page" 2>/dev/null)
    # A line that ends in a hyphenation hyphen (U+2010) splits a word; it is
    # a name, such as a program, a function with its manual section or a
    # signal, when either part holds an underscore or a parenthesis, or both
    # are capitals.
    split=$(printf '%s\n' "$rendered" | awk '
        cut != "" && (cut ~ /[_(]/ || $1 ~ /[_(]/ || (cut ~ /^[A-Z]+‐$/ && $1 ~ /^[A-Z]/)) { print cut $1 }
        { cut = "" }
        /‐$/ { cut = $NF }')
    [ -z "$split" ] || {
        printf '%s\n' "$split" >&2
        fail "$page: a name is hyphenated at $columns columns"
    }
    if printf '%s\n' "$rendered" | grep -nE ' [.,;:]( |$)' >&2; then
        fail "$page: punctuation stands apart from its word at $columns columns"
    fi
done
finish
