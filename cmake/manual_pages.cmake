# The manual pages, filled in at configure time into <build tree>/man/ with
# the project's version and the day of the changelog's latest entry, the
# release they describe. Never the clock or SOURCE_DATE_EPOCH: the same
# sources give the same pages whenever and however they are built, from a
# clone or from the unpacked source package. Sets manual_pages, the names of
# the pages built into manual_dir, which install.cmake installs one by one:
# a list of whole paths would not come apart at its `;` where the build
# tree's path holds a bracket.
include_guard(GLOBAL)
include(changelog)

set(changelog_file "${PROJECT_SOURCE_DIR}/packaging/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog_file}")
changelog_day(MANUAL_DATE "${changelog_file}")
set(manual_dir "${PROJECT_BINARY_DIR}/man")
set(manual_pages mutex_sum.1 school_records.1)
foreach(page IN LISTS manual_pages)
    configure_file("man/${page}.in" "${manual_dir}/${page}" @ONLY)
endforeach()
