# `cpack -G DEB` from a release build makes a Debian package of the install.
include_guard(GLOBAL)
include(install)
include(linking)

set(CPACK_PACKAGE_NAME "${package_name}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "mutex_sum and school_records developers")
set(CPACK_PACKAGE_CONTACT "Maintainers <maintainers@users.noreply.c-seed-4a0d39a9.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lock-per-addition summation and a small school record model")
set(CPACK_PACKAGE_DESCRIPTION
    "mutex_sum adds 0 to 999999 on four POSIX threads, taking one mutex for every\naddition, and prints the total. school_records builds a teacher, a student and\na class from fixed values and prints a one-line class summary.")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# mutex_sum needs the C library's thread functions at GLIBC_2.34;
# school_records is static and needs nothing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The time stamps of every package, and Debian's own files, modes and fields
# for the DEB generator alone, come from packaging/cpack_generator.cmake,
# which CPack includes once per generator.
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/packaging/cpack_generator.cmake")
# Read at package time by the scripts in packaging/.
set(CPACK_PROJECT_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_DEBIAN_STAGING_DOC_DIR "${doc_dir}")
set(CPACK_DEBIAN_STAGING_STRIP "${CMAKE_STRIP}")
set(CPACK_BUILT_USING_FILE "${built_using_file}")

# `cpack --config CPackSourceConfig.cmake` (the package_source target) packs
# what git tracks at the commit checked out (packaging/source_from_git.cmake).
# CPack first stages a copy of the source folder, which that step replaces;
# the version control data and the build trees are kept out of the copy.
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_PACKAGE_FILE_NAME "${package_name}-${PROJECT_VERSION}")
# The folders are matched as regular expressions, so their special
# characters are escaped first.
foreach(tree SOURCE BINARY)
    string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" ${tree}_pattern "${PROJECT_${tree}_DIR}")
endforeach()
set(CPACK_SOURCE_IGNORE_FILES "^${SOURCE_pattern}/\\.git/" "^${SOURCE_pattern}/build/" "^${BINARY_pattern}/")
# Written into CPack's configuration as they stand, so that the patterns need
# no second escaping.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
