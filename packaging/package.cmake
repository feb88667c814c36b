# Makes one package of a release build tree, each written once by the tool
# that makes it reproducibly: the .deb by dpkg-deb (packaging/debian.cmake),
# the TGZ and TXZ archives of the install and the source package by GNU tar,
# with every member sorted by name, owned by root, 0755 for folders and
# executables and 0644 for the rest, stamped with one time, and compressed
# without a name or a time. Run through the build tree's own package.cmake,
# which the configure writes and the package_* targets run:
#   cmake -DKIND=deb|tgz|txz|src [-DOUT_DIR=FOLDER] -P BUILD_DIR/package.cmake
# The package lands in OUT_DIR, an existing folder, the build tree unless
# given. Everything it stages lies in a fresh folder of its own in
# BUILD_DIR/_packaging, made by packaging/make_package.cmake in a process of
# its own, so that whatever stops that one, this one removes the staging
# folder, and any temporary copy in OUT_DIR, before it reports the failure.
# What can be refused (the kind, OUT_DIR, SOURCE_DATE_EPOCH, git) is refused
# before anything is staged.
if(NOT DEFINED PACKAGE_BUILD_DIR)
    message(FATAL_ERROR "packaging/package.cmake is run through a build tree's package.cmake: "
                        "cmake -DKIND=deb -P <build tree>/package.cmake")
endif()
if(NOT KIND MATCHES "^(deb|tgz|txz|src)$")
    message(FATAL_ERROR "KIND is '${KIND}': one of deb, tgz, txz or src")
endif()
if(NOT DEFINED OUT_DIR)
    set(OUT_DIR "${PACKAGE_BUILD_DIR}")
endif()
get_filename_component(OUT_DIR "${OUT_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${OUT_DIR}")
    message(FATAL_ERROR "OUT_DIR ${OUT_DIR} is not a folder: the package goes into an existing one. Nothing was made.")
endif()
execute_process(COMMAND sh -c "test -w \"$1\" && test -x \"$1\"" sh "${OUT_DIR}" RESULT_VARIABLE unwritable)
if(unwritable)
    message(FATAL_ERROR "OUT_DIR ${OUT_DIR} is a folder this user cannot write to. Nothing was made.")
endif()

# A caller's SOURCE_DATE_EPOCH is the time of every entry; the largest taken
# is 8589934591 (2242), the largest a tar header's eleven octal digits hold,
# since beyond it GNU tar writes a base-256 number that other readers take
# for another time. The other tools reach further: an ar member header holds
# twelve decimal digits, and touch and date any year a 64-bit time holds.
# Only a plain decimal number is taken, without a sign or a leading zero
# (date reads "1e9" as 1, tar "0x10" as 16, and CMake "abc" as the least
# 64-bit number), and an empty one is refused too: a caller who sets the
# variable asks for a time, and must not get another one quietly.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    string(LENGTH "${epoch}" digits)
    if(NOT epoch MATCHES "^(0|[1-9][0-9]*)$" OR digits GREATER 10 OR epoch GREATER 8589934591)
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}': it must be a whole number of seconds since 1970, "
                            "written in decimal digits alone, from 0 to 8589934591. Nothing was made.")
    endif()
endif()

# Whether the source folder is the top of its own git work tree: only then
# do its commits speak for it. Sources unpacked inside some other repository
# must not take that repository's time or files. A folder with its own .git
# that git will not read (one of another user's, say, which git refuses as
# of "dubious ownership") stops the step with git's reason, where git is
# needed: never a quiet fall back to another time or another set of files.
set(source_is_git_top OFF)
if(EXISTS "${PACKAGE_SOURCE_DIR}/.git" AND (KIND STREQUAL "src" OR NOT DEFINED ENV{SOURCE_DATE_EPOCH}))
    find_program(git_program git)
    if(NOT git_program)
        message(FATAL_ERROR "${PACKAGE_SOURCE_DIR} is a git work tree, whose commit time and files only git can "
                            "read, and git is not installed (Debian package git). Where git cannot be had, "
                            "SOURCE_DATE_EPOCH gives the time for the binary packages.")
    endif()
    execute_process(
        COMMAND git -C "${PACKAGE_SOURCE_DIR}" rev-parse --show-toplevel
        OUTPUT_VARIABLE top
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed
        ERROR_VARIABLE why
        ERROR_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "${PACKAGE_SOURCE_DIR} is a git work tree, but git cannot read it, so neither its "
                            "commit time nor its files can go into the package. git says:\n${why}\nWhere git "
                            "cannot be let read it, SOURCE_DATE_EPOCH gives the time for the binary packages.")
    endif()
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${PACKAGE_SOURCE_DIR}" source)
    if(top STREQUAL source)
        set(source_is_git_top ON)
    endif()
endif()

# The time stamp of every entry and member: the caller's SOURCE_DATE_EPOCH;
# else the last commit's time, read from git in a work tree, or from
# packaging/commit-time in the source package, into which git archive writes
# it (see .gitattributes); else, in a copy of the sources that has neither,
# the changelog's date, which is what Debian's own tools use. dpkg-deb reads
# it from the environment.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    if(source_is_git_top)
        execute_process(COMMAND git -C "${PACKAGE_SOURCE_DIR}" log -1 --format=%ct OUTPUT_VARIABLE epoch
                                                                                  COMMAND_ERROR_IS_FATAL ANY)
    else()
        file(READ "${PACKAGE_SOURCE_DIR}/packaging/commit-time" epoch)
    endif()
    string(STRIP "${epoch}" epoch)
    if(NOT epoch MATCHES "^[0-9]+$")
        include("${PACKAGE_SOURCE_DIR}/cmake/changelog.cmake")
        changelog_date(changelog_date "${PACKAGE_SOURCE_DIR}/packaging/changelog")
        execute_process(COMMAND date -d "${changelog_date}" +%s OUTPUT_VARIABLE epoch
                                                                 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()

if(KIND STREQUAL "deb")
    set(package "${PACKAGE_NAME}_${PACKAGE_VERSION}_amd64.deb")
elseif(KIND STREQUAL "tgz")
    set(package "${PACKAGE_NAME}-${PACKAGE_VERSION}-Linux.tar.gz")
elseif(KIND STREQUAL "txz")
    set(package "${PACKAGE_NAME}-${PACKAGE_VERSION}-Linux.tar.xz")
else()
    set(package "${PACKAGE_NAME}-${PACKAGE_VERSION}.tar.gz")
endif()

# A folder no one else can write to, so nothing in it is a link of theirs.
# Made by root (`sudo cmake --build ... --target packages`), it is handed to
# the build tree's owner, who could not make a staging folder in it else.
file(MAKE_DIRECTORY "${PACKAGE_BUILD_DIR}/_packaging")
execute_process(COMMAND chown -h "--reference=${PACKAGE_BUILD_DIR}" -- "${PACKAGE_BUILD_DIR}/_packaging" ERROR_QUIET)
execute_process(COMMAND mktemp -d -p "${PACKAGE_BUILD_DIR}/_packaging" "${KIND}.XXXXXXXXXX" OUTPUT_VARIABLE staging
                                                                                          COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" staging "${staging}")

# remove_staging(OUT): removes the staging folder; OUT is true where that
# failed. The folder may hold folders without write permission (sources
# packed as they lie), which rm could not empty.
function(remove_staging out)
    execute_process(COMMAND chmod -R u+rwX -- "${staging}" RESULT_VARIABLE failed)
    if(NOT failed)
        execute_process(COMMAND rm -rf -- "${staging}" RESULT_VARIABLE failed)
    endif()
    set(${out} "${failed}" PARENT_SCOPE)
endfunction()

# give_up(MESSAGE): removes the staging folder and the temporary copy in
# OUT_DIR, if there is one, and stops with MESSAGE.
function(give_up why)
    if(DEFINED part)
        file(REMOVE "${part}")
    endif()
    remove_staging(failed)
    if(failed)
        string(APPEND why " The staging folder ${staging} could not be removed.")
    endif()
    message(FATAL_ERROR "${why}")
endfunction()

# Each argument on its own, never a CMake list: a list would not split where
# a path holds an unbalanced bracket.
execute_process(
    COMMAND
        "${CMAKE_COMMAND}" "-DKIND=${KIND}" "-DPACKAGE_BUILD_DIR=${PACKAGE_BUILD_DIR}"
        "-DPACKAGE_SOURCE_DIR=${PACKAGE_SOURCE_DIR}" "-DPACKAGE_NAME=${PACKAGE_NAME}"
        "-DPACKAGE_VERSION=${PACKAGE_VERSION}" "-DPACKAGE_DOC_DIR=${PACKAGE_DOC_DIR}" "-DPACKAGE_STRIP=${PACKAGE_STRIP}"
        "-DPACKAGE_BUILT_USING_NAME=${PACKAGE_BUILT_USING_NAME}" "-Dstaging=${staging}" "-Dpackage=${package}"
        "-Dsource_is_git_top=${source_is_git_top}" -P "${CMAKE_CURRENT_LIST_DIR}/make_package.cmake"
    RESULT_VARIABLE failed)
if(failed)
    give_up("Making ${package} failed (above); nothing was put in ${OUT_DIR}.")
endif()

# The finished package goes into OUT_DIR under a fresh, unpredictable name
# that mktemp makes there (never through an entry that is there already),
# mode 0644 whatever the umask, and only once whole does it take the
# package's name, by a rename: a package of that name that was there stays
# whole until then, and a full disk leaves it as it was.
execute_process(COMMAND mktemp -p "${OUT_DIR}" ".${package}.XXXXXXXXXX" OUTPUT_VARIABLE part RESULT_VARIABLE failed)
if(failed)
    unset(part)
    give_up("Could not make a temporary file in ${OUT_DIR} for ${package}; nothing was put there.")
endif()
string(REGEX REPLACE "\n$" "" part "${part}")
execute_process(COMMAND sh -c "cat -- \"$1\" >\"$2\" && chmod 0644 -- \"$2\"" sh "${staging}/${package}" "${part}"
                RESULT_VARIABLE failed)
if(failed)
    give_up("Could not copy ${package} into ${OUT_DIR} (is the disk full?); nothing was put there.")
endif()
file(RENAME "${part}" "${OUT_DIR}/${package}" RESULT failed)
if(failed)
    give_up("Could not give the package the name ${OUT_DIR}/${package}: an entry of that name is there that this \
user may not replace (${failed}). Nothing was put in ${OUT_DIR}.")
endif()
unset(part)
remove_staging(failed)
if(failed)
    message(FATAL_ERROR "Made ${OUT_DIR}/${package}, but the staging folder ${staging} could not be removed.")
endif()
message(STATUS "made ${OUT_DIR}/${package}")
