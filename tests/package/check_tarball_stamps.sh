#!/bin/sh
# Unpacks the sources, as a tarball holds them, inside some other git
# repository (in a folder whose name has a space), builds them the plain way (with Ninja)
# and makes the Debian package: every time stamp in it must be the date of
# the Debian changelog, not the other repository's last commit. Exits 77,
# which the test reports as skipped, where the source folder is not in a git
# work tree, since git then cannot say which files a tarball holds.
#   check_tarball_stamps.sh SOURCE_DIR
set -eu
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

outer="$work/other repository"
git init -q "$outer"
commit_at 2020-01-01T00:00:00Z "$outer" --allow-empty -m other
copy_work_tree "$source_dir" "$outer/src" || {
    echo "$source_dir is not in a git work tree: the check was skipped"
    exit 77
}

unset SOURCE_DATE_EPOCH
build_release "$outer/src" "$outer/src/build"
deb=$(make_deb "$outer/src/build" "$work/package")

epoch=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Timestamp)
expect_stamps "$deb" "$epoch" "the changelog's date"
exit $status
