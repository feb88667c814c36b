#!/bin/sh
# The publish step on scratch folders: with no finished report it fails,
# says which command makes one, and leaves the published results as they
# were; with one it replaces them.
#   check_publish.sh PUBLISH_SCRIPT
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
expect_failure="$(dirname "$0")/../tests/support/expect_failure.sh"

mkdir -p "$work/bench/results" "$work/report/results"
echo old >"$work/bench/results/figures.json"
echo old >"$work/bench/RESULTS.md"
"$expect_failure" '^ *cmake --build --preset bench$' \
    cmake "-DREPORT=$work/report" "-DDEST=$work/bench" -P "$script" || status=1
[ "$(cat "$work/bench/results/figures.json" "$work/bench/RESULTS.md")" = "old
old" ] || {
    echo "a refused publish changed the published results" >&2
    status=1
}

echo new >"$work/report/results/new.json"
echo new >"$work/report/RESULTS.md"
cmake "-DREPORT=$work/report" "-DDEST=$work/bench" -P "$script" >/dev/null || status=1
[ "$(cd "$work/bench" && find . -type f | sort | xargs cat)" = "new
new" ] || {
    echo "publishing did not replace the old results with the new ones" >&2
    status=1
}
exit $status
