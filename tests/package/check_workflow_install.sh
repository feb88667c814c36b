#!/bin/sh
# The README's build alone, `cmake --workflow --preset release`, in a copy
# of the sources, builds all that the install needs: the README's install
# for one user, into ~/.local, then works, and so does its uninstall.
#   check_workflow_install.sh SOURCE_DIR
. "$(dirname "$0")/package-lib.sh"
copy_work_tree "$1" "$work/src"
HOME="$work/home"
export HOME
mkdir "$HOME"
build="$work/src/build/release"
(cd "$work/src" && cmake --workflow --preset release) >"$work/workflow.log" 2>&1 || {
    cat "$work/workflow.log" >&2
    fail "the workflow failed"
    finish
}

install_row() {
    (cd "$work/src" && cmake --install build/release --prefix ~/.local) >"$work/install.log" 2>&1 || {
        cat "$work/install.log" >&2
        fail "the install failed"
        return 1
    }
    expect_install_tree "$build" "$HOME/.local"
}
uninstall_row() {
    (cd "$work/src" && cmake --build build/release --target uninstall) >"$work/uninstall.log" 2>&1 || {
        cat "$work/uninstall.log" >&2
        fail "the uninstall failed"
    }
    left=""
    [ ! -d "$HOME/.local" ] || left=$(find "$HOME/.local" -type f)
    [ -z "$left" ] || fail "left after the uninstall: $left"
}
test_case "the install into ~/.local after the workflow alone: every file, both programs work" install_row
test_case "its uninstall: every file gone" uninstall_row
finish
