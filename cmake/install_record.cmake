# The install record: where the last complete `cmake --install` from a build
# tree wrote and, for each file in the build tree's installed_files.txt
# (cmake/install.cmake), its real path once installed and its SHA-256, so
# that the uninstall removes those files and nothing else. Included at
# install time by the install rules and by cmake/uninstall.cmake.
#
# A path may hold any byte but NUL, and file(READ) turns "\r\n" into "\n",
# so the record, install_record.txt, spells each path in hex:
#   destination <DESTDIR> <prefix>
#   file <SHA-256> <real path>     one line for each installed file
# after a first line that names the format. install_pending.txt holds a
# line "<id> <DESTDIR> <prefix>" for each install that began and has not
# completed, until an uninstall has reported it. An install or uninstall
# holds the build tree's cmake.lock while it reads or writes them.
set(install_record_header "mutex-sum-school-records install record 2\n")

# install_record_lock(BUILD_DIR): takes the build tree's lock until this
# process ends, waiting for another install or uninstall up to 30 s.
function(install_record_lock build)
    file(LOCK "${build}" DIRECTORY GUARD PROCESS TIMEOUT 0 RESULT_VARIABLE busy)
    if(busy)
        message(STATUS "Waiting up to 30 s for another install or uninstall from ${build} to finish")
        file(LOCK "${build}" DIRECTORY GUARD PROCESS TIMEOUT 30 RESULT_VARIABLE busy)
        if(busy)
            message(FATAL_ERROR "Gave up: could not lock ${build}/cmake.lock within 30 s (${busy}); another "
                                "install or uninstall from this build tree holds it.")
        endif()
    endif()
    # A lock made by `sudo cmake --install` stays the build tree owner's to take.
    execute_process(COMMAND chown -h "--reference=${build}" -- "${build}/cmake.lock" ERROR_QUIET)
endfunction()

# install_record_write(FILE TEXT MESSAGE): FILE holds TEXT, mode 0644
# whatever the umask, or the run stops with MESSAGE and FILE stays as it
# was. The temporary FILE.part is removed and made afresh, never written
# through an entry of that name, and read back before it replaces FILE,
# since file(WRITE) does not report a full disk.
function(install_record_write file text why)
    file(REMOVE "${file}.part")
    execute_process(COMMAND sh -c "umask 022 && set -C && : >\"$1\"" sh "${file}.part" RESULT_VARIABLE failed)
    if(NOT failed)
        file(WRITE "${file}.part" "${text}")
        file(READ "${file}.part" back)
    endif()
    if(failed OR NOT back STREQUAL text)
        file(REMOVE "${file}.part")
        message(FATAL_ERROR "Could not write ${file} (is the disk full?). ${why}")
    endif()
    file(RENAME "${file}.part" "${file}")
endfunction()

# install_record_unhex(OUT HEX): the bytes that HEX spells.
function(install_record_unhex out hex)
    string(REGEX MATCHALL ".." pairs "${hex}")
    set(bytes "")
    foreach(pair IN LISTS pairs)
        math(EXPR code "0x${pair}")
        string(ASCII ${code} byte)
        string(APPEND bytes "${byte}")
    endforeach()
    set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# install_record_destination(BUILD_DIR): sets destdir, as an absolute path
# (file(INSTALL) reads a relative one from the folder `cmake --install` runs
# in), prefix, made absolute as CMake makes it, and destination, both in hex,
# in the caller's scope; and staging, whether this is the packaging's own
# install into BUILD_DIR/_packaging (packaging/package.cmake), which is no
# install of the user's and leaves the record alone.
macro(install_record_destination build)
    set(destdir "$ENV{DESTDIR}")
    if(NOT destdir STREQUAL "" AND NOT IS_ABSOLUTE "${destdir}")
        set(destdir "${CMAKE_CURRENT_SOURCE_DIR}/${destdir}")
    endif()
    get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    string(HEX "${destdir}" destination)
    string(HEX "${prefix}" prefix_hex)
    string(APPEND destination " ${prefix_hex}")
    string(FIND "${destdir}${prefix}/" "${build}/_packaging/" staging)
    string(COMPARE EQUAL "${staging}" 0 staging)
endmacro()

# install_record_begin(BUILD_DIR): the first install rule. Notes in
# install_pending.txt that this install has begun, until install_record_end
# has recorded it.
function(install_record_begin build)
    install_record_destination("${build}")
    if(staging)
        return()
    endif()
    install_record_lock("${build}")
    set(pending "")
    if(EXISTS "${build}/install_pending.txt")
        file(READ "${build}/install_pending.txt" pending)
    endif()
    string(RANDOM LENGTH 16 ALPHABET 0123456789abcdef id)
    install_record_write("${build}/install_pending.txt" "${pending}${id} ${destination}\n" "Nothing is installed.")
    set(install_record_id "${id}" PARENT_SCOPE)
endfunction()

# install_record_end(BUILD_DIR): the last install rule. Records where each
# installed file now lies, every folder on the way resolved, and its hash.
function(install_record_end build)
    install_record_destination("${build}")
    if(staging)
        return()
    endif()
    set(text "${install_record_header}destination ${destination}\n")
    file(STRINGS "${build}/installed_files.txt" files)
    foreach(file IN LISTS files)
        if(NOT IS_ABSOLUTE "${file}")
            set(file "${prefix}/${file}")
        endif()
        file(REAL_PATH "${destdir}${file}" path)
        file(SHA256 "${path}" sha)
        string(HEX "${path}" path)
        string(APPEND text "file ${sha} ${path}\n")
    endforeach()
    install_record_write(
        "${build}/install_record.txt" "${text}"
        "The files are installed, but not recorded: the uninstall will not remove them, and the record of an earlier install stays.")
    file(READ "${build}/install_pending.txt" pending)
    string(REPLACE "${install_record_id} ${destination}\n" "" pending "${pending}")
    install_record_write("${build}/install_pending.txt" "${pending}" "The install is recorded, but still noted as begun.")
endfunction()
