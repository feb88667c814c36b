# `cmake --build --preset run` runs both programs from the build tree. The
# preset, the release workflow's build and so the README's, builds all as
# well as this target, which needs only the two programs: the install that
# follows needs the whole tree, the install record's program too. The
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
