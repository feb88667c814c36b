#!/bin/sh
# scripts/mutate on its own tiny fixture (mutate_fixture/): clamp.sh and
# check.sh, a test that checks every status and output of clamp.sh but not
# its message. Every fault but the message's removal must be killed, two of
# them by the time-out (loops that never end); that survivor is printed as
# file:line and fails the run until it is listed as accepted. Clean tests
# that fail stop the run before any fault, a sample is the same for the same
# seed and says so, a damaged list of accepted survivors is refused, an
# entry that no longer matches is named, and an entry names its function,
# and its place there where the same line recurs in it.
#   check_mutate.sh
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/support/test-lib.sh"
cp -R "$source_dir/tests/scripts/mutate_fixture" "$work/tree"
survivor='clamp.sh:7: echo "clamp: $1 is below 0 || negative" >&2 -> :'
tab=$(printf '\t')
accepted_line="clamp.sh${tab}clamp${tab}echo \"clamp: \$1 is below 0 || negative\" >&2${tab}:${tab}the message is not part of the contract"

# mutate NAME [OPTION...]: runs scripts/mutate on the fixture NAME with the
# accepted survivors in NAME.accepted, its output, times replaced by T, in
# NAME.out and its status in $code.
mutate() {
    mutate_name=$1
    shift
    touch "$work/$mutate_name.accepted"
    code=0
    "$source_dir/scripts/mutate" --root "$work/$mutate_name" --map "$work/$mutate_name/map.json" \
        --accepted "$work/$mutate_name.accepted" -j 2 --timeout-floor 5 "$@" >"$work/$mutate_name.raw" 2>&1 || code=$?
    sed -e 's/^\(mutate: .*, \)[0-9]* s$/\1T s/' \
        -e "s/clean tests passed in [0-9]* s; a fault's time-out is [0-9]* s$/clean tests passed in T s; a fault's time-out is T s/" \
        "$work/$mutate_name.raw" >"$work/$mutate_name.out"
}

# expect NAME CODE OUTPUT: whether the run NAME ended with CODE and printed
# OUTPUT, whole.
expect() {
    printf '%s\n' "$3" >"$work/$1.expected"
    if [ "$code" != "$2" ] || ! cmp -s "$work/$1.expected" "$work/$1.out"; then
        fail "$1: exit status $code (expected $2); the output, - expected, + printed:
$(diff -u "$work/$1.expected" "$work/$1.out" | tail -n +3)"
    fi
}

kills="killed (tests failed): clamp.sh:6: if [ \"\$1\" -lt 0 ]; then -> if [ \"\$1\" -ge 0 ]; then
SURVIVOR
killed (tests failed): clamp.sh:8: return 1 -> :
killed (tests failed): clamp.sh:10: if [ \"\$1\" -gt \"\$2\" ]; then -> if [ \"\$1\" -le \"\$2\" ]; then
killed (timed out): clamp.sh:20: while [ \"\$i\" -lt \"\$1\" ]; do -> while [ \"\$i\" -ge \"\$1\" ]; do
killed (tests failed): clamp.sh:6: if [ \"\$1\" -lt 0 ]; then -> if [ \"\$1\" -lt 1 ]; then
killed (tests failed): clamp.sh:8: return 1 -> return 2
killed (tests failed): clamp.sh:8: return 1 -> return 0
killed (tests failed): clamp.sh:19: i=0 -> i=1
killed (tests failed): clamp.sh:21: i=\$((i + 1)) -> i=\$((i + 2))
killed (timed out): clamp.sh:21: i=\$((i + 1)) -> i=\$((i + 0))"
start="mutate: 2 workers copy the tree
mutate: fixture: clean tests passed in T s; a fault's time-out is T s"

unlisted_survivor() {
    cp -R "$work/tree" "$work/unlisted"
    mutate unlisted -v
    expect unlisted 1 "$start
$(printf '%s\n' "$kills" | sed "s/^SURVIVOR\$/$(printf '%s' "$survivor" | sed 's/[\/&$]/\\&/g')/")
mutate: clamp.sh: 11 made, 10 killed, 1 survived, 0 listed as accepted
mutate: 11 made, 10 killed (2 timed out), 1 survived, 0 listed as accepted, T s"
}
test_case "an unlisted survivor is printed as file:line and fails the run; the rest are killed, two by the time-out" \
    unlisted_survivor

listed_survivor() {
    cp -R "$work/tree" "$work/listed"
    printf '# accepted\n%s\n' "$accepted_line" >"$work/listed.accepted"
    mutate listed -v
    expect listed 0 "$start
$(printf '%s\n' "$kills" | sed '/^SURVIVOR$/d')
mutate: clamp.sh: 11 made, 10 killed, 0 survived, 1 listed as accepted
mutate: 11 made, 10 killed (2 timed out), 0 survived, 1 listed as accepted, T s"
}
test_case "a survivor listed as accepted is not run, and the run passes" listed_survivor

failing_clean_tests() {
    cp -R "$work/tree" "$work/failing"
    sed -i 's/^expect 0 3 clamp 3 5$/expect 0 4 clamp 3 5/' "$work/failing/check.sh"
    ! cmp -s "$work/tree/check.sh" "$work/failing/check.sh" || fail "the clean tests were not broken"
    mutate failing -v
    [ "$code" -eq 2 ] || fail "failing: exit status $code, expected 2"
    grep -q "^mutate: the clean tests of fixture do not pass (tests failed), so no fault was run; see " \
        "$work/failing.out" || fail "failing: no message that the clean tests fail"
    ! grep -q -e '^killed' -e '^clamp.sh:' -e ' made, ' "$work/failing.out" || fail "failing: faults were run"
    ! failed || cat "$work/failing.out"
}
test_case "clean tests that fail stop the run before any fault, and say so" failing_clean_tests

sample() {
    cp -R "$work/tree" "$work/sample"
    mutate sample --sample 3 --seed 7 --list
    cp "$work/sample.out" "$work/sample.first"
    mutate sample --sample 3 --seed 7 --list
    [ "$code" -eq 0 ] || fail "sample: exit status $code"
    cmp -s "$work/sample.first" "$work/sample.out" || fail "sample: the same seed gave another sample"
    [ "$(sed -n 1p "$work/sample.out")" = "mutate: a sample of at most 3 faults per file, --seed 7: 3 of the 11 not listed as accepted" ] ||
        fail "sample: the first line does not state the sample and its seed"
    [ "$(grep -c '^clamp.sh:' "$work/sample.out")" -eq 3 ] || fail "sample: not 3 faults listed"
    ! failed || cat "$work/sample.out"
}
test_case "a sample is the same for the same seed, and says so" sample

damaged_list() {
    cp -R "$work/tree" "$work/damaged"
    printf 'clamp.sh\tclamp\techo\t:\t\n' >"$work/damaged.accepted"
    mutate damaged --list
    expect damaged 2 "mutate: $work/damaged.accepted:1: not FILE, SCOPE, ORIGINAL, MUTANT and a reason, separated by tabs"
}
test_case "an accepted survivor without its reason is refused" damaged_list

stale_entry() {
    cp -R "$work/tree" "$work/stale"
    printf '%s\nclamp.sh\tclamp\techo gone\t:\tthe line was since removed\n' "$accepted_line" >"$work/stale.accepted"
    mutate stale --list
    [ "$code" -eq 0 ] || fail "stale: exit status $code"
    grep -qxF 'mutate: an accepted survivor matches no fault any more: clamp.sh | clamp | echo gone | :' "$work/stale.out" ||
        fail "stale: the entry that matches no fault is not named"
    [ "$(tail -n 1 "$work/stale.out")" = "mutate: 11 made, 10 to run, 1 listed as accepted" ] ||
        fail "stale: the last line does not count the one listed fault"
    ! failed || cat "$work/stale.out"
}
test_case "an accepted survivor that matches no fault is named" stale_entry

other_scope() {
    cp -R "$work/tree" "$work/scope"
    printf '%s\n' "$accepted_line" | sed "s/^clamp.sh${tab}clamp${tab}/clamp.sh${tab}count_to${tab}/" >"$work/scope.accepted"
    mutate scope --as-accepted
    [ "$code" -eq 1 ] || fail "scope: exit status $code, expected 1"
    grep -q '^mutate: an accepted survivor matches no fault any more: clamp.sh | count_to | echo ' "$work/scope.out" ||
        fail "scope: the entry of another function is not named as matching nothing"
    printf '%s\n' "$accepted_line" | sed "s/${tab}[^${tab}]*\$/${tab}REASON/" >"$work/scope.wanted"
    grep -qxFf "$work/scope.wanted" "$work/scope.out" || fail "scope: the survivor is not printed as an accepted line"
    ! failed || cat "$work/scope.out"
}
test_case "the same text in another function is another fault; --as-accepted prints the line to list" other_scope

# A line whose text recurs in its function: an entry for the second copy
# lists that copy's fault alone, and one without the place matches neither.
twice() {
    cp -R "$work/tree" "$work/twice"
    printf '\n# both A B: fails unless A and B are 1.\nboth() {\n    [ "$1" = 1 ] || return 1\n    shift\n    [ "$1" = 1 ] || return 1\n}\n' \
        >>"$work/twice/clamp.sh"
    mutate twice --list
    made=$(sed -n 's/^mutate: \([0-9]*\) made, .*/\1/p' "$work/twice.out")
    printf 'clamp.sh\tboth#2\t[ "$1" = 1 ] || return 1\t[ "$1" = 1 ] || :\tthe second copy alone\n' >"$work/twice.accepted"
    mutate twice --list
    [ "$(tail -n 1 "$work/twice.out")" = "mutate: $made made, $((made - 1)) to run, 1 listed as accepted" ] ||
        fail "twice: the entry of the second copy does not list exactly one fault: $(tail -n 1 "$work/twice.out")"
    printf 'clamp.sh\tboth\t[ "$1" = 1 ] || return 1\t[ "$1" = 1 ] || :\twithout its place\n' >"$work/twice.accepted"
    mutate twice --list
    grep -qxF 'mutate: an accepted survivor matches no fault any more: clamp.sh | both | [ "$1" = 1 ] || return 1 | [ "$1" = 1 ] || :' \
        "$work/twice.out" ||
        fail "twice: the entry without its place is not named as matching nothing"
    ! failed || cat "$work/twice.out"
}
test_case "a line whose text recurs in its function: each copy is its own fault, named by its place" twice
finish
