# The Debian package, included by packaging/make_package.cmake with
# `staging` its own fresh folder. The install is staged under /usr and
# turned into what Debian expects: the programs stripped as dh_strip strips them, the manual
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

# What the staged install holds, read from the build tree's list of it
# (cmake/install.cmake), never found by a pattern over the staging folder,
# whose path may hold any of a pattern's characters; each entry a path below
# the package's root.
refuse_links("${root}" "The install")
file(STRINGS "${PACKAGE_BUILD_DIR}/installed_files.txt" installed)
set(files "")
foreach(file IN LISTS installed)
    if(IS_ABSOLUTE "${file}")
        string(REGEX REPLACE "^/+" "" file "${file}")
    else()
        set(file "usr/${file}")
    endif()
    if(file MATCHES "^usr/bin/[^/]+$")
        execute_process(COMMAND "${PACKAGE_STRIP}" --remove-section=.comment --remove-section=.note "${root}/${file}"
                                COMMAND_ERROR_IS_FATAL ANY)
    elseif(file MATCHES "^usr/share/man/man1/[^/]+\\.1$")
        execute_process(COMMAND gzip -9nf "${root}/${file}" COMMAND_ERROR_IS_FATAL ANY)
        string(APPEND file ".gz")
    elseif(file STREQUAL "usr/${PACKAGE_DOC_DIR}/LICENSE")
        file(REMOVE "${root}/${file}")
        continue()
    endif()
    list(APPEND files "${file}")
endforeach()
file(COPY "${packaging}/changelog" "${packaging}/copyright" DESTINATION "${doc}")
execute_process(COMMAND gzip -9nf "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
file(COPY_FILE "${packaging}/lintian-overrides" "${usr}/share/lintian/overrides/${PACKAGE_NAME}")
list(APPEND files "usr/${PACKAGE_DOC_DIR}/changelog.gz" "usr/${PACKAGE_DOC_DIR}/copyright"
     "usr/share/lintian/overrides/${PACKAGE_NAME}")

# The folders on the way to each file, and then the tree must hold exactly
# those entries: anything else would go into the package unlisted.
set(folders "")
foreach(file IN LISTS files)
    get_filename_component(folder "${file}" DIRECTORY)
    while(NOT folder STREQUAL "")
        list(APPEND folders "${folder}")
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
set(entries ${files} ${folders})
list(SORT entries)
string(REPLACE ";" "\n" expected "${entries}")
execute_process(COMMAND find "${root}" -mindepth 1 -printf "%P\\n" COMMAND env LC_ALL=C sort OUTPUT_VARIABLE staged
                                                                                            COMMAND_ERROR_IS_FATAL ANY)
if(NOT staged STREQUAL "${expected}\n")
    message(FATAL_ERROR "The staged package holds other entries than the install's list and Debian's own files:\n"
                        "${staged}\nexpected:\n${expected}")
endif()

# Modes, and Installed-Size as dpkg-gencontrol computes it: each regular
# file rounded up to whole KiB, 1 KiB for each other entry, the top folder
# (the 1 to start from) and usr included. The md5sums list every file, by
# path.
set(kib 1)
set(md5sums "")
set(rwxr_xr_x OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${root}" PERMISSIONS ${rwxr_xr_x})
foreach(entry IN LISTS entries)
    if(entry IN_LIST folders)
        file(CHMOD "${root}/${entry}" PERMISSIONS ${rwxr_xr_x})
        math(EXPR kib "${kib} + 1")
    else()
        if(entry MATCHES "^usr/bin/[^/]+$")
            file(CHMOD "${root}/${entry}" PERMISSIONS ${rwxr_xr_x})
        else()
            file(CHMOD "${root}/${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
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
file(CHMOD "${root}/DEBIAN" PERMISSIONS ${rwxr_xr_x})
file(CHMOD "${root}/DEBIAN/control" "${root}/DEBIAN/md5sums" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# dpkg-deb only lowers a later time to SOURCE_DATE_EPOCH; an earlier one, as
# a work tree's files may have, would stay. A file system that cannot hold
# the time (ext4 ends in 2446, one with 128-byte inodes in 2038) keeps
# another one, which would then stay as well.
execute_process(COMMAND find "${root}" -exec touch -h -d "@${epoch}" {} + COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND stat -c %Y "${root}" OUTPUT_VARIABLE stamped OUTPUT_STRIP_TRAILING_WHITESPACE
                                                              COMMAND_ERROR_IS_FATAL ANY)
if(NOT stamped STREQUAL epoch)
    message(FATAL_ERROR "The file system of ${PACKAGE_BUILD_DIR} cannot stamp a file with SOURCE_DATE_EPOCH "
                        "${epoch} (it holds ${stamped}), so the package's entries would not carry it.")
endif()

execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build "${root}" "${staging}/${package}" OUTPUT_QUIET
                                                                                                   COMMAND_ERROR_IS_FATAL ANY)
