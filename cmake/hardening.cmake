include_guard(GLOBAL)
include(sanitizers)

# Hardening for the programs: fortified libc calls, stack and control-flow
# protection, and a read-only, non-executable image. PIE comes from
# defaults.cmake. On by default, so that a plain configure gives the shipped
# programs; sanitizer builds leave it off, since their runtimes replace the
# very functions it fortifies.
if(SANITIZER STREQUAL "")
    set(hardening_default ON)
else()
    set(hardening_default OFF)
endif()
option(ENABLE_HARDENING "Build the programs with hardening flags" ${hardening_default})

# The flags are also listed on their own, so that the ELF checks
# (tests/elf) can build fixtures that lack exactly one of them.
set(hardening_compile_options -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -fstack-protector-strong -fstack-clash-protection
    -fcf-protection=full)
set(hardening_link_options -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)

add_library(project_hardening INTERFACE)
if(ENABLE_HARDENING)
    # -fcf-protection marks every function entry for IBT and SHSTK, but the
    # linked programs carry no CET property: Debian 12's crt1, crti and crtn
    # objects are not marked, so the linker drops it.
    target_compile_options(project_hardening INTERFACE ${hardening_compile_options})
    target_link_options(project_hardening INTERFACE ${hardening_link_options})
endif()
