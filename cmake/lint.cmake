# Lint as tests: formatting, clang-tidy and cppcheck over the project's own
# sources. Switched on in one configuration, since the result does not depend
# on the build flags.
option(ENABLE_LINT "Register the lint checks as tests" OFF)

if(ENABLE_LINT)
    find_program(CLANG_FORMAT clang-format REQUIRED)
    find_program(CLANG_TIDY clang-tidy REQUIRED)
    find_program(CPPCHECK cppcheck REQUIRED)

    file(GLOB_RECURSE lint_sources CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/mutex_sum/*.cpp" "${PROJECT_SOURCE_DIR}/mutex_sum/*.h"
         "${PROJECT_SOURCE_DIR}/school_records/*.cpp" "${PROJECT_SOURCE_DIR}/school_records/*.h"
         "${PROJECT_SOURCE_DIR}/tests/*.cpp" "${PROJECT_SOURCE_DIR}/tests/*.h"
         "${PROJECT_SOURCE_DIR}/bench/*.cpp" "${PROJECT_SOURCE_DIR}/bench/*.h")

    add_test(NAME lint_format COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${lint_sources})

    # The GoogleTest programs are left to cppcheck: clang-tidy's analysis of
    # the framework's macros costs minutes and finds nothing in our code.
    file(GLOB tidy_sources CONFIGURE_DEPENDS
         "${PROJECT_SOURCE_DIR}/mutex_sum/*.cpp" "${PROJECT_SOURCE_DIR}/school_records/*.cpp"
         "${PROJECT_SOURCE_DIR}/tests/support/*.cpp" "${PROJECT_SOURCE_DIR}/tests/mutex_sum/probe.cpp"
         "${PROJECT_SOURCE_DIR}/tests/school_records/alloc_fault.cpp"
         "${PROJECT_SOURCE_DIR}/tests/school_records/oom_hook.cpp")
    foreach(source ${tidy_sources})
        file(RELATIVE_PATH name "${PROJECT_SOURCE_DIR}" "${source}")
        string(MAKE_C_IDENTIFIER "${name}" name)
        # The compile database may come from GCC, whose warning flags clang
        # does not all know.
        add_test(NAME lint_tidy_${name} COMMAND "${CLANG_TIDY}" -p "${PROJECT_BINARY_DIR}" --quiet
                                               --extra-arg=-Wno-unknown-warning-option "${source}")
    endforeach()

    # Headers are checked where they are included, with the types in use.
    set(cppcheck_sources ${lint_sources})
    list(FILTER cppcheck_sources INCLUDE REGEX "\\.cpp$")
    add_test(
        NAME lint_cppcheck
        COMMAND
            "${CPPCHECK}" --error-exitcode=1 --quiet --std=c++20 --language=c++ --library=googletest
            --enable=warning,style,performance,portability --inline-suppr --suppress=missingIncludeSystem
            # Loops over plain arrays read better here than algorithms, and
            # members used through GoogleTest's parameters look unused.
            --suppress=useStlAlgorithm "--suppress=unusedStructMember:${PROJECT_SOURCE_DIR}/tests/*"
            "-I${PROJECT_SOURCE_DIR}/school_records" "-I${PROJECT_SOURCE_DIR}/tests/support"
            "-I${PROJECT_SOURCE_DIR}/tests/school_records" ${cppcheck_sources})
endif()
