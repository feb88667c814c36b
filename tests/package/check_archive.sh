#!/bin/sh
# Makes a binary archive of a release build tree (KIND tgz or txz), checks
# that tar can read it, and that it unpacks to exactly the install tree, with
# both programs working from there.
#   check_archive.sh BUILD_DIR KIND VERSION
. "$(dirname "$0")/package-lib.sh"

archive=$(make_package "$1" "$work/package" "$2")
expect_root_owned "$archive"
mkdir "$work/root"
tar -xf "$archive" -C "$work/root"
# Everything sits in one top folder named after the package.
expect_install_tree "$1" "$work/root/mutex-sum-school-records-$3-Linux"
finish
