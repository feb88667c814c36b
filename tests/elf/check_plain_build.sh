#!/bin/sh
# Builds the project the plain way, with no preset and no option but Ninja as
# the generator, as on a machine with only g++, CMake and Ninja (make is out
# of reach: a `make` that fails comes first on PATH), and checks that it
# gives the shipped programs: hardened, each object compiled with the
# hardening flags and PIE asked for on the link line (both read from the
# tree's build.ninja, since some of it no built file shows), the right link
# shapes, and the same bytes as the release build.
#   check_plain_build.sh SOURCE_DIR RELEASE_BIN_DIR
. "$(dirname "$0")/../support/test-lib.sh"
source_dir=$1
release_bin=$2
here=$(dirname "$0")

mkdir "$work/no-make"
for tool in make gmake; do
    printf '#!/bin/sh\necho "%s is out of reach here" >&2\nexit 127\n' "$tool" >"$work/no-make/$tool"
    chmod +x "$work/no-make/$tool"
done
PATH="$work/no-make:$PATH"
configure_and_build "$source_dir" "$work/build" || finish
ninja -C "$work/build" -t commands bin/mutex_sum | tail -n 1 | grep -q -- ' -pie ' || fail "mutex_sum is linked without -pie"
run_check "$here/check_compile_flags.sh" "$work/build" mutex_sum school_records
for program in mutex_sum school_records; do
    run_check "$here/check_elf.sh" hardened "$work/build/bin/$program"
    run_check cmp "$work/build/bin/$program" "$release_bin/$program"
done
run_check "$here/check_elf.sh" libc-only "$work/build/bin/mutex_sum"
run_check "$here/check_elf.sh" static-pie "$work/build/bin/school_records"
finish
