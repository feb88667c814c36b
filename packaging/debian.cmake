# The Debian package, included by packaging/package.cmake with `staging` its
# own fresh folder. The install is staged under /usr and turned into what
# Debian expects: the programs stripped as dh_strip strips them, the manual
# pages and the changelog gzipped without a name or a time, the copyright
# file in place of LICENSE (it states the licence), the lintian overrides,
# and every mode set here rather than taken from the umask. dpkg-deb then
# writes the package once: members 0644 and owned by root, entries sorted,
# stamped with SOURCE_DATE_EPOCH.
set(root "${staging}/root")
set(usr "${root}/usr")
stage_install("${root}" /usr)
set(doc "${usr}/${PACKAGE_DOC_DIR}")
set(packaging "${PACKAGE_SOURCE_DIR}/packaging")
set(built_using_file "${PACKAGE_BUILD_DIR}/${PACKAGE_BUILT_USING_NAME}")

# school_records carries a copy of the C library's static archive, so the
# package names the glibc it was linked with, and a glibc security update
# then calls for a rebuild. The link step recorded it (cmake/linking.cmake),
# so that a libc6-dev upgraded since cannot change it.
if(NOT EXISTS "${built_using_file}")
    message(FATAL_ERROR "${built_using_file} is missing: school_records was linked where dpkg-query "
                        "could not name the C library (not a Debian system?), so the package cannot say which "
                        "glibc it carries.")
endif()
file(STRINGS "${built_using_file}" built_using LIMIT_COUNT 1)
if(NOT built_using MATCHES "^glibc \\(= [^)]+\\)$")
    message(FATAL_ERROR "${built_using_file} does not name a glibc version: '${built_using}'")
endif()

file(GLOB programs "${usr}/bin/*")
foreach(program ${programs})
    execute_process(COMMAND "${PACKAGE_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                            COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(REMOVE "${doc}/LICENSE")
file(COPY "${packaging}/changelog" "${packaging}/copyright" DESTINATION "${doc}")
file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
file(COPY_FILE "${packaging}/lintian-overrides" "${usr}/share/lintian/overrides/${PACKAGE_NAME}")
file(GLOB pages "${usr}/share/man/man1/*.1")
foreach(file ${pages} "${doc}/changelog")
    execute_process(COMMAND gzip -9nf "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Modes, and Installed-Size as dpkg-gencontrol computes it: each regular
# file rounded up to whole KiB, 1 KiB for each other entry, the top folder
# (the 1 to start from) and usr included. The md5sums list every file, by
# path.
set(kib 1)
set(md5sums "")
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
list(SORT entries)
file(CHMOD "${root}" "${usr}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                            WORLD_EXECUTE)
foreach(entry ${entries})
    # The install makes no links; file(CHMOD) would follow one.
    if(IS_SYMLINK "${root}/${entry}")
        message(FATAL_ERROR "${root}/${entry} is a symbolic link, which the install does not make")
    endif()
    if(IS_DIRECTORY "${root}/${entry}" OR entry MATCHES "^usr/bin/[^/]+$")
        file(CHMOD "${root}/${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                  WORLD_READ WORLD_EXECUTE)
    else()
        file(CHMOD "${root}/${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
    if(IS_DIRECTORY "${root}/${entry}")
        math(EXPR kib "${kib} + 1")
    else()
        file(SIZE "${root}/${entry}" bytes)
        math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
        file(MD5 "${root}/${entry}" md5)
        string(APPEND md5sums "${md5}  ${entry}\n")
    endif()
endforeach()

set(package_name "${PACKAGE_NAME}")
set(package_version "${PACKAGE_VERSION}")
set(installed_size "${kib}")
file(READ "${packaging}/control.in" control)
string(CONFIGURE "${control}" control @ONLY)
file(MAKE_DIRECTORY "${root}/DEBIAN")
file(WRITE "${root}/DEBIAN/control" "${control}")
file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")
file(CHMOD "${root}/DEBIAN" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                        WORLD_EXECUTE)
file(CHMOD "${root}/DEBIAN/control" "${root}/DEBIAN/md5sums" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# dpkg-deb only lowers a later time to SOURCE_DATE_EPOCH; an earlier one, as
# a work tree's files may have, would stay.
execute_process(COMMAND find "${root}" -exec touch -h -d "@${epoch}" {} + COMMAND_ERROR_IS_FATAL ANY)

set(deb "${staging}/${PACKAGE_NAME}_${PACKAGE_VERSION}_amd64.deb")
execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build "${root}" "${deb}" OUTPUT_QUIET
                                                                                           COMMAND_ERROR_IS_FATAL ANY)
publish("${deb}")
