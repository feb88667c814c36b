# Run by the uninstall target (cmake -P), not included by the build: removes
# each file in RECORD, the record of the last complete install, that is still
# the file that install wrote, then each of the project's own folders (named
# OWN_FOLDER) that the files lay in, once it is empty, and names what it
# removed. Folders that other software shares, such as bin/ and
# share/man/man1/, stay.
#
# It removes nothing else and follows no symbolic link out of the project's
# own folder: a file that is now a link, a folder or other content is kept,
# and so is an own folder that has become a link or holds files of someone
# else's. Each path it could not or would not remove is named with the
# reason on stderr; the run then fails and leaves the record as it was, so
# that it can be run again once they are seen to (what it did remove is then
# "already gone").
include("${CMAKE_CURRENT_LIST_DIR}/install_record.cmake")

if(NOT EXISTS "${RECORD}")
    string(CONCAT text "Nothing to uninstall: ${RECORD} is missing, so no install from this build tree has "
           "completed since the last uninstall.")
    if(EXISTS "${RECORD}.pending")
        file(READ "${RECORD}.pending" into)
        string(APPEND text " An install into ${into} began and did not complete; the files it wrote "
               "before it stopped are not recorded, and stay.")
    endif()
    message(FATAL_ERROR "${text}")
endif()
install_record_read("${RECORD}")

# rm and rmdir give the system's own reason when a removal fails, which
# CMake's file(REMOVE) keeps to itself.
set(kept 0)
set(own_folders 0)
set(n 1)
while(n LESS_EQUAL install_record_count)
    set(path "${install_record_path_${n}}")
    get_filename_component(folder "${path}" DIRECTORY)
    get_filename_component(folder_name "${folder}" NAME)
    set(why "")
    if(folder_name STREQUAL OWN_FOLDER AND IS_SYMLINK "${folder}")
        set(why "its folder is now a symbolic link, which this install did not make")
    elseif(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
        message(STATUS "already gone: ${path}")
    elseif(IS_SYMLINK "${path}")
        set(why "it is now a symbolic link, not the file this install wrote")
    elseif(IS_DIRECTORY "${path}")
        set(why "it is now a folder, not the file this install wrote")
    else()
        file(SHA256 "${path}" sha)
        if(NOT sha STREQUAL install_record_sha_${n})
            set(why "it changed since it was installed")
        else()
            execute_process(COMMAND rm -f -- "${path}" RESULT_VARIABLE failed ERROR_VARIABLE error
                                                       ERROR_STRIP_TRAILING_WHITESPACE)
            if(failed OR EXISTS "${path}")
                set(why "${error}")
            else()
                message(STATUS "removed ${path}")
            endif()
        endif()
    endif()
    if(NOT why STREQUAL "")
        message(NOTICE "kept ${path}: ${why}")
        math(EXPR kept "${kept} + 1")
    elseif(folder_name STREQUAL OWN_FOLDER)
        set(seen OFF)
        set(other 1)
        while(other LESS_EQUAL own_folders)
            if(own_folder_${other} STREQUAL folder)
                set(seen ON)
            endif()
            math(EXPR other "${other} + 1")
        endwhile()
        if(NOT seen)
            math(EXPR own_folders "${own_folders} + 1")
            set(own_folder_${own_folders} "${folder}")
        endif()
    endif()
    math(EXPR n "${n} + 1")
endwhile()

set(n 1)
while(n LESS_EQUAL own_folders)
    set(folder "${own_folder_${n}}")
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
        execute_process(COMMAND ls -A -- "${folder}" OUTPUT_VARIABLE left)
        if(NOT left STREQUAL "")
            message(STATUS "kept folder ${folder}: it is not empty")
        else()
            execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE failed ERROR_VARIABLE error
                                                         ERROR_STRIP_TRAILING_WHITESPACE)
            if(failed)
                message(NOTICE "kept folder ${folder}: ${error}")
                math(EXPR kept "${kept} + 1")
            else()
                message(STATUS "removed folder ${folder}")
            endif()
        endif()
    endif()
    math(EXPR n "${n} + 1")
endwhile()

if(EXISTS "${RECORD}.pending")
    file(READ "${RECORD}.pending" into)
    message(NOTICE "An install into ${into} began after the recorded one and did not complete; the files "
                   "it wrote before it stopped are not recorded, and stay.")
endif()
if(kept GREATER 0)
    message(FATAL_ERROR "The uninstall is not complete (paths kept: ${kept}). The record ${RECORD} stays; "
                        "run the uninstall again once those paths are seen to.")
endif()
file(REMOVE "${RECORD}" "${RECORD}.pending")
