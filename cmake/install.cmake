# What `cmake --install` puts in place: the two programs (installed by their
# own folders), their manual pages, and the documentation.
include(GNUInstallDirs)

set(package_name "mutex-sum-school-records")
set(doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package_name}")

# The manual pages carry the project's version.
foreach(page mutex_sum school_records)
    configure_file("man/${page}.1.in" "${PROJECT_BINARY_DIR}/man/${page}.1" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/man/${page}.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
install(FILES README.md DESTINATION "${doc_dir}")

# Debian wants a compressed changelog and a copyright file beside the docs.
find_program(GZIP gzip REQUIRED)
set(changelog_gz "${PROJECT_BINARY_DIR}/changelog.gz")
add_custom_command(
    OUTPUT "${changelog_gz}"
    COMMAND "${GZIP}" -9nc "${PROJECT_SOURCE_DIR}/packaging/changelog" > "${changelog_gz}"
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog"
    VERBATIM)
add_custom_target(changelog ALL DEPENDS "${changelog_gz}")
install(FILES packaging/copyright "${changelog_gz}" DESTINATION "${doc_dir}")
install(FILES packaging/lintian-overrides DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides"
        RENAME "${package_name}")
