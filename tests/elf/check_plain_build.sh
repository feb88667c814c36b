#!/bin/sh
# Builds the project the plain way, with no preset and no option but Ninja as
# the generator, as on a machine with only g++, CMake and Ninja (make is out
# of reach: a `make` that fails comes first on PATH), and checks that it
# gives the shipped programs: hardened, PIE asked for on the link line, the
# right link shapes, and the same bytes as the release build.
#   check_plain_build.sh SOURCE_DIR RELEASE_BIN_DIR
set -eu
source_dir=$1
release_bin=$2
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

mkdir "$work/no-make"
for tool in make gmake; do
    printf '#!/bin/sh\necho "%s is out of reach here" >&2\nexit 127\n' "$tool" >"$work/no-make/$tool"
    chmod +x "$work/no-make/$tool"
done
PATH="$work/no-make:$PATH"
cmake -S "$source_dir" -B "$work/build" -G Ninja >"$work/log" 2>&1 && cmake --build "$work/build" >>"$work/log" 2>&1 || {
    cat "$work/log" >&2
    exit 1
}
ninja -C "$work/build" -t commands bin/mutex_sum | tail -n 1 | grep -q -- ' -pie ' || {
    echo "mutex_sum is linked without -pie" >&2
    status=1
}
for program in mutex_sum school_records; do
    "$here/check_elf.sh" hardened "$work/build/bin/$program" || status=1
    cmp "$work/build/bin/$program" "$release_bin/$program" || status=1
done
"$here/check_elf.sh" libc-only "$work/build/bin/mutex_sum" || status=1
"$here/check_elf.sh" static-pie "$work/build/bin/school_records" || status=1
exit $status
