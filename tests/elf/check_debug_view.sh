#!/bin/sh
# Runs a debug build of mutex_sum under gdb up to main and checks that the
# debugger knows `ans` and `lock` for what they are: `ans` a 64-bit integer,
# zero at start, and `lock` glibc's pthread_mutex_t.
#   check_debug_view.sh GDB MUTEX_SUM
. "$(dirname "$0")/../support/test-lib.sh"
gdb=$1
program=$2
view=$("$gdb" -nx -batch -ex 'break main' -ex run -ex 'print ans' -ex 'ptype lock' "$program" 2>&1) || {
    printf 'gdb failed:\n%s\n' "$view" >&2
    exit 1
}
printf '%s\n' "$view" | grep -Eq '^\$1 = (\(int64_t &\) @0x[0-9a-f]+: )?0$' || fail "print ans does not show a 64-bit integer that is zero"
printf '%s\n' "$view" | grep -Eq '(struct )?__pthread_mutex_s __data;' &&
    printf '%s\n' "$view" | grep -q 'char __size\[40\];' || fail "ptype lock does not show pthread_mutex_t"
if failed; then
    printf '%s\n' "$view" >&2
fi
finish
