# `cpack -G DEB` from a release build makes a Debian package of the install.
set(CPACK_PACKAGE_NAME "${package_name}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "mutex_sum and school_records developers")
set(CPACK_PACKAGE_CONTACT "Maintainers <maintainers@users.noreply.c-seed-4a0d39a9.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lock-per-addition summation and a small school record model")
set(CPACK_PACKAGE_DESCRIPTION
    "mutex_sum adds 0 to 999999 on four POSIX threads, taking one mutex for every\naddition, and prints the total. school_records builds a teacher, a student and\na class from fixed values and prints a one-line class summary.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# mutex_sum needs the C library's thread functions at GLIBC_2.34;
# school_records is static and needs nothing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Read by the staging script, which CPack runs on its copy of the install.
set(CPACK_DEBIAN_STAGING_SOURCE "${PROJECT_SOURCE_DIR}/packaging")
set(CPACK_DEBIAN_STAGING_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package_name}")
set(CPACK_DEBIAN_STAGING_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian_staging.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/deb_member_modes.cmake")
include(CPack)
