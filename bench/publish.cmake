# Publishes a finished benchmark report from the build tree into bench/ in
# the source tree, the one step that writes there. Without a finished report
# it refuses and touches nothing; otherwise the new results are copied in
# beside the old ones first, so that a failed copy leaves the old ones whole.
#   cmake -DREPORT=<report folder> -DDEST=<bench folder> -P publish.cmake
if(NOT REPORT OR NOT DEST)
    message(FATAL_ERROR "usage: cmake -DREPORT=<report folder> -DDEST=<bench folder> -P publish.cmake")
endif()
# report.py writes RESULTS.md last, after the figures and plots.
if(NOT EXISTS "${REPORT}/RESULTS.md" OR NOT IS_DIRECTORY "${REPORT}/results")
    message(FATAL_ERROR "no finished benchmark report in ${REPORT}; make one first with\n"
                        "  cmake --build --preset bench")
endif()

set(incoming "${DEST}/results.publishing")
file(REMOVE_RECURSE "${incoming}")
file(COPY "${REPORT}/results/" DESTINATION "${incoming}")
file(COPY_FILE "${REPORT}/RESULTS.md" "${DEST}/RESULTS.md.publishing")
file(REMOVE_RECURSE "${DEST}/results")
file(RENAME "${incoming}" "${DEST}/results")
file(RENAME "${DEST}/RESULTS.md.publishing" "${DEST}/RESULTS.md")
message(STATUS "Published ${REPORT} to ${DEST}")
