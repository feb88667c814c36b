#!/bin/sh
# Makes every package (the .deb, the TGZ and TXZ archives, the source
# package) from two copies of the sources, each the top of its own git work
# tree: one in the scratch folder under umask 022, the other on another file
# system (tmpfs, /dev/shm) under umask 077, a second later, at another path,
# and, where this runs as root, by the user nobody, so that a package that
# took its owners from its maker would differ. A third set is made from the
# first copy's source package, unpacked where no git work tree lies above it,
# as a distribution builds it, into a folder whose name ends in `]`. Each set
# must be identical to the first, byte for byte, and owned by 0/0 throughout.
# A .deb made with SOURCE_DATE_EPOCH set must take its time stamps from it,
# whether that time lies before the files' own or after it.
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
# Decided here: a skip noted inside the subshell would be lost with it.
by_nobody=""
if can_switch_user nobody; then
    by_nobody=1
elif [ "$(id -u)" -eq 0 ]; then
    skip_later "the second copy is made by root: another user needs setpriv and the user nobody"
fi
(
    umask 077
    second="$other/second copy"
    copy_as_commit "$1" "$second/src"
    if [ -n "$by_nobody" ]; then
        # The copy's own test library, since nobody may not read this one.
        chown -R nobody:nogroup "$other"
        as_user nobody env HOME="$other" sh -c \
            '. "$(dirname "$0")/package-lib.sh"; build_release "$1/src" "$1/build"; make_all_packages "$1/build" "$1/packages"' \
            "$second/src/tests/package/check_reproducible.sh" "$second"
    else
        build_release "$second/src" "$second/build"
        make_all_packages "$second/build" "$second/packages"
    fi
)
# Out of the subshell, whose failures the test would not see.
if [ -n "$by_nobody" ] && [ "$(stat -c %U "$other/second copy/build/CMakeCache.txt")" != nobody ]; then
    fail "the second copy's build tree is not nobody's, so nobody did not make its packages"
fi
unpacked="$work/unpacked"
mkdir "$unpacked"
tar -xzf "$work/first/packages/source/"*.tar.gz -C "$unpacked"
if git -C "$unpacked" rev-parse --git-dir >/dev/null 2>&1; then
    fail "$unpacked lies in a git work tree, so the source package cannot be built out of git here"
fi
# A name that ends in `]` closes a CMake bracket argument too early unless
# the build tree quotes it with care.
mv "$unpacked"/mutex-sum-school-records-* "$unpacked/release [1]"
(
    umask 022
    build_release "$unpacked/release [1]" "$unpacked/build"
    make_all_packages "$unpacked/build" "$unpacked/packages"
)

for kind in deb tgz txz source; do
    for package in "$work/first/packages/$kind"/*.*; do
        name=$(basename "$package")
        same=1
        cmp "$package" "$other/second copy/packages/$kind/$name" || {
            same=""
            fail "$name is not the same from the second copy"
        }
        cmp "$package" "$unpacked/packages/$kind/$name" || {
            same=""
            fail "$name is not the same from the unpacked source package"
        }
        [ -z "$same" ] ||
            echo "$name: $(sha256sum <"$package" | cut -d' ' -f1), the same from both copies and the source package"
        for set in "$work/first" "$other/second copy" "$unpacked"; do
            expect_root_owned "$set/packages/$kind/$name"
        done
    done
done

# stamped_at EPOCH: a .deb made with SOURCE_DATE_EPOCH=EPOCH carries EPOCH.
stamped_at() {
    stamped=$(SOURCE_DATE_EPOCH=$1 make_deb "$work/first/build" "$work/stamped-$1")
    expect_stamps "$stamped" "$1" "SOURCE_DATE_EPOCH $1"
}
test_case "SOURCE_DATE_EPOCH before the build (2001)" stamped_at 1000000000
test_case "SOURCE_DATE_EPOCH after the build (2100)" stamped_at 4102444800
finish
