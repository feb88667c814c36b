#!/bin/sh
# A warning stops a developer build and only warns in a user's: a tiny
# project whose one source warns is built with cmake/warnings.cmake and
# WARNINGS_AS_ERRORS as this tree has it, which the developer presets set
# ON, and must fail with the warning made an error; with the switch off it
# must build and print the warning. The project is written here, not kept
# among the sources, which the lint would hold to having no warning.
#   check_warnings_stop.sh SOURCE_DIR CXX WARNINGS_AS_ERRORS
. "$(dirname "$0")/../support/test-lib.sh"
source_dir=$1
cxx=$2
tree_switch=$3
[ "$tree_switch" = ON ] || fail "this developer tree has WARNINGS_AS_ERRORS=$tree_switch, not ON"

fixture="$work/fixture"
mkdir "$fixture"
cat >"$fixture/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.25)
project(warning_fixture CXX)
include(warnings)
add_executable(warns warns.cpp)
target_link_libraries(warns PRIVATE project_warnings)
END
# An inner variable that shadows an outer one: -Wshadow, which GCC and Clang
# both give, warns.
cat >"$fixture/warns.cpp" <<'END'
int main(int argc, char **)
{
    int total = argc;
    {
        int total = 2;
        argc += total;
    }
    return argc + total;
}
END

# build NAME SWITCH: configures and builds the fixture in $work/NAME with
# WARNINGS_AS_ERRORS=SWITCH, its output in $work/NAME.log and its status,
# the build's, in $code; a configure that fails is a failure of the test.
build() {
    cmake -S "$fixture" -B "$work/$1" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_MODULE_PATH="$source_dir/cmake" \
        -DWARNINGS_AS_ERRORS="$2" >"$work/$1.log" 2>&1 || {
        cat "$work/$1.log" >&2
        fail "$1: the configure failed"
        return 1
    }
    code=0
    cmake --build "$work/$1" >>"$work/$1.log" 2>&1 || code=$?
}
# shadow_warning PATTERN LOG: LOG has the fixture's warning, its option
# given as PATTERN (an extended regular expression), as GCC and Clang each
# name it.
shadow_warning() {
    grep -Eq "warns\.cpp:[0-9]+:[0-9]+: $1" "$2"
}

# judge NAME PROBLEMS: fails, showing NAME's output, where PROBLEMS is not empty.
judge() {
    [ -z "$2" ] || {
        cat "$work/$1.log" >&2
        fail "$1: $2"
    }
}
switch_on() {
    build on "$tree_switch" || return 1
    problems=""
    [ "$code" -ne 0 ] || problems="with WARNINGS_AS_ERRORS=$tree_switch the fixture built; "
    shadow_warning 'error: .*\[-Werror(=|,-W)shadow\]' "$work/on.log" || problems="${problems}no -Wshadow error"
    judge on "$problems"
}
switch_off() {
    build off OFF || return 1
    problems=""
    [ "$code" -eq 0 ] || problems="with WARNINGS_AS_ERRORS=OFF the build failed with exit status $code; "
    shadow_warning 'warning: .*\[-Wshadow\]' "$work/off.log" || problems="${problems}no -Wshadow warning"
    judge off "$problems"
}
test_case "with this tree's switch a warning stops the build" switch_on
test_case "with the switch off the build warns and goes on" switch_off
finish
