# The one copy of the sources that the test scripts make; sourced, not run.

# copy_work_tree SOURCE_DIR DEST: copies the sources in SOURCE_DIR to DEST
# (made if missing), as they are now. In a git work tree those are the files
# git would commit: tracked ones and new ones it does not ignore. Out of git,
# as in an unpacked source package, they are every file but the build trees
# in build/.
copy_work_tree() {
    mkdir -p "$2"
    if git -C "$1" rev-parse --git-dir >/dev/null 2>&1; then
        (cd "$1" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$2"
    else
        tar -C "$1" --exclude=./build -cf - . | tar -xf - -C "$2"
    fi
}
