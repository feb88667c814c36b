#!/bin/sh
# The sources are laid out as .clang-format says: clang-format, run without
# changing anything, finds nothing to change. A failure names the files and
# the command that mends them.
#   check_format.sh CLANG_FORMAT FILE...
. "$(dirname "$0")/../support/test-lib.sh"
clang_format=$1
shift
code=0
"$clang_format" --dry-run --Werror "$@" 2>"$work/log" || code=$?
cat "$work/log" >&2
if [ "$code" -ne 0 ]; then
    # Each file once, quoted for the shell, in the order of the report.
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' "$work/log" |
        awk '!seen[$0]++' | sed "s/'/'\\\\''/g; s/.*/'&'/" | paste -sd ' ' - >"$work/files"
    files=$(cat "$work/files")
    fail "not laid out as .clang-format says; mend with: $clang_format -i ${files:-the files named above}"
fi
finish
