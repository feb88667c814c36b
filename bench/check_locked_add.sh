#!/bin/sh
# The benchmarks' locked add (bench/locked_add.h) copies two parts of
# mutex_sum, whose worker cannot be linked into a benchmark: the line that
# holds the mutex and the total, with the check of its size, and the loop of
# locked additions. Each copy must read as the program's, line for line,
# indentation aside.
#   check_locked_add.sh MUTEX_SUM_SOURCE LOCKED_ADD_HEADER
. "$(dirname "$0")/../tests/support/test-lib.sh"
program=$1
copy=$2

# block FILE START: the first line that starts with START, indentation
# aside, and, when it opens a brace, the lines down to the brace that closes
# it at the same indentation, each without its indentation.
block() {
    awk -v start="$2" '
        { text = $0; sub(/^ +/, "", text); depth = match($0, /[^ ]/) }
        !on && index(text, start) == 1 {
            print text
            if (text !~ /[{]$/) exit
            on = 1; indent = depth; next
        }
        on { print text }
        on && depth == indent && text ~ /^}/ { exit }' "$1"
}

# alike NAME START: the block START reads the same in both files.
alike() {
    block "$program" "$2" >"$work/program"
    block "$copy" "$2" >"$work/copy"
    [ -s "$work/program" ] || fail "$program has no $1 starting '$2'"
    [ -s "$work/copy" ] || fail "$copy has no $1 starting '$2'"
    diff -u "$work/program" "$work/copy" >&2 || fail "the $1 in $copy is not the program's (- program, + copy)"
}

test_case "the line of the mutex and the total" alike "line" "struct alignas(64) lock_line {"
test_case "the check of the line's size" alike "size check" "static_assert(sizeof(lock_line)"
test_case "the loop of locked additions" alike "loop" "for (std::int32_t i = first; i < last; ++i) {"
finish
