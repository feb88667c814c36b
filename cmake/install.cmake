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
