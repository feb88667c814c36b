# Run by the uninstall target (cmake -P) with BUILD_DIR and OWN_FOLDER:
# removes each file of the last complete install from BUILD_DIR that is
# still a regular file with the recorded hash at its recorded real path,
# then the project's own folder (named OWN_FOLDER) once it is empty, and
# names what it removed. Folders that other software shares, such as bin/
# and share/man/man1/, stay.
#
# Anything else stays and is named with the reason on stderr: a file that
# changed, that is now a link, a folder or a FIFO, or that a folder on its
# way, now a symbolic link, has moved elsewhere, or one that cannot be
# examined. The run then fails and keeps the record, so that it can be run
# again once they are seen to (what it did remove is then "already gone").
include("${CMAKE_CURRENT_LIST_DIR}/install_record.cmake")
install_record_lock("${BUILD_DIR}")
set(record "${BUILD_DIR}/install_record.txt")

# An outside probe, since if() cannot tell a FIFO from a file, and EXISTS is
# false where a folder on the way cannot be searched.
# examine(OUT PATH TYPE): OUT is empty while PATH is a TYPE (as stat -c %F
# names it, "regular" or "directory") whose real path is PATH itself, "gone"
# when nothing is there, and else the reason to leave it.
function(examine out path type)
    execute_process(COMMAND env LC_ALL=C stat -c %F -- "${path}" OUTPUT_VARIABLE found ERROR_VARIABLE error
                            RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${path}" real)
    set(why "")
    if(failed AND error MATCHES "No such file or directory$")
        set(why gone)
    elseif(failed)
        set(why "it cannot be examined: ${error}")
    elseif(NOT found MATCHES "^${type}")
        set(why "it is now a ${found}, which this install did not make")
    elseif(NOT real STREQUAL path)
        set(why "a folder on its way is now a symbolic link, which leads to ${real}")
    endif()
    set(${out} "${why}" PARENT_SCOPE)
endfunction()

if(EXISTS "${BUILD_DIR}/install_pending.txt")
    file(STRINGS "${BUILD_DIR}/install_pending.txt" pending)
    foreach(line IN LISTS pending)
        string(REGEX MATCH "^[0-9a-f]+ ([0-9a-f]*) ([0-9a-f]+)$" line "${line}")
        install_record_unhex(destdir "${CMAKE_MATCH_1}")
        install_record_unhex(prefix "${CMAKE_MATCH_2}")
        message(NOTICE "An install into ${destdir}${prefix} began and did not complete; the files it wrote are "
                       "not recorded, and stay.")
    endforeach()
    file(REMOVE "${BUILD_DIR}/install_pending.txt")
endif()
if(NOT EXISTS "${record}")
    message(FATAL_ERROR "Nothing to uninstall: no install from ${BUILD_DIR} has completed since the last uninstall.")
endif()
# A record holds a line for each installed file: one cut short at a line's
# end is damaged too.
file(READ "${record}" text)
string(REGEX MATCHALL "file [0-9a-f]+ [0-9a-f]+" files "${text}")
file(STRINGS "${BUILD_DIR}/installed_files.txt" listed)
list(LENGTH files count)
list(LENGTH listed listed)
if(NOT text MATCHES "^${install_record_header}destination [0-9a-f]* [0-9a-f]+\n(file [0-9a-f]+ [0-9a-f]+\n)+$"
   OR NOT count EQUAL listed)
    message(FATAL_ERROR "${record} is not an install record of this project, or is damaged; nothing is removed.")
endif()

set(kept 0)
foreach(file IN LISTS files)
    string(REGEX MATCH "^file ([0-9a-f]+) ([0-9a-f]+)$" file "${file}")
    set(sha "${CMAKE_MATCH_1}")
    install_record_unhex(path "${CMAKE_MATCH_2}")
    examine(why "${path}" regular)
    if(why STREQUAL "")
        # Opened without following a link or waiting on a FIFO, should one
        # take the file's place after the probe.
        execute_process(COMMAND dd "if=${path}" iflag=nofollow,nonblock status=none COMMAND sha256sum
                        OUTPUT_VARIABLE found ERROR_VARIABLE error RESULTS_VARIABLE failed ERROR_STRIP_TRAILING_WHITESPACE)
        if(NOT failed STREQUAL "0;0")
            set(why "it cannot be read: ${error}")
        elseif(NOT found MATCHES "^${sha} ")
            set(why "it changed since it was installed")
        else()
            execute_process(COMMAND rm -f -- "${path}" RESULT_VARIABLE failed ERROR_VARIABLE why
                                                       ERROR_STRIP_TRAILING_WHITESPACE)
        endif()
    endif()
    get_filename_component(folder "${path}" DIRECTORY)
    get_filename_component(folder_name "${folder}" NAME)
    if(folder_name STREQUAL OWN_FOLDER)
        set(own_folder "${folder}")
    endif()
    if(why STREQUAL "gone")
        message(STATUS "already gone: ${path}")
    elseif(why STREQUAL "")
        message(STATUS "removed ${path}")
    else()
        message(NOTICE "kept ${path}: ${why}")
        math(EXPR kept "${kept} + 1")
    endif()
endforeach()

if(DEFINED own_folder)
    examine(why "${own_folder}" directory)
    if(why STREQUAL "")
        execute_process(COMMAND env LC_ALL=C rmdir -- "${own_folder}" ERROR_VARIABLE why
                                                                     ERROR_STRIP_TRAILING_WHITESPACE)
    endif()
    if(why STREQUAL "")
        message(STATUS "removed folder ${own_folder}")
    elseif(why MATCHES "Directory not empty$")
        message(STATUS "kept folder ${own_folder}: it is not empty")
    elseif(NOT why STREQUAL "gone")
        message(NOTICE "kept folder ${own_folder}: ${why}")
        math(EXPR kept "${kept} + 1")
    endif()
endif()

if(kept GREATER 0)
    message(FATAL_ERROR "The uninstall is not complete (paths kept: ${kept}). The record ${record} stays; "
                        "run the uninstall again once those paths are seen to.")
endif()
file(REMOVE "${record}")
