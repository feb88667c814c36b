# Reads the latest entry of the Debian changelog, packaging/changelog, which
# is where a release is dated: the configure reads it for the manual pages,
# packaging/package.cmake (in script mode) for the time stamps of a copy of
# the sources that has no other. Plain CMake, so that both read it alike.
include_guard(GLOBAL)

# changelog_date(OUT CHANGELOG): the date of the latest entry as its
# signature line writes it, such as "Sun, 20 Dec 2026 00:00:00 +0000".
function(changelog_date out changelog)
    file(STRINGS "${changelog}" signature REGEX "^ -- " LIMIT_COUNT 1)
    if(NOT signature MATCHES "^ -- .*>  (.+)$")
        message(FATAL_ERROR "${changelog} has no signature line (\" -- NAME <EMAIL>  DATE\") to take a date from")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# changelog_day(OUT CHANGELOG): the day of that entry as YYYY-MM-DD, the day
# the entry itself names, read off the text rather than through any clock or
# time zone.
function(changelog_day out changelog)
    changelog_date(date "${changelog}")
    if(NOT date MATCHES "^[A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        message(FATAL_ERROR "${changelog}: the latest entry's date '${date}' is not in the form "
                            "\"Sun, 20 Dec 2026 00:00:00 +0000\"")
    endif()
    set(day "${CMAKE_MATCH_1}")
    set(year "${CMAKE_MATCH_3}")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months "${CMAKE_MATCH_2}" month)
    if(month EQUAL -1)
        message(FATAL_ERROR "${changelog}: the latest entry's date '${date}' names no month")
    endif()
    math(EXPR month "${month} + 1")
    math(EXPR day "${day}")
    foreach(part month day)
        if(${part} LESS 10)
            string(PREPEND ${part} 0)
        endif()
    endforeach()
    set(${out} "${year}-${month}-${day}" PARENT_SCOPE)
endfunction()
