#!/bin/sh
# Installs a build tree into a scratch prefix whose path holds a space and
# checks what lands where; uninstalls it with the documented command, which
# must name and remove every installed file and the project's own folder;
# then installs it staged (DESTDIR) over a prefix that stands for the live
# system, and uninstalls: only the staged files may go. The README names
# the installed files as the build's list does.
#   check_install.sh BUILD_DIR SOURCE_DIR
build=$1
. "$(dirname "$0")/package-lib.sh"

awk '/installs exactly/,/below the prefix/' "$2/README.md" | grep -o '`[^`]*`' | tr -d '`' | sort >"$work/readme-files"
installed_files "$build" | sort | diff -u - "$work/readme-files" >&2 || {
    fail "README does not name the installed files as the build's list does (- the list, + README)"
}

uninstall() {
    cmake --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 || {
        fail "the uninstall failed:"
        cat "$work/uninstall.log" >&2
    }
}

# expect_removed_from ROOT: nothing is left in ROOT but folders that the
# install shares with other software, and the log names every removal.
expect_removed_from() {
    left=$(find "$1" -type f)
    [ -z "$left" ] || fail "left after the uninstall:
$left"
    [ ! -e "$1/share/doc/mutex-sum-school-records" ] || fail "the project's doc folder is left after the uninstall"
    [ "$(grep -c '^removed ' "$work/uninstall.log")" -eq 7 ] || {
        fail "the uninstall did not name six files and one folder:"
        cat "$work/uninstall.log" >&2
    }
}

prefix="$work/a prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
expect_install_tree "$build" "$prefix"
uninstall
expect_removed_from "$prefix"

# The live system's copy, which a staged install's uninstall must not touch,
# even with another DESTDIR in the environment.
live="$work/live"
cmake --install "$build" --prefix "$live" >/dev/null
(cd "$live" && find . -type f | sort) >"$work/live-files"
DESTDIR="$work/stage" cmake --install "$build" --prefix "$live" >/dev/null
DESTDIR="$work/elsewhere" uninstall
expect_removed_from "$work/stage$live"
(cd "$live" && find . -type f | sort) | cmp -s - "$work/live-files" || fail "the uninstall of a staged install touched the live files"
expect_programs "$live/bin"
finish
