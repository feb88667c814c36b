#!/bin/sh
# Installs a build tree into a scratch prefix and checks what lands where.
#   check_install.sh BUILD_DIR
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$1" --prefix "$work" >/dev/null
status=0
for path in bin/mutex_sum bin/school_records share/man/man1/mutex_sum.1 share/man/man1/school_records.1 \
    share/doc/mutex-sum-school-records/README.md; do
    [ -e "$work/$path" ] || {
        echo "install lacks $path" >&2
        status=1
    }
done
[ "$("$work/bin/mutex_sum")" = "Final answer: 499999500000" ] || status=1
exit $status
