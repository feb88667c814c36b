# The install record: which files the last complete `cmake --install` from a
# build tree wrote, where, and with what content, so that the uninstall
# removes those files and nothing else. Included at install time (by the
# rules in install.cmake) and by uninstall.cmake; the configure never reads it.
#
# A path may hold any byte but NUL: spaces, ';', '[', ']', newlines, bytes
# that are not UTF-8. So no path is ever kept in a CMake list, which would
# split it at ';' or read its brackets; each lives in a variable of its own,
# install_record_path_<N> with its content's SHA-256 in install_record_sha_<N>
# for N from 1 to install_record_count, and the file holds each as
#   <SHA-256 in hex> <length of the path in bytes>:<path>\n
# after a first line that names the format.

set(install_record_header "mutex-sum-school-records install record 1\n")
# The byte that stands in for the prefix while CMake's manifest is split at
# ';' (install_record_end); no recorded path may hold it.
string(ASCII 1 install_record_mark)

# install_record_refuse_mark(TEXT MESSAGE...): stops with the MESSAGE pieces,
# joined, when TEXT holds install_record_mark.
function(install_record_refuse_mark text)
    string(FIND "${text}" "${install_record_mark}" marked)
    if(NOT marked EQUAL -1)
        message(FATAL_ERROR ${ARGN})
    endif()
endfunction()

# install_record_write(FILE): writes the entries in the caller's
# install_record_* variables to FILE, whole or not at all: a reader never sees
# half a record.
function(install_record_write file)
    set(text "${install_record_header}")
    set(n 1)
    while(n LESS_EQUAL install_record_count)
        string(LENGTH "${install_record_path_${n}}" bytes)
        string(APPEND text "${install_record_sha_${n}} ${bytes}:${install_record_path_${n}}\n")
        math(EXPR n "${n} + 1")
    endwhile()
    file(WRITE "${file}.part" "${text}")
    file(RENAME "${file}.part" "${file}")
endfunction()

# install_record_read(FILE): sets the install_record_* variables in the
# caller's scope from FILE; stops with a message naming FILE when it is not a
# record in this format, as after an edit by hand.
function(install_record_read file)
    file(READ "${file}" text)
    string(LENGTH "${install_record_header}" at)
    string(SUBSTRING "${text}" 0 ${at} header)
    if(NOT header STREQUAL install_record_header)
        message(FATAL_ERROR "${file} is not an install record of this project.")
    endif()
    string(LENGTH "${text}" end)
    set(count 0)
    while(at LESS end)
        string(SUBSTRING "${text}" ${at} -1 rest)
        if(NOT rest MATCHES "^([0-9a-f]+) ([0-9]+):")
            message(FATAL_ERROR "${file} is damaged at byte ${at}.")
        endif()
        set(sha "${CMAKE_MATCH_1}")
        set(bytes "${CMAKE_MATCH_2}")
        string(LENGTH "${CMAKE_MATCH_0}" skip)
        math(EXPR line_end "${at} + ${skip} + ${bytes}")
        if(line_end GREATER_EQUAL end)
            message(FATAL_ERROR "${file} is damaged at byte ${at}.")
        endif()
        string(SUBSTRING "${rest}" ${skip} ${bytes} path)
        string(SUBSTRING "${text}" ${line_end} 1 newline)
        if(NOT newline STREQUAL "\n")
            message(FATAL_ERROR "${file} is damaged at byte ${at}.")
        endif()
        math(EXPR at "${line_end} + 1")
        math(EXPR count "${count} + 1")
        set(install_record_path_${count} "${path}" PARENT_SCOPE)
        set(install_record_sha_${count} "${sha}" PARENT_SCOPE)
    endwhile()
    set(install_record_count ${count} PARENT_SCOPE)
endfunction()

# The packaging installs the project into its own staging folder to pack it;
# that is no install of the user's, and must not replace the record of one.
# packaging/package.cmake says so through the environment of that install.
function(install_record_is_staging out)
    if(DEFINED ENV{MUTEX_SUM_SCHOOL_RECORDS_STAGING})
        set(${out} ON PARENT_SCOPE)
    else()
        set(${out} OFF PARENT_SCOPE)
    endif()
endfunction()

# install_record_destination(DESTDIR_OUT PREFIX_OUT): where this install
# writes: DESTDIR as an absolute path (file(INSTALL) reads a relative one
# from the folder `cmake --install` runs in, which the uninstall's is not),
# and the prefix made absolute as CMake makes it for its manifest.
function(install_record_destination destdir_out prefix_out)
    set(destdir "$ENV{DESTDIR}")
    if(NOT destdir STREQUAL "" AND NOT destdir MATCHES "^/")
        set(destdir "${CMAKE_CURRENT_SOURCE_DIR}/${destdir}")
    endif()
    get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    set(${destdir_out} "${destdir}" PARENT_SCOPE)
    set(${prefix_out} "${prefix}" PARENT_SCOPE)
endfunction()

# install_record_begin(FILE): the first install rule. Leaves FILE.pending,
# naming where this install goes, until install_record_end replaces the
# record; an install that stops part-way leaves it behind, and the uninstall
# then says that files of an unrecorded install may be left.
function(install_record_begin file)
    install_record_is_staging(staging)
    if(staging)
        return()
    endif()
    install_record_destination(destdir prefix)
    # A destination that holds the marker is refused before anything is
    # written, not after every file is installed.
    install_record_refuse_mark("${destdir}${prefix}" "Nothing is installed: the prefix or DESTDIR holds the byte "
                               "0x01, which the uninstall's record cannot carry.")
    file(WRITE "${file}.pending" "${destdir}${prefix}")
endfunction()

# install_record_end(FILE): the last install rule. Records each file that
# this install wrote (CMake's CMAKE_INSTALL_MANIFEST_FILES, DESTDIR put back)
# with its content's hash, in FILE. CMake keeps that manifest as a list
# joined by ';', so a prefix that holds ';' is first put aside whole;
# whatever still cannot be read back exactly, as an existing file of the
# install's, is refused with a message, and no record is written. Putting
# the prefix back in each piece restores the manifest exactly, since the
# marker byte was in no path.
function(install_record_end file)
    install_record_is_staging(staging)
    if(staging)
        return()
    endif()
    install_record_destination(destdir prefix)
    set(manifest "${CMAKE_INSTALL_MANIFEST_FILES}")
    install_record_refuse_mark("${manifest}" "The files are installed, but cannot be recorded for the uninstall: "
                               "a path holds the byte 0x01.")
    string(REPLACE "${prefix}/" "${install_record_mark}/" manifest "${manifest}")

    set(count 0)
    while(NOT manifest STREQUAL "")
        string(FIND "${manifest}" ";" cut)
        string(SUBSTRING "${manifest}" 0 ${cut} entry)
        if(cut EQUAL -1)
            set(manifest "")
        else()
            math(EXPR cut "${cut} + 1")
            string(SUBSTRING "${manifest}" ${cut} -1 manifest)
        endif()
        string(REPLACE "${install_record_mark}/" "${prefix}/" entry "${entry}")
        set(path "${destdir}${entry}")
        if(IS_SYMLINK "${path}" OR NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
            message(FATAL_ERROR "The files are installed, but cannot be recorded for the uninstall: the "
                                "install's list of files, which CMake keeps as one string joined by ';', "
                                "does not read back as files it wrote (first piece: ${path}). Install "
                                "under a path without ';', or remove the files by hand.")
        endif()
        math(EXPR count "${count} + 1")
        set(install_record_path_${count} "${path}")
        file(SHA256 "${path}" install_record_sha_${count})
    endwhile()
    set(install_record_count ${count})
    install_record_write("${file}")
    file(REMOVE "${file}.pending")
endfunction()
