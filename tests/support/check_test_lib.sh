#!/bin/sh
# Proves the shell test library from outside, as git's t0000-basic.sh does:
# it does not source the library, but runs small scripts that do, and checks
# the exit status, stdout and stderr of each exactly, and that each leaves no
# scratch folder behind. It prints "ok N - CASE" or "not ok N - CASE" per
# case with what differed, and its verdict is its own: 1 when a case went
# wrong, 77 (with the reason last) when a case could not run here, else 0.
#   check_test_lib.sh
set -u
# In /tmp, not TMPDIR: root runs cases in it as nobody, and TMPDIR may be a
# folder of root's alone (0700), which nobody cannot enter.
scratch=$(mktemp -d -p /tmp) || exit 1
trap 'chmod -R u+w -- "$scratch" 2>/dev/null
rm -rf -- "$scratch" || { echo "could not remove $scratch" >&2; exit 1; }' EXIT
chmod 0755 "$scratch"
# A copy that another user can read, wherever the sources are.
lib="$scratch/test-lib.sh"
cp "$(dirname "$0")/test-lib.sh" "$lib" || exit 1
failures=0
cases=0
skipped=""

# A script's own scratch folder, named so that its removal can be checked.
preamble='. "$LIB"
printf "%s\n" "$work" >"$CASE/work"
'

# run_case NAME BODY [COMMAND...]: runs BODY after the preamble as a script of
# its own, in a folder of its own (its working folder, outside any git
# repository, and its TMPDIR inside it), through COMMAND (a
# change of user) if given; keeps its output in NAME/out and NAME/err and its
# status in NAME/code.
run_case() {
    case_dir="$scratch/$1"
    body=$2
    shift 2
    mkdir -p "$case_dir/tmp"
    printf '%s%s\n' "$preamble" "$body" >"$case_dir/script"
    [ "${1:-}" != setpriv ] || chown -R "$(id -u nobody):$(id -g nobody)" "$case_dir"
    run_status=0
    (cd "$case_dir" && env LIB="$lib" CASE="$case_dir" TMPDIR="$case_dir/tmp" "$@" sh "$case_dir/script" \
        >"$case_dir/out" 2>"$case_dir/err" </dev/null) || run_status=$?
    echo "$run_status" >"$case_dir/code"
}

# verdict NAME DESCRIPTION: prints the case's line, and what differed.
verdict() {
    cases=$((cases + 1))
    if [ -s "$scratch/$1/problems" ]; then
        echo "not ok $cases - $2"
        sed 's/^/    /' "$scratch/$1/problems"
        failures=$((failures + 1))
    else
        echo "ok $cases - $2"
    fi
}

problem() {
    printf '%s\n' "$2" >>"$scratch/$1/problems"
}

# compare NAME WHAT EXPECTED: whether NAME's WHAT (out or err) is EXPECTED,
# byte for byte but for the final line break; @WORK@ in EXPECTED stands for
# the case's scratch folder.
compare() {
    case_work=$(cat "$scratch/$1/work" 2>/dev/null)
    printf '%s\n' "$3" | sed "s|@WORK@|$case_work|g" >"$scratch/$1/$2.expected"
    if [ -n "$3" ]; then
        cmp -s "$scratch/$1/$2.expected" "$scratch/$1/$2"
    else
        [ ! -s "$scratch/$1/$2" ]
    fi || problem "$1" "$2 differs (- expected, + got):
$(diff -u "$scratch/$1/$2.expected" "$scratch/$1/$2" | tail -n +3)"
}

# check_case NAME CODE STDOUT: whether NAME got past the library and ended
# with status CODE and output STDOUT.
check_case() {
    [ -s "$scratch/$1/work" ] || problem "$1" "the script never got past the library"
    [ "$(cat "$scratch/$1/code")" = "$2" ] || problem "$1" "exit status $(cat "$scratch/$1/code"), expected $2"
    compare "$1" out "$3"
}

# expect NAME DESCRIPTION CODE STDOUT STDERR BODY [COMMAND...]: runs BODY
# (through COMMAND) and checks its exit status, its output and that it left
# nothing in its TMPDIR.
expect() {
    name=$1
    description=$2
    code=$3
    stdout=$4
    stderr=$5
    body=$6
    shift 6
    run_case "$name" "$body" "$@"
    check_case "$name" "$code" "$stdout"
    compare "$name" err "$stderr"
    [ -z "$(ls -A "$scratch/$name/tmp")" ] || problem "$name" "left behind in its TMPDIR: $(ls -A "$scratch/$name/tmp")"
    verdict "$name" "$description"
}

expect pass "a passing test ends 0 and removes its scratch folder" 0 'hello' '' '
touch "$work/file"
mkdir "$work/folder"
echo hello
finish'

expect unchecked "a failing command outside a check ends the test at once as failed" 1 '' '' '
false
echo not reached
finish'

expect fail "fail reports on stderr, the test goes on and ends 1" 1 'went on' 'first problem
second problem' '
fail "first problem"
fail second problem
echo went on
finish'

expect skip "skip ends the test at once with 77 and its reason" 77 'skipped: no lintian here' '' '
skip "no lintian here"
echo not reached'

expect skip-later "skip_later goes on and finish ends 77 with every reason" 77 'went on
skipped: no lintian; needs root' '' '
skip_later "no lintian"
skip_later needs root
echo went on
finish'

expect skip-then-fail "a failure after skip_later ends the test 1, not skipped" 1 '' 'broken' '
skip_later "no lintian"
fail broken
finish'

expect fail-then-skip "skip after a failure ends the test 1, not skipped" 1 'skipped: no lintian' 'broken' '
fail broken
skip "no lintian"
echo not reached'

# The sub-checks: one that passes, one that fails with its own report, one
# that cannot run and says why, one that cannot run and says nothing.
checks='passes() { echo "all good"; }
breaks() { echo "own report" >&2; return 3; }
cannot() { echo "looked"; echo "skipped: no gdb"; return 77; }
silent() { return 77; }
'

expect run-check-pass "run_check of a passing command ends 0" 0 'all good' '' "$checks"'
run_check passes
finish'

expect run-check-fail "run_check of a failing command names it, goes on and ends 1" 1 'went on' 'own report
breaks failed with exit status 3' "$checks"'
run_check breaks
echo went on
finish'

expect run-check-skip "run_check of a command that skips goes on and ends 77 with its reason" 77 'looked
skipped: no gdb
went on
skipped: no gdb; silent could not run' '' "$checks"'
run_check cannot
echo went on
run_check silent
finish'

# A check that runs checks of its own prints their reasons before its own
# closing one, which is the one that counts.
expect run-check-skip-last "run_check of a command that skips takes the last reason it printed" 77 'skipped: no gdb
looked
skipped: no gdb; no debugger at all
skipped: no gdb; no debugger at all' '' "$checks"'
nested() { echo "skipped: no gdb"; echo looked; echo "skipped: no gdb; no debugger at all"; return 77; }
run_check nested
finish'

expect run-check-skip-fail "run_check: a skipping command does not hide a failing one" 1 'looked
skipped: no gdb' 'own report
breaks failed with exit status 3' "$checks"'
run_check cannot
run_check breaks
finish'

expect rows "test_case: a line per row, numbered; a failing row fails the test, later rows run" 1 'ok 1 - first
not ok 2 - returns non-zero
not ok 3 - calls fail
ok 4 - last
failed says so' 'row problem' '
good() { true; }
returns() { return 1; }
calls_fail() { fail "row problem"; }
test_case first good
test_case "returns non-zero" returns
test_case "calls fail" calls_fail
test_case last good
failed && echo "failed says so"
finish'

expect row-status "test_case: a row that only returns non-zero fails the test" 1 'not ok 1 - returns non-zero
ok 2 - passes' '' '
test_case "returns non-zero" false
test_case passes true
finish'

expect rows-pass "test_case: passing rows end 0, and failed says nothing failed" 0 'nothing failed yet
ok 1 - one
ok 2 - two
nothing failed' '' '
failed || echo "nothing failed yet"
test_case one true
test_case two true
failed || echo "nothing failed"
finish'

expect failed-before "a passing row does not clear an earlier failure" 1 'ok 1 - passes
failed says so' 'early' '
fail early
test_case passes true
failed && echo "failed says so"
finish'

expect at-exit "at_exit runs its commands in order, before the scratch folder goes" 0 'body
first
scratch holds: kept' '' '
at_exit "echo first"
at_exit '\''echo "scratch holds: $(ls "$work")"'\''
touch "$work/kept"
echo body
finish'

expect at-exit-failing "a failing exit command keeps neither the others nor the removal from running" 77 'skipped: why
after' '' '
at_exit false
at_exit "echo after"
skip why'

# has_text reads its text literally, as one line of words: a text that is
# not there, or is there only as a pattern would match, is not found.
expect has-text "has_text: line breaks and runs of spaces read as one space, the text read literally" 0 'yes 1
yes 2
yes 3
yes 4
no 5
no 6
no 7' '' '
printf "the build  of\nthe tree [1] * failed\n-x here\n" >"$work/log"
t() { if has_text "$work/log" "$2"; then echo "yes $1"; else echo "no $1"; fi; }
t 1 "build of the"
t 2 "of   the tree"
t 3 "[1] * failed"
t 4 "-x here"
t 5 "the tree failed"
t 6 "tree .1"
t 7 "-x here and more"
finish'

# Out of git, copy_work_tree copies every file but the top folder's build/.
expect copy-plain "copy_work_tree: out of git, every file but those in the top build folder" 0 'a file
sub/build/kept' '' '
mkdir -p "$work/src/build" "$work/src/sub/build"
echo skipped >"$work/src/build/skipped"
echo kept >"$work/src/sub/build/kept"
echo a >"$work/src/a file"
copy_work_tree "$work/src" "$work/copy"
(cd "$work/copy" && find . -type f | sed "s|^\./||" | LC_ALL=C sort)
finish'

if command -v git >/dev/null; then
    # In git, it copies what git would commit: the tracked files as they are
    # now and the new ones git does not ignore.
    expect copy-git "copy_work_tree: in git, the tracked files as edited and the new ones not ignored" 0 '.gitignore
edited
new
sub/tracked
an edit not committed' '' '
mkdir -p "$work/src/sub"
cd "$work/src"
git init -q
echo ignored >.gitignore
echo tracked >sub/tracked
echo committed >edited
git add -A
git -c user.name=scratch -c user.email=scratch@example.org commit -qm one
echo "an edit not committed" >edited
echo new >new
echo ignored >ignored
cd "$CASE"
copy_work_tree "$work/src" "$work/copy"
(cd "$work/copy" && find . -type f | sed "s|^\./||" | LC_ALL=C sort)
cat "$work/copy/edited"
finish'
    # The user's and the system's git configuration are not read.
    mkdir -p "$scratch/git-config"
    printf '[user]\n\tname = from the user\n' >"$scratch/git-config/global"
    printf '[user]\n\tname = from the system\n' >"$scratch/git-config/system"
    expect git-config "git reads neither the user's nor the system's configuration" 0 'none' '' '
git config user.name || echo none
finish' env GIT_CONFIG_GLOBAL="$scratch/git-config/global" GIT_CONFIG_SYSTEM="$scratch/git-config/system" \
        GIT_CONFIG_NOSYSTEM="" HOME="$scratch/git-config"
else
    skipped="${skipped:+$skipped; }git is missing, so the case of its configuration did not run"
fi

# A test that opens $work to another user asks for it before it sources the
# library: $work lies in /tmp then, out of a TMPDIR that others may not
# enter, still 0700 until the test opens it, and goes on exit all the same.
run_case work-for-others '
case $work in
"$TMPDIR"/*) echo "in TMPDIR" ;;
/tmp/*) echo "in /tmp" ;;
*) echo "elsewhere" ;;
esac
stat -c %a "$work"
finish' env work_for_others=1
check_case work-for-others 0 'in /tmp
700'
compare work-for-others err ''
case_work=$(cat "$scratch/work-for-others/work" 2>/dev/null)
[ -z "$case_work" ] || [ ! -e "$case_work" ] || problem work-for-others "its scratch folder $case_work was left behind"
verdict work-for-others "work_for_others: \$work lies in /tmp, not TMPDIR, 0700, and goes on exit"

# A scratch folder that cannot be removed fails the test, even one that
# would have passed or skipped. Root removes a read-only folder, so root
# runs these as nobody.
locked='mkdir "$work/locked"
touch "$work/locked/file"
chmod a-w "$work/locked"
'
as_user=""
if [ "$(id -u)" -eq 0 ]; then
    if command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
        as_user="setpriv --reuid=$(id -u nobody) --regid=$(id -g nobody) --clear-groups"
    else
        as_user=none
    fi
fi
if [ "$as_user" = none ]; then
    skipped="${skipped:+$skipped; }the cases of a scratch folder that cannot be removed need a user other than root, and root has no setpriv or no user nobody"
else
    for ending in finish "skip why"; do
        name="locked-${ending%% *}"
        # shellcheck disable=SC2086 # the change of user is several words
        run_case "$name" "$locked$ending" $as_user
        case $ending in
        finish) check_case "$name" 1 '' ;;
        *) check_case "$name" 1 'skipped: why' ;;
        esac
        # rm's own reason comes first, in the C library's words; the
        # library's line, naming the folder, is the last.
        grep -q "Permission denied" "$scratch/$name/err" || problem "$name" "rm's reason is not shown: $(cat "$scratch/$name/err")"
        [ "$(tail -n 1 "$scratch/$name/err")" = "could not remove the scratch folder $(cat "$scratch/$name/work")" ] ||
            problem "$name" "the last line of stderr does not name the scratch folder: $(cat "$scratch/$name/err")"
        verdict "$name" "a scratch folder that cannot be removed ends the test 1 (after $ending)"
    done
fi

# Switching user: as root with setpriv and the user nobody, as_user runs a
# command as nobody, in nobody's group alone, with its status; a user who is
# not there, or a test that is not root, cannot switch.
nobody_uid=$(id -u nobody 2>/dev/null) && nobody_gid=$(id -g nobody 2>/dev/null) || nobody_uid=""
if ! id no-such-user >/dev/null 2>&1; then
    if [ "$as_user" != none ] && [ -n "$as_user" ] && [ -n "$nobody_uid" ]; then
        switched="$nobody_uid
$nobody_gid
status 3
status 3
a TMPDIR of its own
removed after it
no user no-such-user"
    else
        switched="cannot switch"
    fi
    # The caller's TMPDIR is made root's alone, as a private TMPDIR is: nobody
    # makes a temporary folder all the same, in a TMPDIR of its own, which
    # goes when the command ends, even failing.
    expect switch-user "can_switch_user says whether as_user can run as nobody; as_user runs as nobody alone, with its status, in a TMPDIR of its own that goes after it" 0 \
        "$switched" '' '
if can_switch_user; then
    as_user nobody sh -c "id -u; id -G"
    as_user nobody sh -c "exit 3" || echo "status $?"
    chmod 0700 "$TMPDIR"
    user_tmp=$(as_user nobody sh -c '\''mktemp -d >/dev/null && [ -O "$TMPDIR" ] && printf "%s\n" "$TMPDIR"; exit 3'\'') ||
        echo "status $?"
    [ -n "$user_tmp" ] && [ "$user_tmp" != "$TMPDIR" ] && echo "a TMPDIR of its own"
    [ -n "$user_tmp" ] && [ ! -e "$user_tmp" ] && echo "removed after it"
    can_switch_user no-such-user || echo "no user no-such-user"
else
    echo "cannot switch"
fi
finish'
    # What the other user leaves in its TMPDIR that it cannot remove itself
    # is reported, the test failed, and the folder left to the caller.
    if [ "$as_user" != none ] && [ -n "$as_user" ] && [ -n "$nobody_uid" ]; then
        expect switch-user-leftover "as_user reports a TMPDIR the other user cannot remove, and the test fails" 1 \
            'left in place' 'could not remove the TMPDIR TMPDIR of a command run as another user' '
as_user nobody sh -c '\''mkdir "$TMPDIR/locked" && : >"$TMPDIR/locked/file" && chmod 0 "$TMPDIR/locked" &&
    printf "%s\n" "$TMPDIR"'\'' >"$work/left" 2>"$work/err"
left=$(cat "$work/left")
grep "^could not remove" "$work/err" | sed "s|$left|TMPDIR|" >&2
[ -n "$left" ] && [ -d "$left" ] && echo "left in place"
chmod -R u+rwX "$left" && rm -rf -- "$left"
finish'
    fi
else
    skipped="${skipped:+$skipped; }a user no-such-user exists, so the case of switching user did not run"
fi
if [ "$as_user" != none ] && [ -n "$as_user" ]; then
    # shellcheck disable=SC2086 # the change of user is several words
    expect switch-not-root "can_switch_user: a test that is not root cannot switch" 0 'not root' '' '
can_switch_user || echo "not root"
finish' $as_user
fi

# configure_and_build, on a tiny project: the configure's arguments, the
# build's after --, Ninja unless -G says otherwise, and each step's failure
# shown with its log, named, and returned.
if command -v cmake >/dev/null && command -v ninja >/dev/null; then
    project="$scratch/project"
    mkdir "$project"
    cat >"$project/CMakeLists.txt" <<'EOF_PROJECT'
cmake_minimum_required(VERSION 3.25)
project(tiny NONE)
message(STATUS "X=${X} Y=${Y}")
if(BREAK_CONFIGURE)
    message(FATAL_ERROR "the configure broken on purpose")
endif()
add_custom_target(made ALL COMMAND "${CMAKE_COMMAND}" -E touch made)
add_custom_target(extra COMMAND "${CMAKE_COMMAND}" -E touch extra)
add_custom_target(broken COMMAND sh -c "echo the build broken on purpose; exit 1")
EOF_PROJECT
    built='grep "X=" "$work/b x.log"
ls "$work/b x" | grep -x -e made -e extra
sed -n "s/^CMAKE_GENERATOR:INTERNAL=//p" "$work/b x/CMakeCache.txt"
finish'
    expect build-args "configure_and_build: configure arguments, the build's after --, Ninja" 0 "-- X=a b Y=it's
extra
Ninja" '' "configure_and_build '$project' \"\$work/b x\" '-DX=a b' \"-DY=it's\" -- --target extra
$built"
    expect build-all "configure_and_build: no argument builds everything" 0 "-- X= Y=
made
Ninja" '' "configure_and_build '$project' \"\$work/b x\"
$built"
    if command -v make >/dev/null; then
        expect build-generator "configure_and_build: a -G replaces Ninja" 0 "-- X= Y=
made
Unix Makefiles" '' "configure_and_build '$project' \"\$work/b x\" -G 'Unix Makefiles'
$built"
    fi
    # broken NAME DESCRIPTION ARGS STEP_MESSAGE LOG_LINE: the step fails: the
    # test goes on, ends 1, and stderr holds the log and names the step last.
    broken() {
        run_case "$1" "configure_and_build '$project' \"\$work/b\" $3 || echo \"returned \$?\"
echo went on
finish"
        check_case "$1" 1 'returned 1
went on'
        grep -qF "$5" "$scratch/$1/err" || problem "$1" "the log is not shown: $(cat "$scratch/$1/err")"
        [ "$(tail -n 1 "$scratch/$1/err")" = "$(printf '%s' "$4" | sed "s|@WORK@|$(cat "$scratch/$1/work")|")" ] ||
            problem "$1" "the last line of stderr does not name the step: $(cat "$scratch/$1/err")"
        verdict "$1" "$2"
    }
    broken configure-fails "configure_and_build: a failing configure shows its log, is named, returns 1" \
        -DBREAK_CONFIGURE=ON "the configure of $project in @WORK@/b failed" "the configure broken on purpose"
    broken build-fails "configure_and_build: a failing build shows its log, is named, returns 1" \
        "-- --target broken" "the build in @WORK@/b failed" "the build broken on purpose"
else
    skipped="${skipped:+$skipped; }cmake or ninja is missing, so the cases of configure_and_build did not run"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures of $cases cases went wrong"
    exit 1
fi
if [ -n "$skipped" ]; then
    echo "skipped: $skipped"
    exit 77
fi
echo "all $cases cases passed"
