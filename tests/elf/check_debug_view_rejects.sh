#!/bin/sh
# check_debug_view.sh on saved gdb sessions instead of a live one: the
# session recorded from a debug build of mutex_sum must pass, and each
# session edited to lose one thing the check asks for must be refused with
# the message that names it. A stand-in for gdb, given as the check's GDB,
# prints the session named as its program; a second one prints it and fails,
# as gdb does when a command of the session fails. CHECK, check_debug_view.sh
# unless given, is for the tests of this table: a check that passes or
# refuses everything must make rows fail.
#   check_debug_view_rejects.sh SESSION [CHECK]
. "$(dirname "$0")/../support/test-lib.sh"
session=$1
here=$(dirname "$0")
check=${2:-$here/check_debug_view.sh}
expect_failure="$here/../support/expect_failure.sh"

printf '#!/bin/sh\nfor last; do :; done\ncat -- "$last"\n' >"$work/gdb"
printf '#!/bin/sh\nfor last; do :; done\ncat -- "$last"\nexit 1\n' >"$work/failing_gdb"
chmod +x "$work/gdb" "$work/failing_gdb"

# edited NAME SED_SCRIPT: the session with SED_SCRIPT applied, as $work/NAME.
edited() {
    sed "$2" "$session" >"$work/$1"
    cmp -s "$session" "$work/$1" && fail "the edit $2 changed nothing in $session"
    return 0
}
edited size_only '/__data;/d'
edited data_only '/__size\[40\];/d'
edited ans_not_zero 's/^\(\$1 = .*\)0$/\1499999500000/'
edited ans_missing '/^\$1 = /d'

accepts() {
    "$check" "$work/gdb" "$session" >"$work/out" 2>&1 || {
        cat "$work/out" >&2
        return 1
    }
}
# rejects GDB SESSION MESSAGE: the check, given the stand-in GDB, refuses
# SESSION with MESSAGE.
rejects() {
    "$expect_failure" "$3" "$check" "$work/$1" "$2" >"$work/out" 2>&1 || {
        cat "$work/out" >&2
        return 1
    }
}
test_case "the recorded session passes" accepts
test_case "a ptype of only char __size[40] is refused" rejects gdb "$work/size_only" "ptype lock does not show pthread_mutex_t"
test_case "a ptype of only __data is refused" rejects gdb "$work/data_only" "ptype lock does not show pthread_mutex_t"
test_case "ans other than zero is refused" rejects gdb "$work/ans_not_zero" "print ans does not show a 64-bit integer that is zero"
test_case "no print of ans is refused" rejects gdb "$work/ans_missing" "print ans does not show a 64-bit integer that is zero"
test_case "a gdb that fails is refused, whatever it printed" rejects failing_gdb "$session" "^gdb failed:$"
finish
