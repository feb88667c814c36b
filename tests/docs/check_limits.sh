#!/bin/sh
# The limits a manual page gives in NOTES hold for the release program here.
# Each "ulimit -v"/"-d" figure ("of about N KiB or more the output is exact;
# below that ... stops ... or crashes") is read from the page and checked
# both ways, as scripts/measure-limits measures it: at N every run is exact,
# and at nine tenths of N none is, so that the figure is neither too low nor
# much too high. The stack's "every run under N KiB crashed" is checked at
# N - 1. The stack's upper figure is left out: above it, address-space
# randomisation still crashes the odd run on some kernels, which no number of
# runs here could tell from a wrong figure.
#   check_limits.sh SOURCE_DIR BIN_DIR
. "$(dirname "$0")/../support/test-lib.sh"
src=$1
bin=$2
runs=5

# notes PAGE: the page's NOTES on one line, \- read as - and \~ as a space.
notes() {
    awk '/^\.SH / { on = $0 == ".SH NOTES"; next } on' "$1" | sed -e 's/\\-/-/g' -e 's/\\~/ /g' | tr '\n' ' '
}

# outcomes PROGRAM OPTION LIMIT: one line per run, "exact" or how it ended.
outcomes() {
    run=0
    while [ $run -lt $runs ]; do
        code=0
        { (ulimit "$2" "$3" && exec "$bin/$1") >"$work/out" 2>"$work/err" || code=$?; } 2>/dev/null
        if [ $code -eq 0 ] && [ ! -s "$work/err" ] && cmp -s "$src/tests/support/expected/$1" "$work/out"; then
            echo exact
        else
            echo "status $code: $(head -n 1 "$work/err")"
        fi
        run=$((run + 1))
    done
}

# figure_line PAGE TEXT: the line of PAGE that holds TEXT.
figure_line() {
    sed -e 's/\\~/ /g' "$1" | grep -nF -- "$2" | cut -d: -f1 | head -n 1
}

# figure PROGRAM SED WHAT: sets limit to the figure that SED reads from
# PROGRAM's NOTES; else the test fails, saying that NOTES gives no WHAT, and
# this returns 1.
figure() {
    limit=$(notes "$src/man/$1.1.in" | sed -n "$2")
    [ -n "$limit" ] || {
        fail "man/$1.1.in: NOTES gives no $3"
        return 1
    }
}

# exact_above PROGRAM OPTION: the page's "ulimit OPTION" figure N; every run
# at N is exact, none at nine tenths of N.
exact_above() {
    page=$src/man/$1.1.in
    figure "$1" "s/.*\"ulimit $2\" ) of about \\([0-9]*\\) KiB or more.*/\\1/p" \
        "figure for ulimit $2 in the words this check reads (\"ulimit $2\" ) of about N KiB or more)" || return
    line=$(figure_line "$page" "of about $limit KiB")
    outcomes "$1" "$2" "$limit" | grep -v '^exact$' >"$work/not-exact" &&
        fail "man/$1.1.in:$line: under ulimit $2 $limit the output is exact, it says, but: $(sort -u "$work/not-exact" | paste -sd ';' -)"
    below=$((limit * 9 / 10))
    outcomes "$1" "$2" "$below" | grep -x exact >/dev/null &&
        fail "man/$1.1.in:$line: $limit KiB for ulimit $2 is far above what is needed: under $below the output is still exact"
    failed || echo "ulimit $2: exact at $limit KiB, not at $below"
}

# crashes_below PROGRAM: under the page's "every run under N KiB crashed",
# at N - 1 KiB of stack every run is killed by SIGSEGV.
crashes_below() {
    page=$src/man/$1.1.in
    figure "$1" 's/.*every run under \([0-9]*\) KiB crashed.*/\1/p' \
        "stack figure in the words this check reads (every run under N KiB crashed)" || return
    line=$(figure_line "$page" "every run under $limit KiB")
    # 139: killed by SIGSEGV, 11 on Linux, as the shell reports it.
    outcomes "$1" -s $((limit - 1)) | grep -vx "status 139: " >"$work/not-crashed" &&
        fail "man/$1.1.in:$line: every run under $limit KiB of stack crashes, it says, but at $((limit - 1)): $(sort -u "$work/not-crashed" | paste -sd ';' -)"
    failed || echo "ulimit -s $((limit - 1)): every run crashed"
}

for program in mutex_sum school_records; do
    for option in -v -d; do
        test_case "man/$program.1.in's NOTES: the ulimit $option figure" exact_above "$program" "$option"
    done
    test_case "man/$program.1.in's NOTES: the stack under which every run crashes" crashes_below "$program"
done
finish
