#!/bin/sh
# The test command's verdict lines and exit status, on a tiny project into
# which the real scripts/test-all, the library and install-deps are copied
# (install-deps meets a dpkg-query that reports what the case says is
# missing): a configuration that fails, one with a GoogleTest skip, one with
# a shell check's skip and one that passes; the configurations are the
# presets' own, whichever they are; a copy of the test command whose run
# "from a path with a space" is not must fail that run; then, as a user other
# than root, a run with every package in place, which runs the tests, and one
# with a package missing, which names it, prints the command that installs
# it and stops.
#   check_test_all.sh
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# nobody runs fixtures in the scratch folder, which TMPDIR, a folder of
# root's alone perhaps, would keep it out of.
work_for_others=1
. "$source_dir/tests/support/test-lib.sh"
. "$source_dir/tests/scripts/fixture-lib.sh"

# run_test_all NAME DPKG_FOLDER [COMMAND...]: runs the fixture NAME's test
# command with the dpkg-query in DPKG_FOLDER (through COMMAND, a change of
# user: as_user nobody), its output in NAME.out and its status in $code; the
# summary, the lines from "== summary ==" on, in NAME.summary. The run's
# TMPDIR, "NAME tmp", holds a space, as a developer's may, so that the run
# from a path with a space must bring a space of its own.
run_test_all() {
    run_name=$1
    run_bin=$2
    shift 2
    mkdir -p "$work/$run_name.home" "$work/$run_name tmp"
    code=0
    "$@" env PATH="$run_bin:$PATH" HOME="$work/$run_name.home" TMPDIR="$work/$run_name tmp" \
        "$work/$run_name/scripts/test-all" >"$work/$run_name.out" 2>&1 </dev/null || code=$?
    sed -n '/^== summary ==$/,$p' "$work/$run_name.out" >"$work/$run_name.summary"
}

# expect_summary NAME CODE SUMMARY: whether the run NAME ended with status
# CODE and printed SUMMARY last; shows its output where not.
expect_summary() {
    printf '%s\n' "$3" >"$work/$1.expected"
    if [ "$code" != "$2" ] || ! cmp -s "$work/$1.expected" "$work/$1.summary"; then
        cat "$work/$1.out"
        fail "$1: exit status $code (expected $2); the summary, - expected, + printed:
$(diff -u "$work/$1.expected" "$work/$1.summary" | tail -n +3)"
    fi
}

fake_dpkg "$work/bin"

verdicts() {
    make_fixture "$work/verdicts" debug=pass "asan=pass;fail" tsan=gtest "release-dev=pass;skip"
    run_test_all verdicts "$work/bin"
    expect_summary verdicts 1 '== summary ==
developer packages: passed
debug: passed, 1 tests
asan: FAILED, 1 of 2 tests failed
tsan: passed, 2 tests, 1 skipped: Fixture.NeedsTwoNodes (needs two NUMA nodes)
release-dev: passed, 2 tests, 1 skipped: skip (lintian is not installed)
debug from a path with a space: passed, 1 tests'
    grep -qx "asan: FAILED" "$work/verdicts.out" || fail "verdicts: the failure was not reported as it happened"
}
test_case "a failing, two skipping and a passing configuration: one verdict each, exit 1" verdicts

# A configure that fails, in every configuration: each FAILED, before any
# test ran, and the run goes on to the next.
no_tests() {
    make_fixture "$work/no-tests" debug=pass asan=pass
    echo 'message(FATAL_ERROR "the fixture cannot be configured")' >>"$work/no-tests/CMakeLists.txt"
    run_test_all no-tests "$work/bin"
    expect_summary no-tests 1 '== summary ==
developer packages: passed
debug: FAILED, before any test ran
asan: FAILED, before any test ran
debug from a path with a space: FAILED, before any test ran'
}
test_case "configurations whose configure fails: FAILED before any test ran, each one, exit 1" no_tests

# No test-PRESET workflow at all: the run fails and says so.
no_presets() {
    make_fixture "$work/no-presets"
    run_test_all no-presets "$work/bin"
    [ "$code" -eq 1 ] || fail "no-presets: exit status $code, expected 1"
    grep -qxF "CMakePresets.json has no test-PRESET workflow" "$work/no-presets.out" || {
        cat "$work/no-presets.out"
        fail "no-presets: the test command did not say that there is no test-PRESET workflow"
    }
}
test_case "no test-PRESET workflow: the run fails, saying so" no_presets

presets() {
    make_fixture "$work/presets" debug=pass coverage=pass
    run_test_all presets "$work/bin"
    expect_summary presets 0 '== summary ==
developer packages: passed
debug: passed, 1 tests
coverage: passed, 1 tests
debug from a path with a space: passed, 1 tests'
}
test_case "the configurations are the presets' test-PRESET workflows, a new one included" presets

# spaced NAME SED_SCRIPT MESSAGE: a copy of the test command with SED_SCRIPT
# planted, whose run from a path with a space does not run from one, fails
# that run with MESSAGE (@WORK@ stands for the fixture's scratch folder).
spaced() {
    make_fixture "$work/$1" debug=pass
    cp "$work/$1/scripts/test-all" "$work/$1.original"
    sed -i "$2" "$work/$1/scripts/test-all"
    ! cmp -s "$work/$1/scripts/test-all" "$work/$1.original" || fail "$1: the fault was not planted"
    run_test_all "$1" "$work/bin"
    expect_summary "$1" 1 '== summary ==
developer packages: passed
debug: passed, 1 tests
debug from a path with a space: FAILED, after its 1 tests passed'
    scratch_folder=$(sed -n 's/^-- Build files have been written to: \(.*\)\/[^/]*\/src\/build\/debug$/\1/p' "$work/$1.out" | tail -n 1)
    grep -qxF -- "$(printf '%s' "$3" | sed "s|@WORK@|$scratch_folder|")" "$work/$1.out" ||
        fail "$1: the test command did not say: $3 (with @WORK@ $scratch_folder)"
}
test_case "the copy with a space goes to a path without one: that run fails" spaced no-space \
    's|^spaced="\$work/path with space/src"$|spaced="$work/path_without_space/src"|' \
    "the copy's build tree @WORK@/path_without_space/src/build/debug has no space in its path"
test_case "the run with a space tests another copy, without one: that run fails" spaced other-copy \
    's|^    copy_work_tree \. "\$spaced"$|    copy_work_tree . "$work/other/src"|; s|(cd "\$spaced" \&\&|(cd "$work/other/src" \&\&|' \
    "no CTest log in @WORK@/path with space/src/build/debug"
test_case "CTest's log names a test folder outside the copy with a space: that run fails" spaced outside \
    's|>"\$work/test_folders" \|\| return 1$|>"$work/test_folders" \&\& echo /elsewhere >>"$work/test_folders" \|\| return 1|' \
    "a test ran in /elsewhere, outside @WORK@/path with space/src/build/debug"
test_case "CTest's log, read for a line it does not hold, names no test folder: that run fails" spaced no-folder \
    's|sub(/^Directory: /, "")|sub(/^Folder: /, "")|' \
    "CTest's log in @WORK@/path with space/src/build/debug names no test folder"

# As root, the next cases run as nobody, in folders nobody owns.
as_user=""
if [ "$(id -u)" -eq 0 ]; then
    if can_switch_user nobody; then
        as_user="as_user nobody"
        chmod 0755 "$work"
    else
        as_user=none
    fi
fi
# user_fixture NAME PRESET=OUTCOMES...: make_fixture for the other user.
user_fixture() {
    user_fixture_name=$1
    shift
    make_fixture "$work/$user_fixture_name" "$@"
    mkdir -p "$work/$user_fixture_name.home" "$work/$user_fixture_name tmp"
    [ -z "$as_user" ] || chown -R nobody "$work/$user_fixture_name" "$work/$user_fixture_name.home" \
        "$work/$user_fixture_name tmp"
}

installed() {
    user_fixture installed debug=pass asan=pass tsan=gtest release-dev=pass
    # shellcheck disable=SC2086 # the change of user is several words
    run_test_all installed "$work/bin" $as_user
    expect_summary installed 0 '== summary ==
developer packages: passed
debug: passed, 1 tests
asan: passed, 1 tests
tsan: passed, 2 tests, 1 skipped: Fixture.NeedsTwoNodes (needs two NUMA nodes)
release-dev: passed, 1 tests
debug from a path with a space: passed, 1 tests'
    [ -z "$as_user" ] || [ "$(stat -c %U "$work/installed/build/debug/CMakeCache.txt")" = nobody ] ||
        fail "installed: the build tree is not nobody's, so the run was not as another user"
}

missing() {
    user_fixture missing debug=pass asan=pass tsan=pass release-dev=pass
    fake_dpkg "$work/missing.bin" libgtest-dev valgrind
    # shellcheck disable=SC2086
    run_test_all missing "$work/missing.bin" $as_user
    expect_summary missing 1 '== summary ==
developer packages: FAILED, so no configuration ran'
    grep -qxF "missing packages: libgtest-dev valgrind (run as root to install them)" "$work/missing.out" ||
        fail "missing: the missing packages were not named"
    grep -qxF "to install them, from $work/missing: sudo scripts/install-deps" "$work/missing.out" ||
        fail "missing: the command that installs them was not printed"
    ! grep -q "^== debug ==$" "$work/missing.out" || fail "missing: a configuration ran without its packages"
    [ ! -e "$work/missing/build" ] || fail "missing: a build tree was made"
}

if [ "$as_user" = none ]; then
    skip_later "the runs as a user other than root need root, setpriv and the user nobody"
else
    test_case "as a user other than root, with every package: every configuration runs, exit 0" installed
    test_case "as a user other than root, with packages missing: names them and stops, exit 1" missing
fi
finish
