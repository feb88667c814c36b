# Included by CPack once for each generator it runs, with CPACK_GENERATOR
# naming that one generator. Only the Debian package is turned into what
# Debian expects; an archive (cpack -G TGZ and the like) holds the install
# and the source package what git tracks, each made again reproducibly.

# Whether the source folder is the top of its own git work tree: only then
# do its commits speak for it. Sources unpacked inside some other repository
# must not take that repository's time or files. A folder with its own .git
# that git will not read (one of another user's, say, which git refuses as
# of "dubious ownership") stops the step with git's reason, where git is
# needed: never a quiet fall back to another time or another set of files.
# Also read by source_from_git.cmake.
set(CPACK_SOURCE_IS_GIT_TOP OFF)
if(EXISTS "${CPACK_PROJECT_SOURCE_DIR}/.git" AND (CPACK_INSTALLED_DIRECTORIES OR NOT DEFINED ENV{SOURCE_DATE_EPOCH}))
    execute_process(
        COMMAND git -C "${CPACK_PROJECT_SOURCE_DIR}" rev-parse --show-toplevel
        OUTPUT_VARIABLE top
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed
        ERROR_VARIABLE why
        ERROR_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "${CPACK_PROJECT_SOURCE_DIR} is a git work tree, but git cannot read it, so neither "
                            "its commit time nor its files can go into the package. git says:\n${why}\nWhere git "
                            "cannot be let read it, SOURCE_DATE_EPOCH gives the time for the binary packages.")
    endif()
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${CPACK_PROJECT_SOURCE_DIR}" source)
    if(top STREQUAL source)
        set(CPACK_SOURCE_IS_GIT_TOP ON)
    endif()
endif()

# The time stamp of every file in a package: the caller's
# SOURCE_DATE_EPOCH; else the last commit's time, read from git in a work
# tree, or from packaging/commit-time in the source package, into which git
# archive writes it (see .gitattributes); else, in a copy of the sources that
# has neither, the changelog's date, which is what Debian's own tools use.
# CPack reads the result from the environment.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "")
    if(CPACK_SOURCE_IS_GIT_TOP)
        execute_process(COMMAND git -C "${CPACK_PROJECT_SOURCE_DIR}" log -1 --format=%ct OUTPUT_VARIABLE epoch
                                                                                            COMMAND_ERROR_IS_FATAL ANY)
    else()
        file(READ "${CPACK_PROJECT_SOURCE_DIR}/packaging/commit-time" epoch)
    endif()
    string(STRIP "${epoch}" epoch)
    if(NOT epoch MATCHES "^[0-9]+$")
        file(STRINGS "${CPACK_PROJECT_SOURCE_DIR}/packaging/changelog" signature REGEX "^ -- " LIMIT_COUNT 1)
        string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${signature}")
        execute_process(COMMAND date -d "${changelog_date}" +%s OUTPUT_VARIABLE epoch
                                                                 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()

# CPack's own install into its staging folder must not replace the record of
# the user's last install (cmake/install_record.cmake).
set(ENV{MUTEX_SUM_SCHOOL_RECORDS_CPACK_STAGING} 1)

set(packaging "${CPACK_PROJECT_SOURCE_DIR}/packaging")
# The source package (its configuration alone names folders to copy) holds
# what git tracks; every archive is made again reproducibly.
if(CPACK_INSTALLED_DIRECTORIES)
    set(CPACK_PRE_BUILD_SCRIPTS "${packaging}/source_from_git.cmake")
endif()
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    set(CPACK_POST_BUILD_SCRIPTS "${packaging}/repack_archive.cmake")
    return()
endif()

# A Debian package installs under /usr; an archive holds the install tree
# as `cmake --install --prefix` lays it out.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_PRE_BUILD_SCRIPTS "${packaging}/debian_staging.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${packaging}/debian_package.cmake")

# school_records carries a copy of the C library's static archive, so the
# package names the glibc it was linked with, and a glibc security update
# then calls for a rebuild. The link step recorded it (see
# cmake/linking.cmake), so that a libc6-dev upgraded since cannot change it.
if(NOT EXISTS "${CPACK_BUILT_USING_FILE}")
    message(FATAL_ERROR "${CPACK_BUILT_USING_FILE} is missing: school_records was linked where dpkg-query "
                        "could not name the C library (not a Debian system?), so the package cannot say which "
                        "glibc it carries.")
endif()
file(STRINGS "${CPACK_BUILT_USING_FILE}" built_using LIMIT_COUNT 1)
if(NOT built_using MATCHES "^glibc \\(= [^)]+\\)$")
    message(FATAL_ERROR "${CPACK_BUILT_USING_FILE} does not name a glibc version: '${built_using}'")
endif()
# CPack has no setting for Built-Using; a field after Depends goes in on the
# line below it.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS "\nBuilt-Using: ${built_using}")
