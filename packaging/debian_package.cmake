# CPack post-build script for the Debian package. CPack's .deb has two faults
# it cannot be told to avoid: its ar members take their modes from the
# builder's umask, and its Installed-Size sums the sizes of folders too,
# which depend on the file system (4096 bytes on ext4, a few dozen on tmpfs).
# So the package is made again from CPack's staging folder, which holds the
# data tree and CPack's control files, by dpkg-deb, which writes every member
# 0644 and owned by root, sorts the entries, and stamps its members with
# SOURCE_DATE_EPOCH, as every entry is stamped here; Installed-Size is computed as dpkg-gencontrol computes
# it: each regular file rounded up to whole KiB, 1 KiB for each other entry.
set(staged "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT EXISTS "${staged}/control" OR NOT IS_DIRECTORY "${staged}/usr")
    message(FATAL_ERROR "debian_package.cmake is run by CPack (cpack -G DEB), not on its own")
endif()

set(kib 0)
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${staged}" "${staged}/usr/*")
foreach(entry usr ${entries})
    if(IS_DIRECTORY "${staged}/${entry}")
        math(EXPR kib "${kib} + 1")
    else()
        file(SIZE "${staged}/${entry}" bytes)
        math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
endforeach()

set(root "${CPACK_TOPLEVEL_DIRECTORY}/dpkg-deb-root")
file(REMOVE_RECURSE "${root}")
file(MAKE_DIRECTORY "${root}/DEBIAN")
file(READ "${staged}/control" control)
string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
file(WRITE "${root}/DEBIAN/control" "${control}")
file(COPY_FILE "${staged}/md5sums" "${root}/DEBIAN/md5sums")
file(CHMOD "${root}" "${root}/DEBIAN" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                        WORLD_EXECUTE)
file(CHMOD "${root}/DEBIAN/control" "${root}/DEBIAN/md5sums" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(RENAME "${staged}/usr" "${root}/usr")
# dpkg-deb only lowers a later time to SOURCE_DATE_EPOCH; an earlier one, as
# a work tree's files may have, would stay.
execute_process(COMMAND find "${root}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} + COMMAND_ERROR_IS_FATAL ANY)

foreach(deb ${CPACK_PACKAGE_FILES})
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build "${root}" "${deb}" OUTPUT_QUIET
                                                                                               COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(RENAME "${root}/usr" "${staged}/usr")
