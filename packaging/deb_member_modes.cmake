# CPack post-build script: CPack gives the three members of a .deb (an ar
# archive) the modes that its scratch files got from the builder's umask.
# dpkg-deb writes them as 0644, and so does this, so that the package's bytes
# do not depend on the umask. Each ar member header is 60 bytes of text: the
# mode field at offset 40 (8 bytes), the size at offset 48 (10 bytes).
foreach(deb ${CPACK_PACKAGE_FILES})
    file(SIZE "${deb}" size)
    set(header_at 8)  # after the "!<arch>\n" magic
    while(header_at LESS size)
        file(READ "${deb}" header OFFSET ${header_at} LIMIT 60)
        string(SUBSTRING "${header}" 48 10 member_size)
        string(STRIP "${member_size}" member_size)
        math(EXPR mode_at "${header_at} + 40")
        execute_process(COMMAND printf "%-8s" 100644
                        COMMAND dd "of=${deb}" bs=1 seek=${mode_at} conv=notrunc status=none COMMAND_ERROR_IS_FATAL ANY)
        # Members start on even offsets.
        math(EXPR header_at "${header_at} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
endforeach()
