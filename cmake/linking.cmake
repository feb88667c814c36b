# How each program meets the C library.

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
