# Where the hot loops fall. mutex_sum spends its time in one short loop, and
# that loop costs a few percent more when it straddles a 64-byte line, which
# it does or not by the accident of the code before it. Every loop head is
# therefore aligned to a line, so that the program's speed rests on its code,
# not on where its loop happened to land; the benchmark yardsticks are built
# the same way, so that comparisons measure code, not placement. The release
# tests check that the loop of mutex_sum's worker lies in one line.
include_guard(GLOBAL)
add_library(project_code_layout INTERFACE)
target_compile_options(project_code_layout INTERFACE -falign-loops=64)
