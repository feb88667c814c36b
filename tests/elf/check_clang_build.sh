#!/bin/sh
# Builds mutex_sum with Clang, the plain way, and checks the placement that
# the source makes by construction rather than by one compiler's habits:
# `lock` and `ans` in one 64-byte line. The programs as shipped are GCC's;
# this shows that their layout does not rest on GCC. A Clang debug build of
# mutex_sum then shows `ans` and `lock` to gdb with their types, as GCC's
# does.
#   check_clang_build.sh SOURCE_DIR CLANG_CXX CLANG_C GDB
. "$(dirname "$0")/../support/test-lib.sh"
source_dir=$1
check="$(dirname "$0")/check_elf.sh"

CXX=$2 CC=$3 cmake -S "$source_dir" -B "$work/build" -G Ninja >"$work/log" 2>&1 &&
    cmake --build "$work/build" --target mutex_sum >>"$work/log" 2>&1 || {
    cat "$work/log" >&2
    exit 1
}
grep -q '^CMAKE_CXX_COMPILER:.*clang' "$work/build/CMakeCache.txt" || {
    fail "the build did not use Clang"
    finish
}
run_check "$check" lock-line "$work/build/bin/mutex_sum"
CXX=$2 CC=$3 cmake -S "$source_dir" -B "$work/debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug >"$work/log" 2>&1 &&
    cmake --build "$work/debug" --target mutex_sum >>"$work/log" 2>&1 || {
    cat "$work/log" >&2
    exit 1
}
run_check "$(dirname "$0")/check_debug_view.sh" "$4" "$work/debug/bin/mutex_sum"
finish
