# The test of clamp.sh: each row's status and output, but not clamp's
# message, which is what scripts/mutate's own test expects it to find. Each
# row reads clamp.sh afresh, so that one that exits while it is read fails.
failures=0

# expect STATUS OUTPUT COMMAND...: COMMAND must end with STATUS and print OUTPUT.
expect() {
    wanted_status=$1
    wanted=$2
    shift 2
    status=0
    got=$(. ./clamp.sh && "$@" 2>/dev/null) || status=$?
    if [ "$status" -ne "$wanted_status" ] || [ "$got" != "$wanted" ]; then
        echo "not ok: $*: status $status, output '$got'"
        failures=$((failures + 1))
    fi
}

expect 0 3 clamp 3 5
expect 0 5 clamp 8 5
expect 0 0 clamp 0 5
expect 1 "" clamp -1 5
expect 0 0 count_to 0
expect 0 3 count_to 3
expect 1 "" count_to x
[ "$failures" -eq 0 ]
