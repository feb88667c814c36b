#!/bin/sh
# Checks a manual page: groff and (where installed) mandoc report nothing, and
# at 80 columns (a line length of 78, as man(1) sets for an 80-column
# terminal) no program name is hyphenated and no punctuation stands alone.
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

rendered=$(groff -man -Tutf8 -rLL=78n -P-cbou "$page" 2>/dev/null)
# Joining the lines that end in a hyphen shows a name that was split.
joined=$(printf '%s\n' "$rendered" | sed -e ':a' -e '/‐$/{N;s/‐\n *//;ba' -e '}')
for name in mutex_sum school_records; do
    before=$(printf '%s\n' "$rendered" | grep -o "$name" | wc -l)
    after=$(printf '%s\n' "$joined" | grep -o "$name" | wc -l)
    [ "$before" -eq "$after" ] || {
        echo "$page: '$name' is hyphenated at 80 columns" >&2
        status=1
    }
done
if printf '%s\n' "$rendered" | grep -nE ' [.,;:]( |$)' >&2; then
    echo "$page: punctuation stands apart from its word at 80 columns" >&2
    status=1
fi
exit $status
