# CPack pre-build script: turns CPack's copy of the install into what Debian
# expects, and makes the package reproducible. The programs are stripped as
# Debian strips them, manual pages and the changelog are gzipped without a
# time stamp, the copyright file and lintian overrides are added, and every
# mode is set here. Everything it touches lies under CPack's staging folder,
# so it refuses to run anywhere else. CPACK_PROJECT_SOURCE_DIR is the
# project's source folder.
if(NOT CPACK_TEMPORARY_INSTALL_DIRECTORY OR NOT IS_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
   OR NOT CPACK_PROJECT_SOURCE_DIR)
    message(FATAL_ERROR "debian_staging.cmake is run by CPack (cpack -G DEB), not on its own")
endif()

set(packaging "${CPACK_PROJECT_SOURCE_DIR}/packaging")
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_DEBIAN_STAGING_DOC_DIR}")
if(NOT IS_DIRECTORY "${doc}")
    message(FATAL_ERROR "no staged install at ${root}")
endif()

# dh_strip's treatment of programs: no symbols, no compiler notes.
file(GLOB programs "${root}/bin/*")
foreach(program ${programs})
    execute_process(COMMAND "${CPACK_DEBIAN_STAGING_STRIP}" --remove-section=.comment --remove-section=.note
                            "${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The copyright file states the licence, so LICENSE itself is not shipped twice.
file(REMOVE "${doc}/LICENSE")
file(COPY "${packaging}/changelog" "${packaging}/copyright" DESTINATION "${doc}")
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${packaging}/lintian-overrides"
     "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")

file(GLOB pages "${root}/share/man/man1/*.1")
foreach(file ${pages} "${doc}/changelog")
    execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Modes are the package's own, not the builder's umask.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry ${entries})
    if(IS_DIRECTORY "${entry}" OR entry MATCHES "/bin/[^/]+$")
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                          WORLD_EXECUTE)
    else()
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
