# Publishes a finished benchmark report from the build tree into the source
# tree (the gate's into bench/, the calibration's into bench/calibration/),
# the only steps that write there. Without a finished report
# it refuses and touches nothing; otherwise the new results are copied in
# beside the old ones first, so that a failed copy leaves the old ones whole.
#   cmake -DREPORT=<report folder> -DDEST=<folder> -DPRESET=<preset that makes the report> -P publish.cmake
if(NOT REPORT OR NOT DEST OR NOT PRESET)
    message(FATAL_ERROR "usage: cmake -DREPORT=<report folder> -DDEST=<folder> -DPRESET=<build preset> "
                        "-P publish.cmake")
endif()
# report.py writes RESULTS.md last, after the figures and plots.
if(NOT EXISTS "${REPORT}/RESULTS.md" OR NOT IS_DIRECTORY "${REPORT}/results")
    message(FATAL_ERROR "no finished benchmark report in ${REPORT}; make one first with\n"
                        "  cmake --build --preset ${PRESET}")
endif()

set(incoming "${DEST}/results.publishing")
file(REMOVE_RECURSE "${incoming}")
file(COPY "${REPORT}/results/" DESTINATION "${incoming}")
file(COPY_FILE "${REPORT}/RESULTS.md" "${DEST}/RESULTS.md.publishing")
file(REMOVE_RECURSE "${DEST}/results")
file(RENAME "${incoming}" "${DEST}/results")
file(RENAME "${DEST}/RESULTS.md.publishing" "${DEST}/RESULTS.md")
message(STATUS "Published ${REPORT} to ${DEST}")
