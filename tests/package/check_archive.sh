#!/bin/sh
# Makes a binary archive of a release build tree (KIND tgz or txz), checks
# its name and that it is compressed as the name says (tar would unpack
# either compression under either name), that tar can read it, and that it
# unpacks to exactly the install tree, with both programs working from there.
#   check_archive.sh BUILD_DIR KIND VERSION
. "$(dirname "$0")/package-lib.sh"

archive=$(make_package "$1" "$work/package" "$2")
# The first bytes of each compression's stream: gzip's 1f 8b, xz's fd 37 7a 58 5a 00.
case $2 in
tgz) suffix=gz magic=1f8b ;;
txz) suffix=xz magic=fd377a585a00 ;;
*) fail "KIND is '$2': tgz or txz" ;;
esac
[ "$archive" = "$work/package/mutex-sum-school-records-$3-Linux.tar.$suffix" ] ||
    fail "the $2 archive is '$archive', expected mutex-sum-school-records-$3-Linux.tar.$suffix"
head_bytes=$(od -An -tx1 -N "$((${#magic} / 2))" -- "$archive" | tr -d ' \n') || fail "could not read $archive"
[ "$head_bytes" = "$magic" ] || fail "the $2 archive begins with $head_bytes, not the $suffix magic $magic"
expect_root_owned "$archive"
mkdir "$work/root"
tar -xf "$archive" -C "$work/root"
# Everything sits in one top folder named after the package.
expect_install_tree "$1" "$work/root/mutex-sum-school-records-$3-Linux"
finish
