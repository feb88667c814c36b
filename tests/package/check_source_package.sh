#!/bin/sh
# Makes the source package of a build tree and checks that it holds exactly
# the files git would commit (tracked ones and new ones it does not ignore),
# with their executable bits: no build tree and no .git. Exits 77, which the
# test reports as skipped, where the source folder is not the top of a git
# work tree, since git then cannot say which files those are.
#   check_source_package.sh SOURCE_DIR BUILD_DIR VERSION
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) &&
    [ "$(cd "$top" && pwd -P)" = "$(cd "$source_dir" && pwd -P)" ] || {
    echo "$source_dir is not the top of a git work tree: the check was skipped"
    exit 77
}

tarball=$(make_package "$2" "$work/package" TGZ CPackSourceConfig.cmake)
mkdir "$work/root"
tar -xzf "$tarball" -C "$work/root"
root="$work/root/mutex-sum-school-records-$3"
# shellcheck disable=SC2046 # one argument a file; the project's names hold no spaces
expect_exactly "$root" $(git -C "$source_dir" ls-files --cached --others --exclude-standard)
for script in $(git -C "$source_dir" ls-files --stage | sed -n 's/^100755 [0-9a-f]* 0\t//p'); do
    [ -x "$root/$script" ] || {
        echo "$script lost its executable bit" >&2
        status=1
    }
done
exit $status
