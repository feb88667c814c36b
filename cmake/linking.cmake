# How each program meets the C library.

# Dynamic against libc.so.6 alone: C++ runtime libraries the code does not use
# must not show up as NEEDED entries.
function(link_libc_only target)
    target_link_options(${target} PRIVATE -Wl,--as-needed)
endfunction()

# Static against libc.a, as a static PIE so that the hardening still holds.
# Sanitizer runtimes cannot be linked statically, so those builds stay dynamic.
function(link_static_pie target)
    if(SANITIZER STREQUAL "")
        target_link_options(${target} PRIVATE -static-pie)
    endif()
endfunction()
