#!/bin/sh
# Builds the Debian package of a release build tree twice, at different times
# and under umask 022 and 077, with SOURCE_DATE_EPOCH unset: the two must be
# identical byte for byte. A third build with SOURCE_DATE_EPOCH set must take
# its time stamps from it.
#   check_reproducible.sh BUILD_DIR
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

# Each command substitution is a subshell, so the umask and the unset stay in it.
first=$(umask 022 && unset SOURCE_DATE_EPOCH && make_deb "$1" "$work/022")
sleep 1
second=$(umask 077 && unset SOURCE_DATE_EPOCH && make_deb "$1" "$work/077")
cmp "$first" "$second" || {
    echo "two packages of the same tree differ" >&2
    status=1
}

stamped=$(SOURCE_DATE_EPOCH=1000000000 make_deb "$1" "$work/stamped")
expect_stamps "$stamped" 1000000000 SOURCE_DATE_EPOCH
exit $status
