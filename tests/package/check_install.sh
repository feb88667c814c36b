#!/bin/sh
# Installs a build tree into a scratch prefix and checks what lands where.
#   check_install.sh BUILD_DIR
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

cmake --install "$1" --prefix "$work/prefix" >/dev/null
expect_exactly "$work/prefix" bin/mutex_sum bin/school_records share/man/man1/mutex_sum.1 \
    share/man/man1/school_records.1 share/doc/mutex-sum-school-records/README.md
expect_programs "$work/prefix/bin"
exit $status
