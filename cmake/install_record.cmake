# The install rules' halves of the install record, run at install time (an
# install(SCRIPT), not a configure-time module): the first rule takes the
# build tree's lock and notes that an install has begun, the last records
# what it wrote. The record, its format and the uninstall belong to the
# program tools/install_record/, built into the tree's libexec/; these rules
# only hand it the destination.

# install_record_destination(BUILD_DIR): sets destdir, as an absolute path
# (file(INSTALL) reads a relative one from the folder `cmake --install` runs
# in), and prefix, made absolute as CMake makes it, both in hex, in the
# caller's scope, an empty DESTDIR as "-" (execute_process drops an empty
# argument); and staging, whether this is the packaging's own install
# into BUILD_DIR/_packaging (packaging/package.cmake), which is no install of
# the user's and leaves the record alone.
macro(install_record_destination build)
    set(destdir "$ENV{DESTDIR}")
    if(NOT destdir STREQUAL "" AND NOT IS_ABSOLUTE "${destdir}")
        set(destdir "${CMAKE_CURRENT_SOURCE_DIR}/${destdir}")
    endif()
    get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
    string(HEX "${destdir}" destdir_hex)
    if(destdir_hex STREQUAL "")
        set(destdir_hex -)
    endif()
    string(HEX "${prefix}" prefix_hex)
    string(FIND "${destdir}${prefix}/" "${build}/_packaging/" staging)
    string(COMPARE EQUAL "${staging}" 0 staging)
endmacro()

# install_record_check(RESULT): the record's program, which reported its
# own failure, ended with RESULT; anything but 0 stops the install. (Each
# call names its arguments one by one: a list of them would not split where
# a path holds brackets.)
function(install_record_check result)
    if(NOT result STREQUAL "0")
        message(FATAL_ERROR "The install stopped (libexec/install_record: ${result}).")
    endif()
endfunction()

# install_record_begin(BUILD_DIR): the first install rule. Takes the build
# tree's lock until this process ends, waiting for another install or
# uninstall up to install_lock_seconds (cmake/install.cmake), and notes that
# this install has begun, until install_record_end has recorded it.
function(install_record_begin build)
    install_record_destination("${build}")
    if(staging)
        return()
    endif()
    # A tree of which only some targets were built (`--target run`) has no
    # program yet, and running it would say no more than "No such file or
    # directory": the command that builds it is named instead, the path
    # quoted for the shell.
    if(NOT EXISTS "${build}/libexec/install_record")
        string(REPLACE "'" "'\\''" quoted "${build}")
        message(FATAL_ERROR "The install stopped: ${build}/libexec/install_record is not built. Build the "
                            "whole tree first with\n"
                            "  cmake --build '${quoted}'\n"
                            "and install again.")
    endif()
    # CMake's own lock opens its file for writing, following a link: the
    # program first makes it a plain file of the tree's owner, or stops.
    execute_process(COMMAND "${build}/libexec/install_record" lock-file "${build}" RESULT_VARIABLE result)
    install_record_check("${result}")
    file(LOCK "${build}" DIRECTORY GUARD PROCESS TIMEOUT 0 RESULT_VARIABLE busy)
    if(busy)
        message(STATUS "Waiting up to ${install_lock_seconds} s for another install or uninstall from ${build} "
                       "to finish")
        file(LOCK "${build}" DIRECTORY GUARD PROCESS TIMEOUT ${install_lock_seconds} RESULT_VARIABLE busy)
        if(busy)
            message(FATAL_ERROR "Gave up: could not lock ${build}/cmake.lock within ${install_lock_seconds} s "
                                "(${busy}); another install or uninstall from this build tree holds it.")
        endif()
    endif()
    execute_process(COMMAND "${build}/libexec/install_record" begin "${build}" "${destdir_hex}" "${prefix_hex}"
                    OUTPUT_VARIABLE id RESULT_VARIABLE result)
    install_record_check("${result}")
    set(install_record_id "${id}" PARENT_SCOPE)
endfunction()

# install_record_end(BUILD_DIR): the last install rule. Records where each
# installed file now lies, and its size and hash. `cmake --install` writes
# its manifest into the build tree after this rule: made here first and
# given to the tree's owner, it stays theirs to rewrite after a
# `sudo cmake --install`. The packaging's own staged install leaves its
# manifest alone: the packaging removes it as soon as the install ends, and
# the packages target runs the staged installs of one tree at once, each
# writing and removing that one manifest, so that one handing it over could
# find it just removed by another.
function(install_record_end build)
    install_record_destination("${build}")
    if(staging)
        return()
    endif()
    execute_process(COMMAND "${build}/libexec/install_record" end "${build}" "${install_record_id}" "${destdir_hex}"
                            "${prefix_hex}" RESULT_VARIABLE result)
    install_record_check("${result}")
    if(CMAKE_INSTALL_COMPONENT)
        set(manifest "${build}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
    else()
        set(manifest "${build}/install_manifest.txt")
    endif()
    execute_process(
        COMMAND sh -c "[ \"$(id -u)\" -ne 0 ] || [ -L \"$2\" ] || { : >>\"$2\" && chown --reference=\"$1\" -- \"$2\"; }"
                sh "${build}" "${manifest}" RESULT_VARIABLE failed)
    if(NOT failed STREQUAL "0")
        message(FATAL_ERROR "Could not make ${manifest} the build tree owner's.")
    endif()
endfunction()
