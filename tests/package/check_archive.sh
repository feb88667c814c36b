#!/bin/sh
# Makes a binary archive of a release build tree (KIND tgz or txz), checks
# its name and that it is compressed as the name says (tar would unpack
# either compression under either name), that tar lists exactly the install
# tree's folders and files, each with its mode (0755 for folders and the
# programs, 0644 for the rest), and that it unpacks to exactly the install
# tree, with both programs working from there.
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
# Everything sits in one top folder named after the package.
top=mutex-sum-school-records-$3-Linux
installed_files "$1" | top=$top awk '{
        n = split($0, part, "/"); folder = ENVIRON["top"] "/"; print "drwxr-xr-x " folder
        for (i = 1; i < n; i++) { folder = folder part[i] "/"; print "drwxr-xr-x " folder }
        print (part[1] == "bin" ? "-rwxr-xr-x " : "-rw-r--r-- ") folder part[n] }' | sort -u >"$work/want-list"
tar -tvf "$archive" >"$work/listing" || fail "tar could not list $archive"
awk '{ print $1, $6 }' "$work/listing" | sort >"$work/list"
diff -u "$work/want-list" "$work/list" >&2 || fail "the $2 archive does not list the install tree with its modes (- expected, + the archive)"
mkdir "$work/root"
tar -xf "$archive" -C "$work/root" || fail "tar could not unpack $archive"
expect_install_tree "$1" "$work/root/$top"
finish
