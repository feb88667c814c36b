# Run by CPack on its staging tree: Debian packages carry manual pages gzipped,
# while a plain `cmake --install` leaves them as written.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
foreach(page ${pages})
    execute_process(COMMAND gzip -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
