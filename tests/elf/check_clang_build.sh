#!/bin/sh
# Builds mutex_sum and its straddling fixture with Clang, the plain way but
# with the tests' targets, and checks the placements that the source makes by
# construction rather than by one compiler's habits: `lock` and `ans` in one
# 64-byte line, the worker's loop in one line, and the fixture's loop across
# two. The programs as shipped are GCC's; this shows that their layout does
# not rest on GCC. A Clang debug build of mutex_sum then shows `ans` and
# `lock` to gdb with their types, as GCC's does.
# Each CMAKE_ARG goes to both configures (a negative test forces the
# straddling loop on mutex_sum itself with one).
#   check_clang_build.sh SOURCE_DIR CLANG_CXX CLANG_C GDB [CMAKE_ARG...]
. "$(dirname "$0")/../support/test-lib.sh"
source_dir=$1
clang_cxx=$2
clang_c=$3
gdb=$4
shift 4
check="$(dirname "$0")/check_elf.sh"

configure_and_build "$source_dir" "$work/build" "-DCMAKE_CXX_COMPILER=$clang_cxx" "-DCMAKE_C_COMPILER=$clang_c" \
    -DDEVELOPER_MODE=ON "$@" -- --target mutex_sum mutex_sum_straddling || finish
grep -q '^CMAKE_CXX_COMPILER:.*clang' "$work/build/CMakeCache.txt" || {
    fail "the build did not use Clang"
    finish
}
run_check "$check" lock-line "$work/build/bin/mutex_sum"
run_check "$check" loop-line "$work/build/bin/mutex_sum"
if "$check" loop-line "$work/build/tests/elf/mutex_sum_straddling" 2>"$work/straddling"; then
    fail "the straddling fixture's loop lies in one line under Clang"
elif ! grep -q 'straddles a 64-byte line' "$work/straddling"; then
    cat "$work/straddling" >&2
    fail "the straddling fixture was refused for another reason"
fi
configure_and_build "$source_dir" "$work/debug" "-DCMAKE_CXX_COMPILER=$clang_cxx" "-DCMAKE_C_COMPILER=$clang_c" \
    -DCMAKE_BUILD_TYPE=Debug "$@" -- --target mutex_sum || finish
run_check "$(dirname "$0")/check_debug_view.sh" "$gdb" "$work/debug/bin/mutex_sum"
finish
