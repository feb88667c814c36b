# `cmake --build --preset run` runs both programs from the build tree. The
# summary of school_records ends without a newline, so one is added after it.
include_guard(GLOBAL)
add_custom_target(
    run
    COMMAND mutex_sum
    COMMAND school_records
    COMMAND "${CMAKE_COMMAND}" -E echo ""
    DEPENDS mutex_sum school_records
    USES_TERMINAL
    VERBATIM)
