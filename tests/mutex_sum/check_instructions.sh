#!/bin/sh
# Holds a program's instruction count, from exec to exit, within a bound of
# the plain C yardstick's: the per-addition cost that the wall-clock bench
# can only estimate under load, as a count that does not depend on the
# machine's load.
#   check_instructions.sh VALGRIND PROGRAM YARDSTICK
# Callgrind runs one thread at a time, so the count is the uncontended one;
# it still moves by up to a thousand instructions from run to run (where a
# thread is switched out), some 15 in a million of the 68 million.
#
# The bound, 1.01, is 0.68 instructions per addition over a million
# additions: one instruction more in every addition reads 1.015, and loading
# the C++ runtime the program does not use 1.023, while the programs'
# different start-ups read 1.00006.
. "$(dirname "$0")/../support/test-lib.sh"
valgrind=$1
program=$2
yardstick=$3

[ -x "$valgrind" ] || skip "no valgrind at $valgrind, which counts the instructions"

# count NAME FILE: runs FILE under callgrind in the background, its output
# and callgrind's report kept under $work/NAME.
count() {
    "$valgrind" --tool=callgrind --callgrind-out-file=/dev/null "$2" >"$work/$1.out" 2>"$work/$1.log" &
}
count program "$program"
program_pid=$!
count yardstick "$yardstick"
yardstick_pid=$!
program_status=0
wait "$program_pid" || program_status=$?
yardstick_status=0
wait "$yardstick_pid" || yardstick_status=$?

# collected NAME FILE STATUS: the count that callgrind reported for NAME's
# run of FILE, which must have exited 0; otherwise why there is none, on
# stderr, and a failing status.
collected() {
    if [ "$3" -ne 0 ]; then
        cat "$work/$1.log" >&2
        echo "$2 exited with status $3 under callgrind" >&2
        return 1
    fi
    found=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$work/$1.log")
    [ -n "$found" ] || { echo "callgrind reported no count for $2" >&2 && return 1; }
    echo "$found"
}
program_count=$(collected program "$program" "$program_status") || fail "no instruction count for $program"
yardstick_count=$(collected yardstick "$yardstick" "$yardstick_status") || fail "no instruction count for $yardstick"
failed && finish
# A run that stopped short would count less: both must have done the whole sum.
cmp "$work/program.out" "$work/yardstick.out" >/dev/null ||
    fail "$program printed $(cat "$work/program.out"), $yardstick printed $(cat "$work/yardstick.out")"

ratio=$(awk -v a="$program_count" -v b="$yardstick_count" 'BEGIN { printf "%.5f", a / b }')
echo "$program: $program_count instructions; $yardstick: $yardstick_count; ratio $ratio"
awk -v a="$program_count" -v b="$yardstick_count" 'BEGIN { exit !(a * 100 <= b * 101) }' ||
    fail "$program takes $program_count instructions against $yardstick_count for $yardstick:" \
        "ratio $ratio, over the bound of 1.01"
finish
