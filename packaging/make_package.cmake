# Makes the package `package` of KIND in the fresh folder `staging`, with
# SOURCE_DATE_EPOCH, from the environment, its time. Run by
# packaging/package.cmake alone, in a process of its own, which has checked
# what it is given, publishes the package and removes the staging folder
# however this stops; every step here stops at its first failure.
cmake_policy(VERSION 3.25)
if(NOT DEFINED staging OR NOT DEFINED package)
    message(FATAL_ERROR "packaging/make_package.cmake is run by packaging/package.cmake")
endif()
set(epoch "$ENV{SOURCE_DATE_EPOCH}")

# stage_install(DESTDIR PREFIX): `cmake --install` of the build tree under
# PREFIX, staged in DESTDIR (which may be empty). Its destination, in the
# staging folder, tells the install rules that it is no install of the
# user's, whose record it must leave alone (cmake/install_record.cmake). It
# names the one component there is, so that CMake writes its list of what
# it installed into install_manifest_Unspecified.txt, the packaging's own,
# which goes at once, rather than over the user's install_manifest.txt: one
# left by root would keep the build tree's owner from packaging again. The
# packages target runs three of these at once, and each removes the file
# after its own install has written it, so that the last step on it is a
# removal, and one that finds it gone already has nothing to do.
function(stage_install destdir prefix)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${destdir}" "${CMAKE_COMMAND}" --install
                            "${PACKAGE_BUILD_DIR}" --component Unspecified --prefix "${prefix}" OUTPUT_QUIET
                    RESULT_VARIABLE failed)
    file(REMOVE "${PACKAGE_BUILD_DIR}/install_manifest_Unspecified.txt")
    if(failed)
        message(FATAL_ERROR "The staged install of ${PACKAGE_BUILD_DIR} failed (above).")
    endif()
endfunction()

# refuse_links(FOLDER WHAT): stops, naming the first one, where FOLDER holds
# a symbolic link. The install and the sources make none; one that a file of
# the sources has become would go into the package pointing at the
# builder's own disk, and the modes set on the staged tree would follow it.
function(refuse_links folder what)
    execute_process(COMMAND find "${folder}" -type l -printf "%P\\n" -quit OUTPUT_VARIABLE link
                                                                            COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "\n$" "" link "${link}")
    if(NOT link STREQUAL "")
        message(FATAL_ERROR "${what} holds a symbolic link, ${link}, which no package may hold: it would point at "
                            "this machine's disk. Put the file itself there.")
    endif()
endfunction()

# pack(TOP): the folder TOP of the staging folder, packed by GNU tar and
# compressed as the package's name says. xz runs on one thread: it lays out
# a multi-threaded stream by the thread count.
function(pack top)
    if(package MATCHES "\\.tar\\.gz$")
        set(compress gzip -9n)
    else()
        set(compress xz -6 -T1)
    endif()
    execute_process(
        COMMAND tar -C "${staging}" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner "--mtime=@${epoch}"
                --mode=u=rwX,go=rX -cf - "${top}"
        COMMAND ${compress}
        OUTPUT_FILE "${staging}/${package}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(KIND STREQUAL "deb")
    include("${CMAKE_CURRENT_LIST_DIR}/debian.cmake")
elseif(KIND MATCHES "^(tgz|txz)$")
    # The install tree, as `cmake --install --prefix` lays it out, in one top
    # folder named after the package.
    set(top "${PACKAGE_NAME}-${PACKAGE_VERSION}-Linux")
    stage_install("" "${staging}/${top}")
    refuse_links("${staging}/${top}" "The install")
    pack("${top}")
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
        # Left out: build/, .git and the build tree packed from. find names
        # each by the folder itself (-samefile compares the device and the
        # inode), never by a pattern, since a path may hold any of tar's and
        # find's pattern characters, and hands tar the list, one name after
        # another, NUL-terminated, read as they are. A folder of the three
        # that is missing is left out as the build tree, which is there; each
        # path is an argument of its own, never in a CMake list, which would
        # not split where a path holds an unbalanced bracket.
        set(build "${PACKAGE_BUILD_DIR}")
        set(git "${PACKAGE_BUILD_DIR}")
        if(EXISTS "${PACKAGE_SOURCE_DIR}/build")
            set(build "${PACKAGE_SOURCE_DIR}/build")
        endif()
        if(EXISTS "${PACKAGE_SOURCE_DIR}/.git")
            set(git "${PACKAGE_SOURCE_DIR}/.git")
        endif()
        execute_process(
            COMMAND find . "(" -samefile "${PACKAGE_BUILD_DIR}" -o -samefile "${build}" -o -samefile "${git}" ")"
                    -prune -o -print0
            COMMAND tar --null --no-unquote --verbatim-files-from --no-recursion -T - -cf -
            COMMAND tar -x --no-same-owner -C "${staging}/${top}"
            WORKING_DIRECTORY "${PACKAGE_SOURCE_DIR}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
    refuse_links("${staging}/${top}" "The source tree")
    pack("${top}")
endif()
