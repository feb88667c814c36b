#!/bin/sh
# The publish step on scratch folders: with no finished report it fails,
# says which command makes one, and leaves the published results as they
# were; with one it replaces them.
#   check_publish.sh PUBLISH_SCRIPT
. "$(dirname "$0")/../tests/support/test-lib.sh"
script=$1
expect_failure="$(dirname "$0")/../tests/support/expect_failure.sh"

mkdir -p "$work/bench/results" "$work/report/results"
echo old >"$work/bench/results/figures.json"
echo old >"$work/bench/RESULTS.md"
run_check "$expect_failure" '^ *cmake --build --preset bench$' \
    cmake "-DREPORT=$work/report" "-DDEST=$work/bench" -P "$script"
[ "$(cat "$work/bench/results/figures.json" "$work/bench/RESULTS.md")" = "old
old" ] || fail "a refused publish changed the published results"

echo new >"$work/report/results/new.json"
echo new >"$work/report/RESULTS.md"
cmake "-DREPORT=$work/report" "-DDEST=$work/bench" -P "$script" >/dev/null || fail "publishing a finished report failed"
[ "$(cd "$work/bench" && find . -type f | sort | xargs cat)" = "new
new" ] || fail "publishing did not replace the old results with the new ones"
finish
