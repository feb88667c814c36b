# How each program meets the C library.
include_guard(GLOBAL)
include(sanitizers)

# Dynamic against libc.so.6 alone: C++ runtime libraries the code does not use
# must not show up as NEEDED entries.
function(link_libc_only target)
    target_link_options(${target} PRIVATE -Wl,--as-needed)
endfunction()

# Static against libc.a, as a static PIE so that the hardening still holds.
# The target's own PIE property is cleared: CMake would add -pie after
# -static-pie, and the last of the two wins, giving a dynamic program. The
# objects are compiled position-independent by their own targets.
# Sanitizer runtimes cannot be linked statically, so those builds stay dynamic.
function(link_static_pie target)
    if(SANITIZER STREQUAL "")
        set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE)
        target_link_options(${target} PRIVATE -static-pie)
    endif()
endfunction()

# A static program carries the C library it was linked with. Right after each
# link, the version of the installed libc6-dev (Debian's name for it) is
# written to built_using_file, for the Debian package's Built-Using field
# (packaging.cmake reads it);
# where dpkg-query cannot say, the file is removed, and only the Debian
# package step then stops.
set(built_using_file "${PROJECT_BINARY_DIR}/school_records.built-using")
function(record_built_using target)
    add_custom_command(
        TARGET ${target}
        POST_BUILD
        COMMAND sh -c [[dpkg-query -W -f='${source:Package} (= ${source:Version})' libc6-dev >"$1.part" 2>/dev/null && mv "$1.part" "$1" || rm -f "$1.part" "$1"]]
                sh "${built_using_file}"
        VERBATIM)
endfunction()
