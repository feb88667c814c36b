#!/bin/sh
# Checks, from the commands of BUILD_DIR's build.ninja, that every object of
# each ninja TARGET (mutex_sum, say) was compiled with the hardening the
# release claims, each flag the last of its kind on its line, so that no
# later one takes it back. Some of these a built file shows as well
# (check_elf.sh: the stack protector's calls, the CET notes, fortified
# calls); -fstack-clash-protection no built file of these programs can show,
# since its probes come only with a frame larger than a page or an alloca,
# and they have neither.
#   check_compile_flags.sh BUILD_DIR TARGET...
. "$(dirname "$0")/../support/test-lib.sh"
build=$1
shift

ninja -C "$build" -t commands "$@" >"$work/commands" || {
    fail "ninja could not list the commands of $* in $build"
    finish
}
# A compile is the one command that names its object right before -c.
sed -n 's/.* -o \([^ ]*\.o\) -c .*/\1 &/p' "$work/commands" >"$work/compiles"
[ -s "$work/compiles" ] || fail "$build: no compile command among those of $*"
while read -r object command; do
    words=$(printf '%s\n' "$command" | tr ' ' '\n')
    for kind in '-f(no-)?stack-protector(-[a-z]+)? -fstack-protector-strong' \
        '-f(no-)?stack-clash-protection -fstack-clash-protection' \
        '-f(no-)?cf-protection(=[a-z]+)? -fcf-protection=full' \
        '-[DU]_FORTIFY_SOURCE(=[0-9]+)? -D_FORTIFY_SOURCE=3'; do
        pattern=${kind% *}
        claimed=${kind#* }
        last=$(printf '%s\n' "$words" | grep -Ex -- "$pattern" | tail -n 1)
        [ "$last" = "$claimed" ] || fail "$object: compiled with ${last:-no flag of its kind} where the release has $claimed"
    done
done <"$work/compiles"
finish
