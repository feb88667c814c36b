#!/bin/sh
# Builds the Debian package from a release build tree, checks its metadata
# and contents, unpacks it into a scratch folder (no system install) and runs
# both programs from there. The package is made beside a dpkg-query that
# names another glibc, as after an upgrade of libc6-dev since the link:
# Built-Using must still name the glibc that school_records was linked with.
#   check_package.sh BUILD_DIR VERSION
build=$1
version=$2
. "$(dirname "$0")/package-lib.sh"

linked_glibc=$(dpkg-query -W -f='${source:Version}' libc6-dev)
mkdir "$work/upgraded"
printf '#!/bin/sh\nprintf "glibc (= 9.99-upgraded)"\n' >"$work/upgraded/dpkg-query"
chmod +x "$work/upgraded/dpkg-query"
deb=$(PATH="$work/upgraded:$PATH" make_deb "$build" "$work/package")

expect_field() {
    actual=$(dpkg-deb -f "$deb" "$1")
    case $actual in
    $2) ;;
    *)
        fail "field $1 is '$actual', expected '$2'"
        ;;
    esac
}
expect_field Package mutex-sum-school-records
expect_field Version "$version"
expect_field Architecture amd64
expect_field Maintainer '?*<?*@?*>'
expect_field Description '?*'
expect_field Depends '*libc6 (>= 2.34)*'
# The glibc whose static archive school_records carries.
expect_field Built-Using "glibc (= $linked_glibc)"

expect_root_owned "$deb"

dpkg-deb -x "$deb" "$work/root"
# Installed-Size as dpkg-gencontrol counts the tree it packs: each regular
# file and link in KiB, rounded up one by one, and 1 KiB for each folder,
# the top one included.
counted=$(find "$work/root" -printf '%y %s\n' |
    awk '{ kib += ($1 == "f" || $1 == "l") ? int(($2 + 1023) / 1024) : 1 } END { print kib }')
expect_field Installed-Size "$counted"
doc=usr/share/doc/mutex-sum-school-records
expect_exactly "$work/root" usr/bin/mutex_sum usr/bin/school_records usr/share/man/man1/mutex_sum.1.gz \
    usr/share/man/man1/school_records.1.gz $doc/README.md $doc/changelog.gz $doc/copyright \
    usr/share/lintian/overrides/mutex-sum-school-records
expect_programs "$work/root/usr/bin"
finish
