# CPack pre-build script for the source package: in a git work tree the
# package holds what git tracks at the commit checked out, and nothing else,
# whatever else lies in the work tree (build trees, untracked files,
# uncommitted edits). CPack has staged a copy of the source folder; its
# content is replaced here by `git archive HEAD`, which writes the tracked
# files with the modes git records, and the commit's time into
# packaging/commit-time. Sources that are no git work tree of their own, as
# an unpacked source package is, are packed as they lie, build trees left
# out: from an unchanged source package, the same package again.
# CPACK_PROJECT_SOURCE_DIR is the project's source folder.
set(source "${CPACK_PROJECT_SOURCE_DIR}")
if(NOT CPACK_SOURCE_IS_GIT_TOP)
    return()
endif()

execute_process(COMMAND git -C "${source}" status --porcelain --untracked-files=no OUTPUT_VARIABLE edits
                                                                                   COMMAND_ERROR_IS_FATAL ANY)
if(NOT edits STREQUAL "")
    message(WARNING "The work tree has uncommitted changes; the source package holds the last commit without them.")
endif()

set(staged "${CPACK_TEMPORARY_DIRECTORY}")
file(REMOVE_RECURSE "${staged}")
file(MAKE_DIRECTORY "${staged}")
execute_process(
    COMMAND git -C "${source}" -c tar.umask=0022 archive --format=tar HEAD
    COMMAND tar -x --no-same-owner -C "${staged}" COMMAND_ERROR_IS_FATAL ANY)
