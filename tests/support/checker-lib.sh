# Runs of a check beside a planted fault, and verdicts on them, for the tests
# that show a check refuses what it must; sourced after test-lib.sh.

# run_checker NAME COMMAND...: runs COMMAND, its output in $work/NAME.log and
# its exit status in $work/NAME.code.
run_checker() {
    name=$1
    shift
    code=0
    "$@" >"$work/$name.log" 2>&1 || code=$?
    echo "$code" >"$work/$name.code"
}

# ended_failed CHECK: the check's run ended with exit status 1.
ended_failed() {
    [ "$(cat "$work/$1.code")" -eq 1 ] || {
        cat "$work/$1.log" >&2
        fail "the check of $1 ended with exit status $(cat "$work/$1.code"), not 1"
    }
}

# says CHECK TEXT: the check's output holds TEXT.
says() {
    has_text "$work/$1.log" "$2" || {
        cat "$work/$1.log" >&2
        fail "the check of $1 did not say: $2"
    }
}
