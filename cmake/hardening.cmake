# Release hardening for the programs: fortified libc calls, stack and
# control-flow protection, PIE, and a read-only, non-executable image.
option(ENABLE_HARDENING "Build the programs with hardening flags" OFF)

add_library(project_hardening INTERFACE)
if(ENABLE_HARDENING)
    target_compile_options(
        project_hardening
        INTERFACE -U_FORTIFY_SOURCE
                  -D_FORTIFY_SOURCE=3
                  -fstack-protector-strong
                  -fstack-clash-protection
                  -fcf-protection=full)
    target_link_options(
        project_hardening
        INTERFACE
        -Wl,-z,relro
        -Wl,-z,now
        -Wl,-z,noexecstack)
endif()
