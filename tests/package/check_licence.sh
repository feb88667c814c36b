#!/bin/sh
# The Debian copyright file states the licence of LICENSE: a machine-readable
# file (DEP-5) whose holder and licence text are those of LICENSE.
#   check_licence.sh SOURCE_DIR
. "$(dirname "$0")/../support/test-lib.sh"
licence="$1/LICENSE"
copyright="$1/packaging/copyright"

head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' || fail "$copyright does not start with the DEP-5 Format line"
holder=$(sed -n 's/^Copyright (c) //p' "$licence")
grep -qx "Copyright: $holder" "$copyright" || fail "$copyright does not name the holder of LICENSE, '$holder'"
grep -qx 'License: Expat' "$copyright" || fail "$copyright does not give the licence as Expat (MIT)"
# The stand-alone licence paragraph is the text of LICENSE from its grant of
# permission on, word for word; lines may break elsewhere.
words() {
    sed -n '/^Permission is hereby granted/,$p' | tr -s '[:space:]' '\n'
}
words <"$licence" >"$work/licence"
sed -n '/^License: Expat$/,/^$/{/^ /p}' "$copyright" | sed -e 's/^ //' -e 's/^\.$//' | words >"$work/stated"
cmp -s "$work/licence" "$work/stated" || {
    fail "the licence text in $copyright differs from LICENSE:"
    diff "$work/licence" "$work/stated" | head -n 20 >&2
}
finish
