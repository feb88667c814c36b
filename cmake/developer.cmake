# Developer machinery: tests (with lint where asked for) and benchmarks.
include_guard(GLOBAL)
option(BUILD_BENCHMARKS "Build the benchmarks" OFF)

# Gives `target` the path of each program it runs, as <NAME>_PATH (for
# example MUTEX_SUM_PATH), and builds those programs first.
function(use_programs target)
    foreach(program ${ARGN})
        string(TOUPPER "${program}" name)
        target_compile_definitions(${target} PRIVATE "${name}_PATH=\"$<TARGET_FILE:${program}>\"")
        add_dependencies(${target} ${program})
    endforeach()
endfunction()

# A fresh developer machine lacks the test and lint packages, and one command
# installs them all: a missing tool stops the configure with that command.
function(stop_for_missing_tool what)
    message(FATAL_ERROR "${what} is missing. Install every developer package first with\n"
                        "  scripts/install-deps\n"
                        "run as root; as another user it names what is missing.")
endfunction()

# find_package for a developer package that must be there.
macro(find_developer_package name)
    find_package(${name} ${ARGN} QUIET)
    if(NOT ${name}_FOUND)
        stop_for_missing_tool("${name}")
    endif()
endmacro()

# find_program for a developer tool that must be there.
function(find_developer_program variable name)
    find_program(${variable} ${name})
    if(NOT ${variable})
        stop_for_missing_tool("${name}")
    endif()
endfunction()

enable_testing()
include(lint)
add_subdirectory(tests)
if(BUILD_BENCHMARKS)
    add_subdirectory(bench)
endif()
