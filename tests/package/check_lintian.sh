#!/bin/sh
# Runs lintian at every level on the Debian package of a release build tree.
# Any tag fails, an override that does not fire included (unused-override,
# but for the one pair of names below); the overrides that do fire are shown
# with their reasons. Lintian writes nothing outside the scratch folder: /tmp
# gains none of its temporary files. Exits 77, which the test reports as skipped, where
# lintian is not installed.
#   check_lintian.sh BUILD_DIR
. "$(dirname "$0")/package-lib.sh"
command -v lintian >/dev/null || skip "lintian is not installed (Debian package lintian)"

deb=$(make_deb "$1" "$work/package")
# With --show-overrides lintian counts an overridden tag as a failure, so it
# is told to fail on nothing and its tags are judged here: "O:" (an override
# that fired) and "N:" (its reason) are the only lines allowed.
# Lintian leaves some of its temporary files behind (on Debian 12, its
# mldbm-elf-* databases), so its TMPDIR is a folder of the scratch folder,
# which goes with the test, and /tmp must gain no file named as those are.
mkdir "$work/tmp"
ls -A /tmp >"$work/tmp-before"
TMPDIR="$work/tmp" lintian --pedantic --display-info --display-experimental --show-overrides --fail-on none "$deb" \
    >"$work/tags" 2>"$work/stderr" || fail "lintian failed"
ls -A /tmp >"$work/tmp-after"
# The names lintian left, less their random last eight characters; mldbm-
# where it left none.
stems=$(ls -A "$work/tmp" | sed 's/.\{8\}$//' | sort -u)
for stem in ${stems:-mldbm-}; do
    comm -13 "$work/tmp-before" "$work/tmp-after" | awk -v stem="$stem" 'index($0, stem) == 1' >"$work/tmp-gained"
    if [ -s "$work/tmp-gained" ]; then
        fail "lintian left files in /tmp: $(paste -sd ' ' - <"$work/tmp-gained")"
    fi
done
cat "$work/tags"
if grep -v '^running with root privileges is not recommended!$' "$work/stderr" >&2; then
    fail "lintian wrote the warnings above"
fi
# One fact, two names: lintian releases name the static PIE school_records
# either as a shared library without libc or as a statically linked binary,
# and the package overrides both. Exactly one must fire; the other's
# override is then unused on this release, which is allowed for these two
# alone.
static_tags='shared-library-lacks-prerequisites|statically-linked-binary'
fired=$(grep -Ec "^O: [^ ]+: ($static_tags) \[usr/bin/school_records\]$" "$work/tags") || true
[ "$fired" -eq 1 ] || fail "school_records is overridden under $fired of the two names for a static program, not one"
grep -Ev "^I: [^ ]+: unused-override ($static_tags) \[usr/bin/school_records\] " "$work/tags" >"$work/judged" || true
if grep -qv '^[ON]: ' "$work/judged"; then
    fail "lintian reports tags"
fi
finish
