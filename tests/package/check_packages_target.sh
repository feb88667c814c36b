#!/bin/sh
# The packages target, as the README gives it, at this machine's
# parallelism, under Ninja and under make: its four jobs run at once, and
# must share nothing that one of them could take from another. Each row
# builds a fresh tree and runs the target in it a number of times, each time
# from a tree that holds no package: every run must succeed and leave all
# four, each the same bytes as made by its own target alone, one after
# another, and no staging folder. Since the jobs race, the rows of this
# user's own tree run it PACKAGES_TRIES times (25 unless set; a race that
# fails one run in ten got through 4 in one test of three). Where this runs
# as root and can run as nobody, two more rows give the tree to nobody and
# run it 4 times as root, as `sudo cmake --build ... --target packages` does
# on a user's tree: root may leave nothing in the tree that its owner needs,
# and the owner's own targets must work after it.
#   check_packages_target.sh SOURCE_DIR VERSION
version=$2
. "$(dirname "$0")/package-lib.sh"
unset SOURCE_DATE_EPOCH
tries=${PACKAGES_TRIES:-25}
jobs=$(nproc)
names="mutex-sum-school-records_${version}_amd64.deb mutex-sum-school-records-$version-Linux.tar.gz
mutex-sum-school-records-$version-Linux.tar.xz mutex-sum-school-records-$version.tar.gz"

# A folder that the user nobody may enter, where the sources and the trees
# lie; the sources are nobody's where the rows of nobody's trees run.
shared=$(mktemp -d)
chmod 0755 "$shared"
at_exit 'rm -rf -- "$shared"'
copy_as_commit "$1" "$shared/src"
if can_switch_user nobody; then
    chown -R nobody:nogroup "$shared/src"
    # As sudo does, which is what lets root's git read the owner's clone.
    SUDO_UID=$(id -u nobody)
    export SUDO_UID
fi

# as_owner COMMAND...: runs COMMAND as the owner of the tree being tested,
# $owner: this user, or nobody.
as_owner() {
    if [ "$owner" = "$(id -un)" ]; then
        "$@"
    else
        as_user "$owner" env HOME="$shared" "$@"
    fi
}

# take_packages BUILD_DIR FOLDER: moves the four packages from BUILD_DIR
# into FOLDER, made here, and fails naming those missing; BUILD_DIR then
# holds none, nor any staging folder.
take_packages() {
    mkdir "$2" || return 1
    for name in $names; do
        if [ -f "$1/$name" ]; then
            mv -- "$1/$name" "$2/" || return 1
        else
            fail "$name was not made"
        fi
    done
    [ -z "$(ls -A "$1/_packaging")" ] || fail "staging folders are left: $(ls -A "$1/_packaging")"
}

# same_packages FOLDER REFERENCE: FOLDER's packages are the same bytes as
# REFERENCE's.
same_packages() {
    for name in $names; do
        [ ! -f "$1/$name" ] || cmp -s -- "$2/$name" "$1/$name" || fail "$1/$name is not the package made alone"
    done
}

# expect_nothing_of_mine BUILD_DIR: where BUILD_DIR is another user's, this
# user owns nothing in it, but the dependency lists of make's rules, which
# they write as whoever builds and replace when they change (the owner's
# build below does).
expect_nothing_of_mine() {
    [ "$(stat -c %u "$1")" -ne "$(id -u)" ] || return 0
    mine=$(find "$1" -user "$(id -u)" ! -path "$1/*/CMakeFiles/*/compiler_depend.make" \
        ! -path "$1/*/CMakeFiles/*/compiler_depend.internal")
    [ -z "$mine" ] || fail "left as $(id -un)'s in the owner's tree: $mine"
}

# packages_target WHO BUILD_DIR FOLDER: WHO (as_owner, or env for this user)
# runs the packages target of BUILD_DIR at this machine's parallelism, which
# must succeed; its packages go into FOLDER.
packages_target() {
    "$1" cmake --build "$2" --target packages --parallel "$jobs" >"$2.log" 2>&1 || {
        cat "$2.log" >&2
        fail "the packages target failed"
    }
    take_packages "$2" "$3"
}

# packages_row GENERATOR OWNER TRIES: a fresh tree of OWNER's, built with
# GENERATOR; the packages target TRIES times, by this user, the first in a
# tree that never made a package; then, by OWNER, a change to a source and
# the build, and each package by its own target, one after another, which
# every try's must equal; then, where OWNER is not this user, the packages
# target once more, by OWNER.
packages_row() {
    owner=$2
    tree="$shared/build $1 $2"
    mkdir "$tree" && chown "$owner" "$tree" || return 1
    as_owner sh -c 'cmake -S "$1" -B "$2" -G "$3" -DCMAKE_BUILD_TYPE=Release && cmake --build "$2"' \
        sh "$shared/src" "$tree" "$1" >"$tree.log" 2>&1 || {
        cat "$tree.log" >&2
        fail "the build with $1 failed"
        return 1
    }
    try=1
    while [ "$try" -le "$3" ]; do
        packages_target env "$tree" "$tree.try$try"
        expect_nothing_of_mine "$tree"
        try=$((try + 1))
    done
    as_owner touch "$shared/src/mutex_sum/main_slowest.cpp" || return 1
    as_owner cmake --build "$tree" >"$tree.log" 2>&1 || {
        cat "$tree.log" >&2
        fail "the owner's build failed"
    }
    for kind in deb tgz txz src; do
        as_owner cmake --build "$tree" --target "package_$kind" >"$tree.log" 2>&1 || {
            cat "$tree.log" >&2
            fail "the owner's package_$kind target failed"
        }
    done
    take_packages "$tree" "$tree.alone"
    try=1
    while [ "$try" -le "$3" ]; do
        same_packages "$tree.try$try" "$tree.alone"
        try=$((try + 1))
    done
    if [ "$owner" != "$(id -un)" ]; then
        packages_target as_owner "$tree" "$tree.owner"
        same_packages "$tree.owner" "$tree.alone"
    fi
    rm -rf -- "$tree"*
}
me=$(id -un)
test_case "Ninja: the packages target at once, $tries times: all four, as made alone" packages_row Ninja "$me" "$tries"
test_case "make: the packages target at once, $tries times: all four, as made alone" \
    packages_row "Unix Makefiles" "$me" "$tries"
if can_switch_user nobody; then
    test_case "Ninja, by root in nobody's tree: all four, nothing of root's left" packages_row Ninja nobody 4
    test_case "make, by root in nobody's tree: all four, nothing of root's left" packages_row "Unix Makefiles" nobody 4
elif [ "$(id -u)" -eq 0 ]; then
    skip_later "root's packaging in another user's tree needs setpriv and the user nobody"
fi
finish
