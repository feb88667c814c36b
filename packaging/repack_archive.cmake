# CPack post-build script for the archive generators (TGZ, TXZ, and the
# source package): CPack's archives take their modes from the builder's
# umask, their owners from the builder and their member order from the
# file system's directory listing, and CPack cannot be told otherwise. Each
# archive is made again here from CPack's own staging folder with GNU tar:
# members sorted by name, owner and group 0, folders and executables 0755 and
# every other file 0644, every time stamp SOURCE_DATE_EPOCH (which
# cpack_generator.cmake has set), compressed without a name or a time.
get_filename_component(parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
foreach(archive ${CPACK_PACKAGE_FILES})
    if(archive MATCHES "\\.tar\\.gz$")
        set(compress gzip -9n)
    elseif(archive MATCHES "\\.tar\\.xz$")
        # One thread: xz lays out a multi-threaded stream by the thread count.
        set(compress xz -6 -T1)
    else()
        message(FATAL_ERROR "repack_archive.cmake: no rule for ${archive}")
    endif()
    execute_process(
        COMMAND tar -C "${parent}" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
                "--mtime=@$ENV{SOURCE_DATE_EPOCH}" --mode=u=rwX,go=rX -cf - "${top}"
        COMMAND ${compress}
        OUTPUT_FILE "${archive}.part" COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME "${archive}.part" "${archive}")
endforeach()
