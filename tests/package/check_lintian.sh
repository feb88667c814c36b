#!/bin/sh
# Runs lintian at every level on the Debian package of a release build tree.
# Any tag fails, an override that does not fire included (unused-override);
# the overrides that do fire are shown with their reasons. Exits 77, which
# the test reports as skipped, where lintian is not installed.
#   check_lintian.sh BUILD_DIR
set -eu
command -v lintian >/dev/null || {
    echo "skipped: lintian is not installed (Debian package lintian)"
    exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

deb=$(make_deb "$1" "$work/package")
# With --show-overrides lintian counts an overridden tag as a failure, so it
# is told to fail on nothing and its tags are judged here: "O:" (an override
# that fired) and "N:" (its reason) are the only lines allowed.
lintian --pedantic --display-info --display-experimental --show-overrides --fail-on none "$deb" \
    >"$work/tags" 2>"$work/stderr" || status=1
cat "$work/tags"
grep -v '^running with root privileges is not recommended!$' "$work/stderr" >&2 && status=1
if grep -qv '^[ON]: ' "$work/tags"; then
    echo "lintian reports tags" >&2
    status=1
fi
exit $status
