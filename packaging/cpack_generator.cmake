# Included by CPack once for each generator it runs, with CPACK_GENERATOR
# naming that one generator. Only the Debian package is turned into what
# Debian expects; an archive (cpack -G TGZ and the like) and the source
# package hold the install or the sources as they are.

# The time stamp of every file in a package: the caller's
# SOURCE_DATE_EPOCH, else the last commit's time, else the changelog's date,
# which is what Debian's own tools use. The commit counts only when the
# source folder is the top of its own git work tree: sources unpacked inside
# some other repository must not take that repository's time. CPack reads the
# result from the environment.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "")
    execute_process(
        COMMAND git -C "${CPACK_PROJECT_SOURCE_DIR}" rev-parse --show-toplevel
        OUTPUT_VARIABLE top
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE no_work_tree
        ERROR_QUIET)
    if(NOT no_work_tree)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${CPACK_PROJECT_SOURCE_DIR}" source)
    endif()
    if(NOT no_work_tree AND top STREQUAL source)
        execute_process(
            COMMAND git -C "${CPACK_PROJECT_SOURCE_DIR}" log -1 --format=%ct
            OUTPUT_VARIABLE epoch
            OUTPUT_STRIP_TRAILING_WHITESPACE
            ERROR_QUIET)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        file(STRINGS "${CPACK_PROJECT_SOURCE_DIR}/packaging/changelog" signature REGEX "^ -- " LIMIT_COUNT 1)
        string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${signature}")
        execute_process(COMMAND date -d "${changelog_date}" +%s OUTPUT_VARIABLE epoch
                                                                 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()

if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

# A Debian package installs under /usr; an archive holds the install tree
# as `cmake --install --prefix` lays it out.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PRE_BUILD_SCRIPTS "${CPACK_PROJECT_SOURCE_DIR}/packaging/debian_staging.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CPACK_PROJECT_SOURCE_DIR}/packaging/deb_member_modes.cmake")

# school_records carries a copy of the C library's static archive, so the
# package names the glibc it was built with, and a glibc security update then
# calls for a rebuild. The version is the installed libc6-dev's, read when the
# package is made.
execute_process(
    COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})" libc6-dev
    OUTPUT_VARIABLE built_using
    RESULT_VARIABLE status
    ERROR_VARIABLE error)
if(NOT status EQUAL 0 OR NOT built_using MATCHES "^glibc \\(= [^)]+\\)$")
    message(FATAL_ERROR "cannot read the version of libc6-dev for Built-Using: ${error}")
endif()
# CPack has no setting for Built-Using; a field after Depends goes in on the
# line below it.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS "\nBuilt-Using: ${built_using}")
