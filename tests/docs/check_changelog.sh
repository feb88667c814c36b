#!/bin/sh
# The release's date is the changelog's latest entry, packaging/changelog,
# and what reads it reads it alike. This checks:
#   - cmake/changelog.cmake's changelog_day, which dates the manual pages,
#     on a table of signature lines: one- and two-digit days and months on
#     either side of 10, the last day of the year, and a time west of
#     Greenwich that is the next day in UTC (the day named is the day);
#   - the latest entry of packaging/changelog: its weekday is its date's,
#     as GNU date, which packaging/package.cmake reads the date with, and
#     Debian's tools would have it (neither looks at the weekday itself);
#   - this build tree's manual pages carry that entry's day.
#   check_changelog.sh SOURCE_DIR BUILD_DIR
. "$(dirname "$0")/../support/test-lib.sh"
src=$1
build=$2

cat >"$work/day.cmake" <<'EOF'
list(APPEND CMAKE_MODULE_PATH "${SOURCE_DIR}/cmake")
include(changelog)
changelog_day(day "${CHANGELOG}")
message("${day}")
EOF

# day_of SIGNED DAY: an entry signed SIGNED is of the day DAY.
day_of() {
    {
        echo "mutex-sum-school-records (1.0.0) unstable; urgency=medium"
        echo
        echo "  * An entry."
        echo
        echo " -- Maintainers <maintainers@example.org>  $1"
    } >"$work/changelog"
    got=$(cmake -DSOURCE_DIR="$src" -DCHANGELOG="$work/changelog" -P "$work/day.cmake" 2>&1) || {
        fail "changelog_day refuses \"$1\": $got"
        return
    }
    [ "$got" = "$2" ] || fail "cmake/changelog.cmake: changelog_day reads \"$1\" as $got, not $2"
}

while IFS='|' read -r signed day; do
    test_case "an entry signed $signed is of $day" day_of "$signed" "$day"
done <<'EOF'
Sun, 20 Dec 2026 00:00:00 +0000|2026-12-20
Thu, 05 Mar 2020 23:30:00 -0500|2020-03-05
Fri, 1 Oct 2021 12:00:00 +0200|2021-10-01
Sun, 10 Jan 2021 08:00:00 +0000|2021-01-10
Tue, 09 Nov 2021 00:00:00 +1400|2021-11-09
Thu, 31 Dec 2020 23:59:59 -1200|2020-12-31
EOF

# The latest entry's date, and the line it is on.
line=$(grep -n '^ -- ' "$src/packaging/changelog" | head -n 1 | cut -d: -f1)
signed=$(sed -n "${line}s/^ -- .*>  //p" "$src/packaging/changelog")

weekday_is_the_dates() {
    weekday=${signed%%,*}
    date_part=$(echo "$signed" | sed 's/^[A-Za-z]*, \([0-9]* [A-Za-z]* [0-9]*\) .*/\1/')
    is=$(LC_ALL=C date -u -d "$date_part" +%a) || {
        fail "packaging/changelog:$line: GNU date cannot read the date $date_part"
        return
    }
    [ "$weekday" = "$is" ] ||
        fail "packaging/changelog:$line: the latest entry is signed on a $weekday, but $date_part is a $is"
}

pages_carry_the_day() {
    date_part=$(echo "$signed" | sed 's/^[A-Za-z]*, \([0-9]* [A-Za-z]* [0-9]*\) .*/\1/')
    day=$(LC_ALL=C date -u -d "$date_part" +%F)
    for page in mutex_sum school_records; do
        heading=$(head -n 1 "$build/man/$page.1")
        case $heading in
        ".TH "*" 1 \"$day\" "*) ;;
        *) fail "$build/man/$page.1 is not dated $day, packaging/changelog:$line's day: $heading" ;;
        esac
    done
}

test_case "the changelog's latest entry is signed on its date's weekday" weekday_is_the_dates
test_case "the manual pages of this build tree carry the changelog's day" pages_carry_the_day
finish
