# What `cmake --install` puts in place: the two programs (installed by their
# own folders), their manual pages, the README and the licence. Debian's own
# files are added by the packaging step alone.
include(GNUInstallDirs)

share(package_name "mutex-sum-school-records")
share(doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package_name}")

# The manual pages carry the project's version.
foreach(page mutex_sum school_records)
    configure_file("man/${page}.1.in" "${PROJECT_BINARY_DIR}/man/${page}.1" @ONLY)
    install(FILES "${PROJECT_BINARY_DIR}/man/${page}.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
install(FILES README.md LICENSE DESTINATION "${doc_dir}")

# Uninstall: `cmake --build <build tree> --target uninstall` removes what the
# last `cmake --install` from this build tree installed, and only that.
# CMake's own install_manifest.txt is no record to remove by: it leaves out
# DESTDIR, so after a staged install it names the live system's files. This
# rule, the last of the install, keeps the paths as they were written,
# DESTDIR included; CPack's own staging installs are not recorded.
set(install_record "${PROJECT_BINARY_DIR}/installed_files.txt")
install(CODE "set(install_record [[${install_record}]])")
install(
    CODE [[
    if(NOT "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
        list(TRANSFORM CMAKE_INSTALL_MANIFEST_FILES PREPEND "$ENV{DESTDIR}")
        list(JOIN CMAKE_INSTALL_MANIFEST_FILES "\n" installed)
        file(WRITE "${install_record}" "${installed}\n")
    endif()
]])
add_custom_target(
    uninstall
    COMMAND "${CMAKE_COMMAND}" "-DRECORD=${install_record}" "-DOWN_FOLDER=${package_name}" -P
            "${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake"
    VERBATIM)
