# Warnings for the project's own code, carried by an interface target so that
# test and third-party code keep their own settings.
# Every warning stays on in every build; only the developer presets and CI
# make them errors, so that a newer compiler cannot stop a user's build.
include_guard(GLOBAL)
option(WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

add_library(project_warnings INTERFACE)
target_compile_options(
    project_warnings
    INTERFACE -Wall
              -Wextra
              -Wpedantic
              -Wconversion
              -Wsign-conversion
              -Wshadow
              -Wcast-qual
              -Wcast-align
              -Wformat=2
              -Wundef
              -Wnull-dereference
              -Wdouble-promotion
              -Wimplicit-fallthrough
              $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(project_warnings INTERFACE -Wduplicated-cond -Wduplicated-branches -Wlogical-op
                                                      $<$<COMPILE_LANGUAGE:CXX>:-Wuseless-cast>)
endif()
if(WARNINGS_AS_ERRORS)
    target_compile_options(project_warnings INTERFACE -Werror)
endif()
