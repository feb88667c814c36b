#!/bin/sh
# The uninstall under hostile prefixes, DESTDIRs and changes made since the
# install: each case installs from BUILD_DIR, lays sentinel files (a user's
# own) where a careless uninstall would reach them, uninstalls with the
# documented command and checks its exit status and message, that exactly
# the installed files went, and that every sentinel survived.
#   check_uninstall.sh BUILD_DIR SOURCE_DIR
# The cases of an uninstall by another user and of an immutable file need
# root (and, for the second, a file system that takes chattr +i); where one
# cannot run, the others still do and the test then reports itself skipped.
build=$1
source=$2
. "$(dirname "$0")/package-lib.sh"
# A file left immutable by a failed case must not outlive the test.
at_exit 'chattr -R -i "$work" 2>/dev/null'
nl='
'
record="$build/installed_files.txt"
installed="bin/mutex_sum bin/school_records share/man/man1/mutex_sum.1 share/man/man1/school_records.1
share/doc/mutex-sum-school-records/README.md share/doc/mutex-sum-school-records/LICENSE"

# try_install PREFIX [VARIABLE=VALUE...]: installs BUILD_DIR under PREFIX,
# from $work (where a relative DESTDIR lands), with the environment given.
try_install() {
    install_prefix=$1
    shift
    (cd "$work" && env "$@" cmake --install "$build" --prefix "$install_prefix") >"$work/install.log" 2>&1
}

# install_into PREFIX [VARIABLE=VALUE...]: try_install, which must succeed.
install_into() {
    try_install "$@" || {
        fail "the install into $1 failed:"
        cat "$work/install.log" >&2
    }
}

# uninstall_expect CASE STATUS TEXT...: the uninstall, run from elsewhere
# with another DESTDIR in its environment, exits with STATUS (0, or 1 for any
# failure) and prints each TEXT.
uninstall_expect() {
    uninstall_case=$1
    want=$2
    shift 2
    (cd / && DESTDIR="$work/not-this" cmake --build "$build" --target uninstall) >"$work/uninstall.log" 2>&1 &&
        got=0 || got=1
    wrong=""
    [ "$got" -eq "$want" ] || wrong="exited with status $got, not $want"
    for text; do
        has_text "$work/uninstall.log" "$text" || wrong="${wrong:+$wrong; }did not say: $text"
    done
    [ -z "$wrong" ] || {
        fail "$uninstall_case: the uninstall $wrong"
        cat "$work/uninstall.log" >&2
    }
}

# sentinel PATH: a user's own file at PATH.
sentinel() {
    mkdir -p "$(dirname "$1")"
    printf 'a file of the user\n' >"$1"
}

# expect_kept CASE PATH...: each PATH is still there.
expect_kept() {
    kept_case=$1
    shift
    for path; do
        [ -e "$path" ] || fail "$kept_case: the uninstall removed $path, which the install did not write"
    done
}

# expect_gone CASE ROOT: none of the installed files is left under ROOT, nor
# the project's own folder.
expect_gone() {
    for file in $installed; do
        [ ! -e "$2/$file" ] || fail "$1: $2/$file is left after the uninstall"
    done
    [ ! -e "$2/share/doc/mutex-sum-school-records" ] || fail "$1: the project's own folder is left under $2"
}

# expect_record CASE: the record is kept, for the uninstall to be run again.
expect_record() {
    [ -f "$record" ] || fail "$1: the failed uninstall dropped its record, so it cannot be run again"
}

# Prefixes that a record read as a CMake list, or a line-by-line file,
# cuts short at the byte after the shorter name: the sentinel stands there.
# (The second row holds a byte that is not UTF-8.)
{
    cat <<'EOF'
non-ascii|u/café|u/caf
semicolon|u/semi;colon|u/semi
brackets|u/br[1]|u/br1
glob|u/x[ab]|u/xa
dollar|u/$HOME ${x}|u/$HOME
bracket-close|u/a]]b|u/a
quote|u/a"b'c|u/a
space|u/ lead  and two|u/ lead
EOF
    printf 'latin-1|u/caf\351|u/caf\n'
} >"$work/prefixes"
while IFS='|' read -r name prefix decoy; do
    root="$work/$name/$prefix"
    sentinel "$work/$name/$decoy"
    install_into "$root"
    uninstall_expect "$name" 0 "removed folder $root/share/doc/mutex-sum-school-records"
    expect_gone "$name" "$root"
    expect_kept "$name" "$work/$name/$decoy"
done <"$work/prefixes"

# A prefix that holds a newline, whose second line is another install's
# prefix: that install's files stay.
other="$work/other"
for file in $installed; do sentinel "$other/$file"; done
install_into "$work/newline/one$nl$other"
uninstall_expect newline 0 "removed $work/newline/one$nl$other/bin/mutex_sum"
expect_gone newline "$work/newline/one$nl$other"
for file in $installed; do expect_kept newline "$other/$file"; done

# A staged install over a live system, with a non-ASCII DESTDIR: only the
# staged files go, whatever DESTDIR says when the uninstall runs.
live="$work/live"
for file in $installed; do sentinel "$live/$file"; done
install_into "$live" "DESTDIR=$work/paquet-é"
uninstall_expect staged 0 "removed $work/paquet-é$live/bin/mutex_sum"
expect_gone staged "$work/paquet-é$live"
for file in $installed; do expect_kept staged "$live/$file"; done

# A relative DESTDIR is read from where the install ran.
install_into /usr "DESTDIR=stage"
uninstall_expect relative-destdir 0 "removed $work/stage/usr/bin/mutex_sum"
expect_gone relative-destdir "$work/stage/usr"

# The project's own folder replaced by a link to a user's folder that holds
# files of the same names and bytes: nothing there goes, and the record
# stays for a second run once the link is gone.
root="$work/linked"
install_into "$root"
mkdir "$work/user-docs"
mv "$root/share/doc/mutex-sum-school-records/README.md" "$root/share/doc/mutex-sum-school-records/LICENSE" \
    "$work/user-docs/"
rmdir "$root/share/doc/mutex-sum-school-records"
ln -s "$work/user-docs" "$root/share/doc/mutex-sum-school-records"
uninstall_expect linked-folder 1 "README.md: its folder is now a symbolic link, which this install did not make"
expect_kept linked-folder "$work/user-docs/README.md" "$work/user-docs/LICENSE"
expect_record linked-folder
rm "$root/share/doc/mutex-sum-school-records"
uninstall_expect linked-folder-again 0 "already gone: $root/share/doc/mutex-sum-school-records/README.md"
expect_gone linked-folder-again "$root"

# An installed file replaced by a link to a user's file, and one edited: both
# are kept and named, the rest goes.
root="$work/changed"
install_into "$root"
sentinel "$work/user-program"
ln -sf "$work/user-program" "$root/bin/mutex_sum"
echo "a note of the user" >>"$root/share/doc/mutex-sum-school-records/README.md"
uninstall_expect changed 1 "$root/bin/mutex_sum: it is now a symbolic link, not the file this install wrote" \
    "README.md: it changed since it was installed"
expect_kept changed "$work/user-program" "$root/bin/mutex_sum" "$root/share/doc/mutex-sum-school-records/README.md"
expect_kept changed "$root/share/doc/mutex-sum-school-records"
[ ! -e "$root/bin/school_records" ] || fail "changed: an unchanged file was kept along with the changed ones"
rm "$root/bin/mutex_sum" "$root/share/doc/mutex-sum-school-records/README.md"
uninstall_expect changed-again 0 "removed folder $root/share/doc/mutex-sum-school-records"

# A user's note in the project's own folder keeps the folder.
root="$work/note"
install_into "$root"
sentinel "$root/share/doc/mutex-sum-school-records/my-notes.txt"
uninstall_expect note 0 "kept folder $root/share/doc/mutex-sum-school-records: it is not empty"
expect_kept note "$root/share/doc/mutex-sum-school-records/my-notes.txt"

# An install to A, then one to B that stops part-way: A's files go, and the
# uninstall says that B's are not recorded.
install_into "$work/a"
sentinel "$work/b/share/doc"
try_install "$work/b" && {
    fail "partial: the install into a prefix whose share/doc is a file did not fail"
}
uninstall_expect partial 0 "An install into $work/b began after the recorded one and did not complete"
expect_gone partial "$work/a"
expect_kept partial "$work/b/bin/mutex_sum" "$work/b/share/doc"
uninstall_expect nothing-left 1 "Nothing to uninstall"

# Files that cannot be removed (made immutable, where the file system lets
# root do so): each is named with the system's reason, and the record stays.
root="$work/immutable"
install_into "$root"
if chattr +i "$root/bin/mutex_sum" 2>/dev/null; then
    uninstall_expect immutable 1 "kept $root/bin/mutex_sum: rm: cannot remove"
    expect_kept immutable "$root/bin/mutex_sum"
    expect_record immutable
    chattr -i "$root/bin/mutex_sum"
else
    skip_later "the immutable case needs root and a file system that takes chattr +i"
fi
uninstall_expect immutable-again 0 "removed $root/bin/mutex_sum"

# An install by root, uninstalled by nobody: the uninstall target's command,
# run as nobody on a copy of the record nobody may read.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    chmod 0755 "$work"
    root="$work/by-root"
    install_into "$root"
    mkdir "$work/nobody"
    cp "$record" "$work/nobody/record"
    cp "$source/cmake/uninstall.cmake" "$source/cmake/install_record.cmake" "$work/nobody/"
    chown -R nobody "$work/nobody"
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        cmake "-DRECORD=$work/nobody/record" -DOWN_FOLDER=mutex-sum-school-records -P "$work/nobody/uninstall.cmake" \
        >"$work/nobody.log" 2>&1 && {
        fail "by-nobody: the uninstall succeeded without removing anything"
    }
    for file in $installed; do
        has_text "$work/nobody.log" "kept $root/$file: rm: cannot remove" || fail "by-nobody: $root/$file is not named as kept, with the reason"
        expect_kept by-nobody "$root/$file"
    done
    [ -f "$work/nobody/record" ] || fail "by-nobody: the failed uninstall dropped its record"
    uninstall_expect by-root 0 "removed folder $root/share/doc/mutex-sum-school-records"
else
    skip_later "the case of an uninstall by another user needs root and setpriv"
fi

# A build tree whose path holds brackets, `]]` among them, and other bytes
# that CMake code could misread: the install rules and the uninstall target
# keep working from there.
hostile_build="$work/build ]] [1] é \$x"
build_release "$source" "$hostile_build"
(cd "$work" && cmake --install "$hostile_build" --prefix "$work/from-hostile-build") >"$work/install.log" 2>&1 || {
    fail "hostile-build: the install failed:"
    cat "$work/install.log" >&2
}
cmake --build "$hostile_build" --target uninstall >"$work/uninstall.log" 2>&1 || {
    fail "hostile-build: the uninstall failed:"
    cat "$work/uninstall.log" >&2
}
expect_gone hostile-build "$work/from-hostile-build"

# The packaging's own install, into its staging folder, leaves the record of
# the user's install alone.
install_into "$work/before-packaging"
make_package "$build" "$work/packaged" tgz >/dev/null
uninstall_expect packaging-between 0 "removed folder $work/before-packaging/share/doc/mutex-sum-school-records"

# A prefix that the record cannot hold (the byte 0x01, with which it sets a
# prefix aside) is refused at the install, with a message, before anything
# is written, and not recorded.
if try_install "$(printf '%s/control\001byte' "$work")"; then
    fail "control-byte: the install of an unrecordable prefix succeeded"
fi
[ ! -e "$(printf '%s/control\001byte' "$work")" ] || fail "control-byte: the refused install wrote files"
has_text "$work/install.log" "which the uninstall's record cannot carry" || {
    fail "control-byte: the install did not say why it failed:"
    cat "$work/install.log" >&2
}
[ ! -e "$record" ] || fail "control-byte: a record was written for the refused install"

# A damaged record is refused, not read as far as it goes.
install_into "$work/damaged"
printf 'mutex-sum-school-records install record 1\n00 999:/etc/passwd\n' >"$record"
uninstall_expect damaged 1 "installed_files.txt is damaged at byte"
expect_kept damaged /etc/passwd
rm "$record"

finish
