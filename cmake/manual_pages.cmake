# The manual pages, filled in at configure time into <build tree>/man/ with
# the project's version and the day of the changelog's latest entry, the
# release they describe. Never the clock or SOURCE_DATE_EPOCH: the same
# sources give the same pages whenever and however they are built, from a
# clone or from the unpacked source package. Sets manual_pages, the built
# pages, which install.cmake installs.
include_guard(GLOBAL)
include(changelog)

set(changelog_file "${PROJECT_SOURCE_DIR}/packaging/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog_file}")
changelog_day(MANUAL_DATE "${changelog_file}")
set(manual_pages "")
foreach(page mutex_sum school_records)
    configure_file("man/${page}.1.in" "${PROJECT_BINARY_DIR}/man/${page}.1" @ONLY)
    list(APPEND manual_pages "${PROJECT_BINARY_DIR}/man/${page}.1")
endforeach()
