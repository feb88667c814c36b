#!/bin/sh
# The manual pages are dated by the changelog's latest entry and by nothing
# else: not the clock, not SOURCE_DATE_EPOCH. A copy of the sources whose
# latest entry is signed on a day that is neither today nor the epoch's,
# late in the evening west of Greenwich (the next day in UTC), is configured
# as a clone, the top of its own git work tree, and then as the source
# package made from it, unpacked outside git, both with SOURCE_DATE_EPOCH
# set. Every page must carry the day the entry names.
#   check_man_date.sh SOURCE_DIR
. "$(dirname "$0")/../support/test-lib.sh"
signed="Thu, 05 Mar 2020 23:30:00 -0500"
day=2020-03-05
SOURCE_DATE_EPOCH=1000000000
export SOURCE_DATE_EPOCH

# The sources as a clone holds them, committed with the changed entry.
src="$work/src"
copy_work_tree "$1" "$src"
sed -i "0,/^ -- /s/^\( -- .*>  \).*/\1$signed/" "$src/packaging/changelog"
git -C "$src" init -q
git -C "$src" add -A
git -C "$src" -c user.name=scratch -c user.email=scratch@example.org commit -q -m "signed on another day"

# expect_pages_dated BUILD_DIR WHAT: each page of BUILD_DIR carries $day.
expect_pages_dated() {
    for page in mutex_sum school_records; do
        heading=$(head -n 1 "$1/man/$page.1")
        case $heading in
        ".TH "*" 1 \"$day\" "*) echo "$page.1 from $2: $heading" ;;
        *) fail "$page.1 from $2 is not dated $day, the changelog's day: $heading" ;;
        esac
    done
}

configure() {
    cmake -S "$1" -B "$2" -G Ninja >"$2.log" 2>&1 || {
        cat "$2.log" >&2
        exit 1
    }
}

configure "$src" "$src/build"
expect_pages_dated "$src/build" "a clone"

mkdir "$work/package" "$work/unpacked"
cmake -DKIND=src -DOUT_DIR="$work/package" -P "$src/build/package.cmake" >"$work/package.log" 2>&1 || {
    cat "$work/package.log" >&2
    exit 1
}
tar -xzf "$work/package/"*.tar.gz -C "$work/unpacked"
unpacked=$(find "$work/unpacked" -mindepth 1 -maxdepth 1)
if git -C "$unpacked" rev-parse --git-dir >/dev/null 2>&1; then
    fail "$unpacked lies in a git work tree, so the source package cannot be configured out of git here"
fi
configure "$unpacked" "$unpacked/build"
expect_pages_dated "$unpacked/build" "the unpacked source package"
finish
