#!/bin/sh
# Makes every package (the .deb, the TGZ and TXZ archives, the source
# package) from two copies of the sources, each the top of its own git work
# tree: one in the scratch folder under umask 022, the other on another file
# system (tmpfs, /dev/shm) under umask 077, a second later, at another path.
# A third set is made from the first copy's source package, unpacked where
# no git work tree lies above it, as a distribution builds it. Each set must
# be identical to the first, byte for byte. A .deb made with
# SOURCE_DATE_EPOCH set must take its time stamps from it.
#   check_reproducible.sh SOURCE_DIR
. "$(dirname "$0")/package-lib.sh"
other=$(mktemp -d /dev/shm/reproducible.XXXXXX)
at_exit 'rm -rf -- "$other"'

filesystem() {
    stat -f -c %T "$1"
}
[ "$(filesystem "$work")" != "$(filesystem "$other")" ] ||
    echo "note: $work and $other are both on $(filesystem "$work"); the packages are compared across paths only"

unset SOURCE_DATE_EPOCH
# Each subshell keeps its umask to itself.
(
    umask 022
    copy_as_commit "$1" "$work/first/src"
    build_release "$work/first/src" "$work/first/build"
    make_all_packages "$work/first/build" "$work/first/packages"
)
sleep 1
(
    umask 077
    copy_as_commit "$1" "$other/second copy/src"
    build_release "$other/second copy/src" "$other/second copy/build"
    make_all_packages "$other/second copy/build" "$other/second copy/packages"
)
unpacked="$work/unpacked"
mkdir "$unpacked"
tar -xzf "$work/first/packages/source/"*.tar.gz -C "$unpacked"
if git -C "$unpacked" rev-parse --git-dir >/dev/null 2>&1; then
    fail "$unpacked lies in a git work tree, so the source package cannot be built out of git here"
fi
(
    umask 022
    src=$(find "$unpacked" -mindepth 1 -maxdepth 1)
    build_release "$src" "$unpacked/build"
    make_all_packages "$unpacked/build" "$unpacked/packages"
)

for kind in deb tgz txz source; do
    for package in "$work/first/packages/$kind"/*.*; do
        name=$(basename "$package")
        if cmp "$package" "$other/second copy/packages/$kind/$name" &&
            cmp "$package" "$unpacked/packages/$kind/$name"; then
            echo "$name: $(sha256sum <"$package" | cut -d' ' -f1), the same from both copies and the source package"
        else
            fail "$name is not the same from both copies and the source package"
        fi
    done
done

stamped=$(SOURCE_DATE_EPOCH=1000000000 make_deb "$work/first/build" "$work/stamped")
expect_stamps "$stamped" 1000000000 SOURCE_DATE_EPOCH
finish
