# Developer machinery: tests (with lint where asked for) and benchmarks.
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

enable_testing()
include(lint)
add_subdirectory(tests)
if(BUILD_BENCHMARKS)
    add_subdirectory(bench)
endif()
