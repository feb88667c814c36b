# Run by the uninstall target (cmake -P), not included by the build: removes
# every file in RECORD, the list of what the last install wrote, then each of
# the project's own folders (named OWN_FOLDER) that the files lay in, once it
# is empty, and says what it removed. Folders that other software shares,
# such as bin/ and share/man/man1/, stay.
if(NOT EXISTS "${RECORD}")
    message(FATAL_ERROR "Nothing to uninstall: ${RECORD} is missing, so nothing was installed from this build "
                        "tree since it was last uninstalled.")
endif()
file(STRINGS "${RECORD}" files)
set(own_folders "")
foreach(file IN LISTS files)
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
        file(REMOVE "${file}")
        message(STATUS "removed ${file}")
    else()
        message(STATUS "already gone: ${file}")
    endif()
    get_filename_component(folder "${file}" DIRECTORY)
    get_filename_component(name "${folder}" NAME)
    if(name STREQUAL OWN_FOLDER)
        list(APPEND own_folders "${folder}")
    endif()
endforeach()
list(REMOVE_DUPLICATES own_folders)
foreach(folder IN LISTS own_folders)
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(IS_DIRECTORY "${folder}" AND left STREQUAL "")
        file(REMOVE_RECURSE "${folder}")
        message(STATUS "removed folder ${folder}")
    endif()
endforeach()
file(REMOVE "${RECORD}")
