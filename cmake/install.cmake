# What `cmake --install` puts in place: the two programs, their manual
# pages, the README and the licence, between the two rules that keep the
# record the uninstall target reads (cmake/install_record.cmake). Debian's
# own files are added by the packaging step alone.
include_guard(GLOBAL)
include(GNUInstallDirs)

# The Debian package's name, which also names the documentation folder, and
# where the README and the licence go below the prefix; packaging.cmake reads
# both.
set(package_name "mutex-sum-school-records")
set(doc_dir "${CMAKE_INSTALL_DATAROOTDIR}/doc/${package_name}")
# The folders the install makes, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
include(manual_pages)

# How long an install or uninstall waits for another from the same tree.
set(install_lock_seconds 30)
# The configure's own path, which the install record's program holds the
# tree to: a copied or moved build tree still installs the files named here.
file(WRITE "${PROJECT_BINARY_DIR}/build_tree.txt" "${PROJECT_BINARY_DIR}\n")

# The rules find the build tree from the install script's own folder, so
# that no path is written into CMake code where its brackets or quotes could
# end a string.
install(CODE "set(install_lock_seconds ${install_lock_seconds})")
install(SCRIPT cmake/install_record.cmake)
install(CODE [[install_record_begin("${CMAKE_CURRENT_LIST_DIR}")]])

# install_files(KIND FOLDER SOURCE...): installs each SOURCE (a file, or a
# target for TARGETS) into FOLDER, below the prefix unless absolute, and adds
# it to installed_files, the one list of what the install writes, one path a
# line, which the configure leaves in the build tree for the install record
# and the tests. Each SOURCE is read as its own argument: a list of them
# would not split where a path holds brackets.
set(installed_files "")
function(install_files kind folder)
    math(EXPR last "${ARGC} - 1")
    foreach(n RANGE 2 ${last})
        install(${kind} "${ARGV${n}}" DESTINATION "${folder}")
        get_filename_component(name "${ARGV${n}}" NAME)
        string(APPEND installed_files "${folder}/${name}\n")
    endforeach()
    set(installed_files "${installed_files}" PARENT_SCOPE)
endfunction()
install_files(TARGETS "${CMAKE_INSTALL_BINDIR}" mutex_sum school_records)
foreach(page IN LISTS manual_pages)
    install_files(FILES "${CMAKE_INSTALL_MANDIR}/man1" "${manual_dir}/${page}")
endforeach()
install_files(FILES "${doc_dir}" README.md LICENSE)
if(installed_files MATCHES ";")
    message(FATAL_ERROR "The install folders may not hold ';': ${installed_files}")
endif()
file(WRITE "${PROJECT_BINARY_DIR}/installed_files.txt" "${installed_files}")

install(CODE [[install_record_end("${CMAKE_CURRENT_LIST_DIR}")]])

# `cmake --build <build tree> --target uninstall` removes what the last
# complete install from this build tree wrote, and only that
# (tools/install_record/uninstall.h). It runs in the terminal, so that its
# messages come as it works and what it kept comes on stderr.
add_custom_target(
    uninstall
    COMMAND install_record uninstall "${PROJECT_BINARY_DIR}" "${package_name}" ${install_lock_seconds}
    USES_TERMINAL VERBATIM)
