# The library that every shell test, and the scripts that run the tests,
# source first: it owns the scratch folder and its removal, the record of
# failures and the closing verdict, as git's t/test-lib.sh does. Sourced,
# not run:
#   . "$(dirname "$0")/../support/test-lib.sh"
# It turns on `set -eu` and gives:
#   $work               a fresh scratch folder, removed on every exit. It
#                       lies in TMPDIR, which may be a folder that no other
#                       user may enter (a 0700 one of root's): a test that
#                       opens $work to another user sets work_for_others=1
#                       before it sources this library, and $work then lies
#                       in /tmp, which every user may search, still 0700
#                       until the test opens it
#   at_exit COMMAND     runs the shell text COMMAND on exit, before $work goes
#   fail MESSAGE...     reports MESSAGE on stderr and marks the test failed;
#                       the test goes on, so that it reports every problem
#   has_text FILE TEXT  whether FILE holds TEXT, line breaks and runs of
#                       spaces read as one space in both, as CMake wraps the
#                       messages it prints at any space
#   run_check COMMAND...  runs a check that reports its own failures (another
#                       checker, cmp): a non-zero exit status marks the test
#                       failed, naming COMMAND and the status, except 77,
#                       the status of a check that could not run, which
#                       counts as skip_later with the last reason COMMAND
#                       printed ("skipped: REASON"), so that the test is
#                       skipped, not passed, unless something failed
#   test_case DESCRIPTION COMMAND...  one row of a table test: runs COMMAND
#                       in this shell and prints "ok N - DESCRIPTION", or
#                       "not ok N - DESCRIPTION" when COMMAND returned
#                       non-zero or called fail; the next row runs all the same.
#                       As in any condition, set -e does not stop COMMAND at
#                       a failing step: a row chains its steps with && or
#                       reports each with fail
#   failed              whether something has failed so far
#   skip REASON...      ends the test at once as skipped (exit status 77,
#                       which CTest is told means skipped), naming the reason;
#                       after a failure it ends the test as failed (1)
#   skip_later REASON...  the test goes on; finish reports it skipped, with
#                       the reason, unless something failed
#   finish              ends the test: 1 when something failed, else 77 when
#                       something was skipped, else 0
#   copy_work_tree SOURCE_DIR DEST   the one copy of the sources (below)
#   can_switch_user [USER]   whether this test can run commands as USER
#                       (nobody if not given): it runs as root, setpriv is
#                       installed and USER exists
#   as_user USER COMMAND...  runs COMMAND as USER, with USER's own group and
#                       no other (root's groups would open what USER may not
#                       open), in the same environment but for TMPDIR: a
#                       fresh folder of USER's in /tmp, removed after it,
#                       since USER may not write to the caller's (a 0700
#                       TMPDIR of root's), where its every mktemp would
#                       fail. Its status is COMMAND's.
#                       COMMAND is a program, not a function of the test
#   configure_and_build SOURCE_DIR BUILD_DIR [CMAKE_ARG...] [-- BUILD_ARG...]
#                       configures SOURCE_DIR into BUILD_DIR, with Ninja unless
#                       a CMAKE_ARG is -G, and builds it (with the BUILD_ARGs,
#                       --target NAME for one, after --); the output goes to
#                       BUILD_DIR.log, which is shown on stderr when either
#                       step fails, and then it calls fail naming the step and
#                       returns 1: a test that cannot go on without the build
#                       writes `configure_and_build ... || finish`
set -eu
status=0
skipped=""
test_cases=0
test_case_failed=0
# No test reads the user's or the system's git configuration (a
# safe.directory=* there would let git read a tree another user owns).
GIT_CONFIG_GLOBAL=/dev/null
GIT_CONFIG_NOSYSTEM=1
export GIT_CONFIG_GLOBAL GIT_CONFIG_NOSYSTEM
exit_commands=""
if [ -n "${work_for_others:-}" ]; then
    work=$(mktemp -d -p /tmp)
else
    work=$(mktemp -d)
fi

at_exit() {
    exit_commands="$exit_commands$1
"
}

# A failing exit command must not keep the scratch folder from going, and a
# scratch folder that cannot go is a failure of the run.
trap 'eval "$exit_commands" || true
rm -rf -- "$work" || { echo "could not remove the scratch folder $work" >&2; exit 1; }' EXIT

fail() {
    printf '%s\n' "$*" >&2
    status=1
    test_case_failed=1
}

has_text() {
    tr -s ' \n' '  ' <"$1" | grep -qF -- "$(printf '%s' "$2" | tr -s ' \n' '  ')"
}

run_check() {
    run_check_status=0
    "$@" >"$work/.run_check_output" || run_check_status=$?
    cat "$work/.run_check_output"
    case $run_check_status in
    0) ;;
    77)
        run_check_reason=$(sed -n 's/^skipped: //p' "$work/.run_check_output" | tail -n 1)
        skip_later "${run_check_reason:-$* could not run}"
        ;;
    *) fail "$* failed with exit status $run_check_status" ;;
    esac
}

failed() {
    [ $status -ne 0 ]
}

test_case() {
    test_cases=$((test_cases + 1))
    test_case_description=$1
    shift
    test_case_failed=0
    "$@" || test_case_failed=1
    if [ $test_case_failed -eq 0 ]; then
        echo "ok $test_cases - $test_case_description"
    else
        status=1
        echo "not ok $test_cases - $test_case_description"
    fi
}

skip() {
    echo "skipped: $*"
    failed && exit 1
    exit 77
}

skip_later() {
    skipped="${skipped:+$skipped; }$*"
}

finish() {
    [ $status -eq 0 ] || exit 1
    if [ -n "$skipped" ]; then
        echo "skipped: $skipped"
        exit 77
    fi
    exit 0
}

# copy_work_tree SOURCE_DIR DEST: copies the sources in SOURCE_DIR to DEST
# (made if missing), as they are now. In a git work tree those are the files
# git would commit: tracked ones and new ones it does not ignore. Out of git,
# as in an unpacked source package, they are every file but the build trees
# in build/.
copy_work_tree() {
    mkdir -p "$2"
    if git -C "$1" rev-parse --git-dir >/dev/null 2>&1; then
        (cd "$1" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$2"
    else
        tar -C "$1" --exclude=./build -cf - . | tar -xf - -C "$2"
    fi
}

can_switch_user() {
    [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id "${1:-nobody}" >/dev/null 2>&1
}

as_user() {
    as_user_uid=$(id -u "$1") && as_user_gid=$(id -g "$1") || return
    shift
    # Made by USER, so that it is USER's without a chown.
    as_user_tmp=$(setpriv --reuid="$as_user_uid" --regid="$as_user_gid" --clear-groups -- \
        mktemp -d -p /tmp as_user.XXXXXXXXXX) || return
    as_user_status=0
    TMPDIR=$as_user_tmp setpriv --reuid="$as_user_uid" --regid="$as_user_gid" --clear-groups -- "$@" ||
        as_user_status=$?
    # Removed by USER too: root removing in a folder of another user's would
    # act on whatever they had put there.
    setpriv --reuid="$as_user_uid" --regid="$as_user_gid" --clear-groups -- rm -rf -- "$as_user_tmp" ||
        fail "could not remove the TMPDIR $as_user_tmp of a command run as another user"
    return $as_user_status
}

configure_and_build() {
    configure_source=$1
    configure_build=$2
    shift 2
    configure_count=0
    configure_generator=Ninja
    for configure_arg; do
        [ "$configure_arg" != -- ] || break
        case $configure_arg in -G*) configure_generator="" ;; esac
        configure_count=$((configure_count + 1))
    done
    # The configure takes the first configure_count arguments, which a
    # subshell keeps by turning the list round once and dropping the rest.
    if ! (
        configure_index=0
        configure_total=$#
        while [ $configure_index -lt $configure_total ]; do
            [ $configure_index -ge $configure_count ] || set -- "$@" "$1"
            shift
            configure_index=$((configure_index + 1))
        done
        [ -z "$configure_generator" ] || set -- -G "$configure_generator" "$@"
        exec cmake -S "$configure_source" -B "$configure_build" "$@"
    ) >"$configure_build.log" 2>&1; then
        cat "$configure_build.log" >&2
        fail "the configure of $configure_source in $configure_build failed"
        return 1
    fi
    shift $configure_count
    [ $# -eq 0 ] || shift
    if ! cmake --build "$configure_build" "$@" >>"$configure_build.log" 2>&1; then
        cat "$configure_build.log" >&2
        fail "the build in $configure_build failed"
        return 1
    fi
}
