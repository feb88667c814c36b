# The flags that the programs' own code is built with, as one bundle:
# warnings, hardening and loop placement (each module says why).
include_guard(GLOBAL)
include(warnings)
include(hardening)
include(code_layout)

add_library(project_program_options INTERFACE)
target_link_libraries(project_program_options INTERFACE project_warnings project_hardening project_code_layout)
