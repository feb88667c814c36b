include_guard(GLOBAL)

# One sanitizer set per build tree, applied to everything in it, so that the
# programs, the libraries and the tests agree on the runtime.
set(SANITIZER
    ""
    CACHE STRING "Sanitizer build: empty, 'address' (with undefined) or 'thread'")
set_property(CACHE SANITIZER PROPERTY STRINGS "" address thread)

if(SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown SANITIZER '${SANITIZER}'")
endif()

# Clang's address build also carries libFuzzer's coverage hooks, so that the
# fuzz targets are steered by the project's own code; `fuzzing` says so to
# tests/fuzz.
if(SANITIZER STREQUAL "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    set(fuzzing ON)
else()
    set(fuzzing OFF)
endif()
