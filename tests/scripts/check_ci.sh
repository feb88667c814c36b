#!/bin/sh
# CI's status rests on two signals, the test command's exit status and its
# verdict lines, so that no one-line fault in the library or the test
# command turns a failing run green. Copies of .ci/run, scripts/test-all and
# the library go into a tiny project whose debug configuration holds a
# failing check and the library's own test; each row plants one fault in a
# copy, and `.ci/run --skip-chroot` must still fail, naming the signals that
# saw it. A passing project first shows that it can pass. The legs are what
# they say: the chroot leg asks for the release its name gives, and
# scripts/test-in-chroot refuses a chroot of another; and a step of CI that
# fails stops it.
#   check_ci.sh
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/support/test-lib.sh"
. "$source_dir/tests/scripts/fixture-lib.sh"
fake_dpkg "$work/bin"
exit_message="CI: this machine: the command ended with exit status 1"
verdict_message="CI: this machine: not every verdict line says passed:"

# run_ci NAME: runs the fixture NAME's .ci/run --skip-chroot, its output in
# NAME.out and its status in $code.
run_ci() {
    code=0
    env PATH="$work/bin:$PATH" "$work/$1/.ci/run" --skip-chroot >"$work/$1.out" 2>&1 </dev/null || code=$?
}

passing() {
    make_fixture "$work/passing" "debug=pass;library" asan=pass tsan=pass release-dev=pass
    run_ci passing
    [ "$code" -eq 0 ] && [ "$(tail -n 1 "$work/passing.out")" = "CI: passed" ] || {
        cat "$work/passing.out"
        fail "passing: exit status $code, expected 0 and \"CI: passed\" last"
    }
}
test_case "a passing project: CI passes" passing

# Both legs, where debootstrap is at hand: CI passes without installing it
# (apt-get here is a stub that fails, and says so), and judges the chroot
# leg, here a stub of scripts/test-in-chroot that passes when it is asked
# for trixie, the Debian 13 that the leg is named for.
both_legs() {
    make_fixture "$work/both" "debug=pass;library" asan=pass tsan=pass release-dev=pass
    mkdir -p "$work/chroot-bin" &&
        printf '#!/bin/sh\nexit 0\n' >"$work/chroot-bin/debootstrap" &&
        printf '#!/bin/sh\necho "apt-get was run: $*"\nexit 1\n' >"$work/chroot-bin/apt-get" &&
        printf '#!/bin/sh\n[ "$*" = trixie ] || { echo "test-in-chroot was asked for $*" >&2; exit 1; }\necho "== summary =="\necho "debug: passed"\n' \
            >"$work/both/scripts/test-in-chroot" &&
        chmod +x "$work/chroot-bin/debootstrap" "$work/chroot-bin/apt-get" "$work/both/scripts/test-in-chroot" ||
        return 1
    code=0
    env PATH="$work/chroot-bin:$work/bin:$PATH" "$work/both/.ci/run" >"$work/both.out" 2>&1 </dev/null || code=$?
    [ "$code" -eq 0 ] && [ "$(tail -n 1 "$work/both.out")" = "CI: passed" ] || {
        cat "$work/both.out"
        fail "both legs: exit status $code, expected 0 and \"CI: passed\" last"
    }
    grep -q '^== Debian 13 chroot: [0-9]* s ==$' "$work/both.out" || {
        cat "$work/both.out"
        fail "both legs: the chroot leg was not run"
    }
}
test_case "both legs, debootstrap at hand: CI passes without installing it" both_legs

# The chroot is the release asked for: the real scripts/test-in-chroot, on a
# cached base that holds an os-release alone, naming CODENAME, with
# stand-ins for the lookup of the mirror and for debootstrap, mount, umount
# and chroot, the last four of which say they were run and fail, so that
# nothing is mounted. The output is in NAME.out and the status in $code.
#   in_chroot NAME CODENAME
in_chroot() {
    mkdir -p "$work/$1/base/etc" "$work/$1/cache" "$work/$1/tmp" "$work/$1/bin" &&
        printf 'PRETTY_NAME="Debian GNU/Linux"\nVERSION_CODENAME=%s\n' "$2" >"$work/$1/base/etc/os-release" &&
        tar -C "$work/$1/base" -cf "$work/$1/cache/trixie-minbase.tar" . &&
        printf '#!/bin/sh\necho http://deb.debian.org/debian/\n' >"$work/$1/bin/apt-get" || return 1
    for tool in debootstrap mount umount chroot; do
        printf '#!/bin/sh\necho "%s was run: $*" >&2\nexit 1\n' "$tool" >"$work/$1/bin/$tool" || return 1
    done
    chmod +x "$work/$1/bin/"* || return 1
    code=0
    env PATH="$work/$1/bin:$PATH" CHROOT_CACHE="$work/$1/cache" TMPDIR="$work/$1/tmp" \
        "$source_dir/scripts/test-in-chroot" trixie >"$work/$1.out" 2>&1 </dev/null || code=$?
}
other_release() {
    in_chroot other bookworm || return 1
    [ "$code" -ne 0 ] || fail "a bookworm chroot asked for as trixie: exit status 0"
    grep -qxF "test-in-chroot: the chroot is bookworm, not trixie" "$work/other.out" ||
        fail "a bookworm chroot asked for as trixie was not refused as such"
    ! grep -q "mount was run" "$work/other.out" || fail "a bookworm chroot asked for as trixie was mounted"
    ! failed || cat "$work/other.out"
}
same_release() {
    in_chroot same trixie || return 1
    grep -q "^mount was run: " "$work/same.out" && ! grep -q "the chroot is" "$work/same.out" || {
        cat "$work/same.out"
        fail "a trixie chroot asked for as trixie did not go on to be mounted"
    }
}
if [ "$(id -u)" -eq 0 ]; then
    test_case "a chroot of another release than the one asked for is refused before it is mounted" other_release
    test_case "a chroot of the release asked for goes on to be mounted" same_release
else
    skip_later "the chroot's release is checked as root only, as scripts/test-in-chroot runs"
fi

# A step of CI that fails stops it there: the tee that keeps the test
# command's log, a stand-in that copies all of it and then fails, as on a
# full disk, while the test command, a stand-in too, passes. Nothing after
# that step may run.
failing_step() {
    make_fixture "$work/step" "debug=pass" &&
        printf '#!/bin/sh\necho "== summary =="\necho "debug: passed"\n' >"$work/step/scripts/test-all" &&
        mkdir "$work/step-bin" &&
        printf '#!/bin/sh\n"%s" "$@"\necho "tee: write error: No space left on device" >&2\nexit 1\n' \
            "$(command -v tee)" >"$work/step-bin/tee" &&
        chmod +x "$work/step/scripts/test-all" "$work/step-bin/tee" || return 1
    code=0
    env PATH="$work/step-bin:$work/bin:$PATH" "$work/step/.ci/run" --skip-chroot >"$work/step.out" 2>&1 </dev/null ||
        code=$?
    [ "$code" -ne 0 ] || fail "failing step: CI ended with exit status 0"
    grep -qxF "tee: write error: No space left on device" "$work/step.out" || fail "failing step: the tee did not fail"
    ! grep -q "^== this machine: [0-9]* s ==$" "$work/step.out" || fail "failing step: CI went on past it"
    ! failed || cat "$work/step.out"
}
test_case "a step of CI that fails stops it" failing_step

# planted NAME FILE SED_SCRIPT MESSAGE...: a failing project with the fault
# SED_SCRIPT planted in its copy of FILE; CI must fail, print each MESSAGE
# (a whole line), and end with "CI: FAILED".
planted() {
    name=$1
    file=$2
    script=$3
    shift 3
    make_fixture "$work/$name" "debug=pass;fail;library" asan=pass tsan=pass release-dev=pass
    cp "$work/$name/$file" "$work/$name.original"
    sed -i "$script" "$work/$name/$file"
    ! cmp -s "$work/$name/$file" "$work/$name.original" || fail "$name: the fault was not planted in $file"
    run_ci "$name"
    [ "$code" -ne 0 ] || fail "$name: CI passed a failing run"
    [ "$(tail -n 1 "$work/$name.out")" = "CI: FAILED" ] || fail "$name: the last line is not \"CI: FAILED\""
    for message; do
        grep -qxF -- "$message" "$work/$name.out" || fail "$name: CI did not say: $message"
    done
    ! failed || cat "$work/$name.out"
}

lib=tests/support/test-lib.sh
test_case "no fault: both signals fail" planted none "$lib" '$a\# nothing changed' \
    "$exit_message" "$verdict_message"
test_case "finish exits 0 on a failure: the verdict lines fail" planted finish-0 "$lib" \
    's/\[ \$status -eq 0 \] || exit 1/[ $status -eq 0 ] || exit 0/' "$verdict_message"
test_case "finish reports a skip before a failure: the library's test fails" planted finish-skip "$lib" \
    '/^finish() {/,/^}/{/status -eq 0/d;s/^    exit 0$/    [ $status -eq 0 ] || exit 1\n    exit 0/}' \
    "$exit_message" "$verdict_message"
test_case "skip exits 0: the library's test fails" planted skip-0 "$lib" '/^skip() {/,/^}/s/exit 77/exit 0/' \
    "$exit_message" "$verdict_message"
test_case "run_check ignores its command's status: the library's test fails" planted run-check "$lib" \
    's/|| run_check_status=\$?/|| true/' "$exit_message" "$verdict_message"
test_case "the library's exit trap always ends 0: the verdict lines fail" planted trap-0 "$lib" \
    's/exit 1; }'"'"' EXIT$/exit 1; }; exit 0'"'"' EXIT/' "$verdict_message"
test_case "the test command takes its status from tee: CTest's result line fails it" planted tee scripts/test-all \
    's/{ "\$@" \&\& echo 0 >"\$work\/status" || echo 1 >"\$work\/status"; } 2>\&1 | tee "\$work\/log"/"$@" 2>\&1 | tee "$work\/log" \&\& echo 0 >"$work\/status" || echo 1 >"$work\/status"/' \
    "$exit_message" "$verdict_message"
test_case "the test command's FAILED branch does not mark the run: the verdict lines fail" planted no-mark \
    scripts/test-all '/fail "\$name: FAILED"/d' "$verdict_message"
test_case "the test command exits 0 before its summary: CI fails on the missing verdict lines" planted no-summary \
    scripts/test-all '2i exit 0' "CI: this machine: the test command printed no verdict lines"
finish
