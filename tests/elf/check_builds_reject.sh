#!/bin/sh
# check_clang_build.sh and check_plain_build.sh on builds or checks that must
# make them fail: each row runs a copy of them, from the tree, beside
# stand-ins for the checks they call (check_elf.sh, check_debug_view.sh) or
# for the compiler or ninja, and asks for a failing status and the message
# that names what is wrong.
#   check_builds_reject.sh SOURCE_DIR RELEASE_BIN_DIR CLANG_CXX CLANG_C GDB GXX GCC
. "$(dirname "$0")/../support/test-lib.sh"
source_dir=$1
release_bin=$2
clang_cxx=$3
clang_c=$4
gdb=$5
gxx=$6
gcc=$7
here=$(dirname "$0")
expect_failure="$here/../support/expect_failure.sh"
ninja=$(command -v ninja) || skip "no ninja on PATH"

# checks NAME: a copy of the build checks in $work/NAME/elf, with the test
# library beside it as in the tree and the real checks they call, which a row
# then replaces.
checks() {
    mkdir -p "$work/$1/elf" "$work/$1/support" &&
        cp -- "$here/check_clang_build.sh" "$here/check_plain_build.sh" "$here/check_elf.sh" \
            "$here/check_compile_flags.sh" "$here/check_debug_view.sh" "$work/$1/elf/" &&
        cp -- "$here/../support/test-lib.sh" "$work/$1/support/"
}
# stand_in FILE MESSAGE STATUS: FILE prints MESSAGE on stderr, when there is
# one, and exits STATUS, whatever it is asked.
stand_in() {
    printf '#!/bin/sh\n[ -z "%s" ] || echo "%s" >&2\nexit %s\n' "$2" "$2" "$3" >"$1" && chmod +x "$1"
}
# rejects NAME MESSAGE COMMAND...: COMMAND fails, with a line matching MESSAGE.
rejects() {
    name=$1
    message=$2
    shift 2
    "$expect_failure" "$message" "$@" >"$work/$name.out" 2>&1 || {
        cat "$work/$name.out" >&2
        return 1
    }
}

not_clang() {
    checks not_clang &&
        rejects not_clang "^the build did not use Clang$" \
            "$work/not_clang/elf/check_clang_build.sh" "$source_dir" "$gxx" "$gcc" "$gdb"
}
straddling_passes() {
    checks straddling_passes &&
        stand_in "$work/straddling_passes/elf/check_elf.sh" "" 0 &&
        rejects straddling_passes "^the straddling fixture's loop lies in one line under Clang$" \
            "$work/straddling_passes/elf/check_clang_build.sh" "$source_dir" "$clang_cxx" "$clang_c" "$gdb"
}
straddling_other_refusal() {
    checks straddling_other_refusal &&
        stand_in "$work/straddling_other_refusal/elf/check_elf.sh" "no function calc" 1 &&
        rejects straddling_other_refusal "^the straddling fixture was refused for another reason$" \
            "$work/straddling_other_refusal/elf/check_clang_build.sh" "$source_dir" "$clang_cxx" "$clang_c" "$gdb"
}
debug_view_fails() {
    checks debug_view_fails &&
        stand_in "$work/debug_view_fails/elf/check_debug_view.sh" "ptype lock does not show pthread_mutex_t" 1 &&
        rejects debug_view_fails "check_debug_view.sh .*/debug/bin/mutex_sum failed with exit status 1$" \
            "$work/debug_view_fails/elf/check_clang_build.sh" "$source_dir" "$clang_cxx" "$clang_c" "$gdb"
}
# plain_without NAME FLAG MESSAGE: the plain build check, beside a ninja
# that builds as ninja does but shows every command without FLAG, fails
# with MESSAGE.
plain_without() {
    checks "$1" &&
        mkdir "$work/$1/bin" &&
        printf '#!/bin/sh\ncase " $* " in\n*" -t commands "*) "%s" "$@" | sed "s/ %s / /g" ;;\n*) exec "%s" "$@" ;;\nesac\n' \
            "$ninja" "$2" "$ninja" >"$work/$1/bin/ninja" &&
        chmod +x "$work/$1/bin/ninja" &&
        PATH="$work/$1/bin:$PATH" rejects "$1" "$3" "$work/$1/elf/check_plain_build.sh" "$source_dir" "$release_bin"
}
link_without_pie() {
    plain_without link_without_pie -pie "^mutex_sum is linked without -pie$"
}
compile_without_stack_clash() {
    plain_without compile_without_stack_clash -fstack-clash-protection \
        "main_slowest.cpp.o: compiled with no flag of its kind where the release has -fstack-clash-protection$"
}

test_case "a build that is not Clang's is refused" not_clang
test_case "a straddling fixture whose loop passes is refused" straddling_passes
test_case "a straddling fixture refused for another reason is refused" straddling_other_refusal
test_case "a Clang debug build that the debugger check refuses is refused" debug_view_fails
test_case "a plain build that links mutex_sum without -pie is refused" link_without_pie
test_case "a plain build that compiles without -fstack-clash-protection is refused" compile_without_stack_clash
finish
