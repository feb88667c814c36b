#!/bin/sh
# Checks a manual page: groff and (where installed) mandoc report nothing, and
# at 80 and at 60 columns no name is hyphenated and no punctuation stands
# alone.
#   check_man.sh PAGE
set -eu
page=$1
status=0

warnings=$(groff -man -ww -z "$page" 2>&1) || status=1
[ -z "$warnings" ] || {
    echo "$warnings" >&2
    status=1
}
if command -v mandoc >/dev/null; then
    mandoc -Tlint -W all "$page" >&2 || status=1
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
        echo "$page: a name is hyphenated at $columns columns" >&2
        status=1
    }
    if printf '%s\n' "$rendered" | grep -nE ' [.,;:]( |$)' >&2; then
        echo "$page: punctuation stands apart from its word at $columns columns" >&2
        status=1
    fi
done
exit $status
