#!/bin/sh
# Installs a build tree into a scratch prefix and checks what lands where.
#   check_install.sh BUILD_DIR
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/expect.sh"

cmake --install "$1" --prefix "$work/prefix" >/dev/null
expect_install_tree "$work/prefix"
exit $status
