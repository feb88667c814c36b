#!/bin/sh
# The publish step on scratch folders, for each report it publishes: with no
# finished report it fails, names the preset that makes one, and leaves the
# published results as they were; with one it replaces them, making the
# destination folder where there is none yet.
#   check_publish.sh PUBLISH_SCRIPT
. "$(dirname "$0")/../tests/support/test-lib.sh"
script=$1
expect_failure="$(dirname "$0")/../tests/support/expect_failure.sh"

# publish_case NAME PRESET PUBLISHED_BEFORE: PUBLISHED_BEFORE is "yes" when an
# earlier publication lies in the destination.
publish_case() {
    name=$1 preset=$2 before=$3
    report="$work/$name/report" dest="$work/$name/published"
    mkdir -p "$report/results"
    if [ "$before" = yes ]; then
        mkdir -p "$dest/results"
        echo old >"$dest/results/figures.json"
        echo old >"$dest/RESULTS.md"
    fi
    published() { [ -d "$dest" ] && (cd "$dest" && find . -type f | sort | xargs cat); }
    was=$(published)
    run_check "$expect_failure" "^ *cmake --build --preset $preset\$" \
        cmake "-DREPORT=$report" "-DDEST=$dest" "-DPRESET=$preset" -P "$script" || return 1
    [ "$(published)" = "$was" ] || { echo "a refused publish changed $dest"; return 1; }

    echo new >"$report/results/new.json"
    echo new >"$report/RESULTS.md"
    cmake "-DREPORT=$report" "-DDEST=$dest" "-DPRESET=$preset" -P "$script" >/dev/null ||
        { echo "publishing a finished report failed"; return 1; }
    [ "$(published)" = "new
new" ] || { echo "publishing did not replace the old results with the new ones"; return 1; }
}

test_case "the gate's report over an earlier one" publish_case gate bench yes
test_case "the calibration's report into a folder not there yet" publish_case calibration bench-calibrate no
finish
