# The install rules' halves of the install record, run at install time (an
# install(SCRIPT), not a configure-time module): the first rule has the
# program take the build tree's lock and note that an install has begun,
# the last records what it wrote. The record, its format and the uninstall belong to the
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

# install_record_begin(BUILD_DIR): the first install rule. The program
# takes the build tree's lock for the rest of this install, waiting for
# another install or uninstall up to install_lock_seconds
# (cmake/install.cmake), and notes that this install has begun, until
# install_record_end has recorded it.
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
    execute_process(COMMAND "${build}/libexec/install_record" begin "${build}" "${destdir_hex}" "${prefix_hex}"
                            ${install_lock_seconds} OUTPUT_VARIABLE id RESULT_VARIABLE result)
    install_record_check("${result}")
    set(install_record_id "${id}" PARENT_SCOPE)
endfunction()

# install_record_end(BUILD_DIR): the last install rule. Records where each
# installed file now lies, and its inode; and clears the name of the
# manifest that `cmake --install` writes into the build tree after this
# rule, so that CMake makes it afresh rather than write through a link.
function(install_record_end build)
    install_record_destination("${build}")
    if(staging)
        return()
    endif()
    if(CMAKE_INSTALL_COMPONENT)
        set(manifest "install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
    else()
        set(manifest "install_manifest.txt")
    endif()
    execute_process(COMMAND "${build}/libexec/install_record" end "${build}" "${install_record_id}" "${destdir_hex}"
                            "${prefix_hex}" "${manifest}" RESULT_VARIABLE result)
    install_record_check("${result}")
endfunction()
