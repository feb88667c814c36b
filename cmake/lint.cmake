# Lint as tests: formatting, clang-tidy and cppcheck over the project's own
# sources. Switched on in one configuration, since the result does not depend
# on the build flags.
include_guard(GLOBAL)
option(ENABLE_LINT "Register the lint checks as tests" OFF)

if(ENABLE_LINT)
    find_developer_program(CLANG_FORMAT clang-format)
    find_developer_program(CLANG_TIDY clang-tidy)
    find_developer_program(CPPCHECK cppcheck)

    file(GLOB_RECURSE lint_sources CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/mutex_sum/*.cpp" "${PROJECT_SOURCE_DIR}/mutex_sum/*.h"
         "${PROJECT_SOURCE_DIR}/school_records/*.cpp" "${PROJECT_SOURCE_DIR}/school_records/*.h"
         "${PROJECT_SOURCE_DIR}/tests/*.cpp" "${PROJECT_SOURCE_DIR}/tests/*.h"
         "${PROJECT_SOURCE_DIR}/bench/*.cpp" "${PROJECT_SOURCE_DIR}/bench/*.h"
         "${PROJECT_SOURCE_DIR}/tools/*.cpp" "${PROJECT_SOURCE_DIR}/tools/*.h")

    # The clang-tidy checks are named one by one in .clang-tidy; a supported
    # release of clang-tidy must run exactly those.
    add_test(NAME lint_tidy_checks COMMAND "${PROJECT_SOURCE_DIR}/tests/lint/check_tidy_checks.sh" "${CLANG_TIDY}"
                                           "${PROJECT_SOURCE_DIR}/.clang-tidy")
    # Skipped (77) under a release the project does not yet support that
    # lacks some of the checks, which it names.
    set_tests_properties(lint_tidy_checks PROPERTIES SKIP_RETURN_CODE 77)

    add_test(NAME lint_format COMMAND "${PROJECT_SOURCE_DIR}/tests/lint/check_format.sh" "${CLANG_FORMAT}" ${lint_sources})

    # Headers are checked where they are included, with the types in use.
    set(cpp_sources ${lint_sources})
    list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")

    # Left to cppcheck: the GoogleTest and Google Benchmark programs
    # (*_test.cpp, *_bench.cpp), since clang-tidy's analysis of the frameworks'
    # macros costs minutes per file and finds nothing in our code, and the fuzz
    # target (*_fuzzer.cpp), which only the asan tree compiles, so this tree's
    # compile database has no command for it. Everything else is checked; the
    # helper that includes gtest.h (tests/support/process.cpp) is the slowest,
    # at about 15 seconds.
    set(tidy_sources ${cpp_sources})
    list(FILTER tidy_sources EXCLUDE REGEX "_(test|bench|fuzzer)\\.cpp$")
    foreach(source ${tidy_sources})
        file(RELATIVE_PATH name "${PROJECT_SOURCE_DIR}" "${source}")
        string(MAKE_C_IDENTIFIER "${name}" name)
        # The compile database may come from GCC, whose warning flags clang
        # does not all know. clang-tidy checks a file once for each of its
        # entries, and one benchmark build of mutex_sum is -march=native:
        # the lint must not rest on the CPU it runs on (clang 19 rejects the
        # feature set it detects on some virtual CPUs), so every entry is
        # checked for the baseline x86-64 that the programs are built for.
        add_test(NAME lint_tidy_${name} COMMAND "${CLANG_TIDY}" -p "${PROJECT_BINARY_DIR}" --quiet
                                               --extra-arg=-Wno-unknown-warning-option --extra-arg=-march=x86-64 "${source}")
    endforeach()

    # From cppcheck 2.11 on, a file with many branches is analysed only in
    # part unless asked otherwise, and the run ends on a note that says so;
    # the whole analysis is what 2.10 does, and is asked for where it exists.
    execute_process(COMMAND "${CPPCHECK}" --check-level=exhaustive --version RESULT_VARIABLE no_check_level
                    OUTPUT_QUIET ERROR_QUIET)
    set(cppcheck_level "")
    if(no_check_level EQUAL 0)
        set(cppcheck_level --check-level=exhaustive)
    endif()

    add_test(
        NAME lint_cppcheck
        COMMAND
            "${CPPCHECK}" ${cppcheck_level} --error-exitcode=1 --quiet --std=c++20 --language=c++ --library=googletest
            --enable=warning,style,performance,portability --inline-suppr --suppress=missingIncludeSystem
            # Loops over plain arrays read better here than algorithms, and
            # members used through GoogleTest's parameters look unused.
            --suppress=useStlAlgorithm "--suppress=unusedStructMember:${PROJECT_SOURCE_DIR}/tests/*"
            "-I${PROJECT_SOURCE_DIR}/school_records" "-I${PROJECT_SOURCE_DIR}/tests/support"
            "-I${PROJECT_BINARY_DIR}/tests/support"
            "-I${PROJECT_SOURCE_DIR}/tests/school_records" ${cpp_sources})
endif()
