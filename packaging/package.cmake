# Makes one package of a release build tree, each written once by the tool
# that makes it reproducibly: the .deb by dpkg-deb (packaging/debian.cmake),
# the TGZ and TXZ archives of the install and the source package by GNU tar,
# with every member sorted by name, owned by root, 0755 for folders and
# executables and 0644 for the rest, stamped with one time, and compressed
# without a name or a time. Run through the build tree's own package.cmake,
# which the configure writes and the package_* targets run:
#   cmake -DKIND=deb|tgz|txz|src [-DOUT_DIR=FOLDER] -P BUILD_DIR/package.cmake
# The package lands in OUT_DIR, the build tree unless given; everything it
# stages lies in a fresh folder of its own in BUILD_DIR/_packaging, which it
# removes at the end.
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

# A folder no one else can write to, so nothing in it is a link of theirs.
file(MAKE_DIRECTORY "${PACKAGE_BUILD_DIR}/_packaging")
execute_process(COMMAND mktemp -d -p "${PACKAGE_BUILD_DIR}/_packaging" "${KIND}.XXXXXXXXXX" OUTPUT_VARIABLE staging
                                                                                          COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" staging "${staging}")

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
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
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

# stage_install(DESTDIR PREFIX): `cmake --install` of the build tree under
# PREFIX, staged in DESTDIR (which may be empty). Its destination, in the
# staging folder, tells the install rules that it is no install of the
# user's, whose record it must leave alone (cmake/install_record.cmake).
function(stage_install destdir prefix)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${destdir}" "${CMAKE_COMMAND}" --install
                            "${PACKAGE_BUILD_DIR}" --prefix "${prefix}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# publish(FILE): the finished package FILE, from the staging folder, into
# OUT_DIR under its own name: copied into a file of a fresh, unpredictable
# name that dd makes there (never through an entry that is there already),
# mode 0644, which then takes the package's name.
function(publish file)
    get_filename_component(name "${file}" NAME)
    execute_process(COMMAND mktemp -u -p "${OUT_DIR}" ".${name}.XXXXXXXXXX" OUTPUT_VARIABLE part
                                                                         COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "\n$" "" part "${part}")
    execute_process(COMMAND sh -c "umask 022 && exec dd \"if=$1\" \"of=$2\" conv=excl bs=64K status=none" sh
                            "${file}" "${part}" COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME "${part}" "${OUT_DIR}/${name}")
    message(STATUS "made ${OUT_DIR}/${name}")
endfunction()

# pack(TOP NAME): the folder TOP of the staging folder, packed by GNU tar and
# compressed as NAME says, published as NAME. xz runs on one thread: it lays
# out a multi-threaded stream by the thread count.
function(pack top archive)
    if(archive MATCHES "\\.tar\\.gz$")
        set(compress gzip -9n)
    else()
        set(compress xz -6 -T1)
    endif()
    execute_process(
        COMMAND tar -C "${staging}" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner "--mtime=@${epoch}"
                --mode=u=rwX,go=rX -cf - "${top}"
        COMMAND ${compress}
        OUTPUT_FILE "${staging}/${archive}" COMMAND_ERROR_IS_FATAL ANY)
    publish("${staging}/${archive}")
endfunction()

if(KIND STREQUAL "deb")
    include("${CMAKE_CURRENT_LIST_DIR}/debian.cmake")
elseif(KIND MATCHES "^(tgz|txz)$")
    # The install tree, as `cmake --install --prefix` lays it out, in one top
    # folder named after the package.
    set(top "${PACKAGE_NAME}-${PACKAGE_VERSION}-Linux")
    stage_install("" "${staging}/${top}")
    if(KIND STREQUAL "tgz")
        pack("${top}" "${top}.tar.gz")
    else()
        pack("${top}" "${top}.tar.xz")
    endif()
else()
    # In a git work tree: what git tracks at the commit checked out, and
    # nothing else (no build trees, untracked files or uncommitted edits),
    # with the modes git records and the commit's time in
    # packaging/commit-time. Sources that are no git work tree of their own,
    # as an unpacked source package is, are packed as they lie, build trees
    # left out: from an unchanged source package, the same package again.
    set(top "${PACKAGE_NAME}-${PACKAGE_VERSION}")
    file(MAKE_DIRECTORY "${staging}/${top}")
    if(source_is_git_top)
        execute_process(COMMAND git -C "${PACKAGE_SOURCE_DIR}" status --porcelain --untracked-files=no
                        OUTPUT_VARIABLE edits COMMAND_ERROR_IS_FATAL ANY)
        if(NOT edits STREQUAL "")
            message(WARNING "The work tree has uncommitted changes; the source package holds the last commit "
                            "without them.")
        endif()
        execute_process(
            COMMAND git -C "${PACKAGE_SOURCE_DIR}" -c tar.umask=0022 archive --format=tar HEAD
            COMMAND tar -x --no-same-owner -C "${staging}/${top}" COMMAND_ERROR_IS_FATAL ANY)
    else()
        set(leave_out --exclude=./build --exclude=./.git)
        file(RELATIVE_PATH inside "${PACKAGE_SOURCE_DIR}" "${PACKAGE_BUILD_DIR}")
        if(NOT inside MATCHES "^\\.\\./" AND NOT IS_ABSOLUTE "${inside}")
            list(APPEND leave_out "--exclude=./${inside}")
        endif()
        execute_process(
            COMMAND tar -C "${PACKAGE_SOURCE_DIR}" ${leave_out} -cf - .
            COMMAND tar -x --no-same-owner -C "${staging}/${top}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
    pack("${top}" "${top}.tar.gz")
endif()

file(REMOVE_RECURSE "${staging}")
