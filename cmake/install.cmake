# What `cmake --install` puts in place, in this order: the two programs,
# their manual pages, the README and the licence, between the two rules that
# keep the record the uninstall target reads. Debian's own files are added by
# the packaging step alone.
include_guard(GLOBAL)
include(GNUInstallDirs)

# The Debian package's name, which also names the documentation folder, and
# where the README and the licence go below the prefix; packaging.cmake reads
# both.
set(package_name "mutex-sum-school-records")
set(doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package_name}")

# CMake's own install_manifest.txt is no record to remove by: it leaves out
# DESTDIR, so after a staged install it names the live system's files, and
# it splits a path at ';'. So the first rule notes that an install has begun
# and the last one records what it wrote (cmake/install_record.cmake). They
# find the record's place, in the build tree, from the install script's own
# folder, so that no path is written into CMake code where its brackets or
# quotes could end a string.
set(install_record_name "installed_files.txt")
install(CODE "set(install_record \"\${CMAKE_CURRENT_LIST_DIR}/${install_record_name}\")")
install(SCRIPT cmake/install_record.cmake)
install(CODE [[install_record_begin("${install_record}")]])

install(TARGETS mutex_sum school_records)
include(manual_pages)
foreach(page IN LISTS manual_pages)
    install(FILES "${manual_dir}/${page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endforeach()
install(FILES README.md LICENSE DESTINATION "${doc_dir}")

install(CODE [[install_record_end("${install_record}")]])

# `cmake --build <build tree> --target uninstall` removes what the last
# complete install from this build tree wrote, and only that.
add_custom_target(
    uninstall
    COMMAND "${CMAKE_COMMAND}" "-DRECORD=${PROJECT_BINARY_DIR}/${install_record_name}" "-DOWN_FOLDER=${package_name}"
            -P "${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake"
    VERBATIM)
