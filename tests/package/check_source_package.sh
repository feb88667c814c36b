#!/bin/sh
# Makes the source package from a copy of the sources that is the top of its
# own git work tree and also holds what a developer's tree may hold beside
# the commit: an untracked file, a second build tree and an uncommitted edit.
# The package must hold exactly the files of the commit, with the commit's
# content and the modes git records (0755 for executables, 0644 for the
# rest), and the commit's time in packaging/commit-time, and the packaging must warn
# that the edit was left out.
#   check_source_package.sh SOURCE_DIR VERSION
. "$(dirname "$0")/package-lib.sh"

src="$work/src"
copy_as_commit "$1" "$src"
build_release "$src" "$src/build"
echo "not for the package" >"$src/untracked.txt"
build_release "$src" "$src/mybuild"
echo "an edit not committed" >>"$src/README.md"

tarball=$(make_package "$src/build" "$work/package" src)
has_text "$work/package.log" 'uncommitted changes' || fail "the packaging did not warn that the uncommitted edit was left out"
mkdir "$work/root"
tar -xzf "$tarball" -C "$work/root"
root="$work/root/mutex-sum-school-records-$2"
# shellcheck disable=SC2046 # one argument a file; the project's names hold no spaces
expect_exactly "$root" $(git -C "$src" ls-tree -r --name-only HEAD)
git -C "$src" show HEAD:README.md | cmp -s - "$root/README.md" || fail "README.md in the package is not the committed one"
git -C "$src" log -1 --format=%ct | cmp -s - "$root/packaging/commit-time" || fail "packaging/commit-time in the package is not the commit's time: $(cat "$root/packaging/commit-time")"
tar -tvzf "$tarball" | awk '$1 ~ /^-/ { print $1, $6 }' | sed 's|^\([^ ]*\) [^/]*/|\1 |' | sort -k 2 >"$work/modes"
git -C "$src" ls-tree -r HEAD | awk '{ print ($1 == "100755" ? "-rwxr-xr-x" : "-rw-r--r--"), $4 }' |
    sort -k 2 >"$work/git-modes"
diff -u "$work/git-modes" "$work/modes" >&2 || fail "the package's modes are not git's (- git, + package)"
finish
