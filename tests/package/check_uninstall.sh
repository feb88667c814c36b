#!/bin/sh
# The install and the uninstall under hostile prefixes, DESTDIRs and changes
# made to the file system since the install, one row each: a row installs
# from BUILD_DIR, lays sentinel files (a user's own) where a careless
# uninstall would reach them, uninstalls with the documented command and
# checks its exit status and message, that exactly the installed files
# went, and that every sentinel survived.
#   check_uninstall.sh BUILD_DIR SOURCE_DIR SYSCALL_FAULT_LIBRARY
# (the last, tests/package/syscall_fault.cpp, makes the install record's
# program fail, die or wait at a chosen call).
# Rows that need root (an immutable file, another user, a tmpfs, dpkg's
# database in a stand-in root) are run as root, with setpriv to nobody for
# the other user; where one cannot run, the others still do and the test
# then reports itself skipped, with the reason.
build=$1
source=$2
fault_library=$3
# nobody works in the scratch folder, which TMPDIR, a folder of root's alone
# perhaps, would keep it out of.
work_for_others=1
. "$(dirname "$0")/package-lib.sh"
# A file left immutable or a tmpfs left mounted by a failed row must not
# outlive the test.
at_exit 'chattr -R -i "$work" 2>/dev/null; umount "$work/full" 2>/dev/null; umount "$work/mounted/share/man" 2>/dev/null'
nl='
'
record="$build/install_record.txt"
pending="$build/install_pending.txt"
installed=$(installed_files "$build")
is_root() {
    [ "$(id -u)" -eq 0 ]
}
is_root && chmod 0755 "$work"

# try_install PREFIX [VARIABLE=VALUE...]: installs BUILD_DIR under PREFIX,
# from $work (where a relative DESTDIR lands), with the environment given;
# one that hangs is stopped.
try_install() {
    install_prefix=$1
    shift
    (cd "$work" && timeout 120 env "$@" cmake --install "$build" --prefix "$install_prefix") </dev/null >"$work/install.log" 2>&1
}

# install_into PREFIX [VARIABLE=VALUE...]: try_install, which must succeed.
install_into() {
    try_install "$@" || {
        fail "the install into $1 failed:"
        cat "$work/install.log" >&2
    }
}

# expect_log LOG STATUS GOT TEXT...: the run that wrote LOG exited with
# STATUS (it gave GOT) and printed each TEXT; unless a TEXT says so, it did
# not report an install as unfinished.
expect_log() {
    log=$1
    want=$2
    got=$3
    shift 3
    wrong=""
    [ "$got" -eq "$want" ] || wrong="exited with status $got, not $want"
    for text; do
        has_text "$log" "$text" || wrong="${wrong:+$wrong; }did not say: $text"
    done
    case "$*" in
    *"did not complete"*) ;;
    *) ! has_text "$log" "did not complete" || wrong="${wrong:+$wrong; }reported an install as unfinished" ;;
    esac
    [ -z "$wrong" ] || {
        fail "it $wrong"
        cat "$log" >&2
    }
}

# uninstall_expect STATUS TEXT...: the uninstall of BUILD_DIR, run from
# elsewhere with another DESTDIR in its environment, exits with STATUS and
# prints each TEXT (expect_log). Ninja, which runs it here, exits with 1.
# What it kept it names on stderr, never on stdout.
uninstall_expect() {
    want=$1
    shift
    got=0
    (cd / && DESTDIR="$work/not-this" timeout 120 cmake --build "$build" --target uninstall) </dev/null \
        >"$work/uninstall.out" 2>"$work/uninstall.err" || got=$?
    cat "$work/uninstall.out" "$work/uninstall.err" >"$work/uninstall.log"
    expect_log "$work/uninstall.log" "$want" "$got" "$@"
    ! grep '^kept ' "$work/uninstall.out" | grep -v ': it is not empty$' >&2 || fail "kept paths were named on stdout"
}

# sentinel PATH: a user's own file at PATH.
sentinel() {
    mkdir -p "$(dirname "$1")"
    printf 'a file of the user\n' >"$1"
}

# expect_kept PATH...: each PATH is still there.
expect_kept() {
    for path; do
        [ -e "$path" ] || fail "the uninstall removed $path"
    done
}

# expect_gone ROOT: none of the installed files is left under ROOT, nor the
# project's own folder.
expect_gone() {
    for file in $installed; do
        [ ! -e "$1/$file" ] || fail "$1/$file is left after the uninstall"
    done
    [ ! -e "$1/share/doc/mutex-sum-school-records" ] || fail "the project's own folder is left under $1"
}

# expect_gone judges every installed file: on a root that holds any one of
# them alone, it fails, naming that file.
gone_check_row() {
    for file in $installed; do
        rm -rf "$work/gone-check"
        mkdir -p "$(dirname "$work/gone-check/$file")"
        : >"$work/gone-check/$file"
        (status=0 && expect_gone "$work/gone-check" 2>"$work/gone-check.err" && [ "$status" -eq 0 ]) &&
            fail "expect_gone did not see $file left"
        has_text "$work/gone-check.err" "$work/gone-check/$file is left after the uninstall" ||
            fail "expect_gone did not name $file: $(cat "$work/gone-check.err")"
    done
    rm -rf "$work/gone-check"
}

# expect_record: the record is kept, for the uninstall to be run again.
expect_record() {
    [ -f "$record" ] || fail "the failed uninstall dropped its record, so it cannot be run again"
}

# hold_lock FOLDER [--shared]: another run holds FOLDER's install lock (a
# flock of the folder itself, exclusive unless --shared) until
# release_lock, or until this test has ended, however it ended; holder and
# holder_release name it.
lock_holders=0
hold_lock() {
    lock_holders=$((lock_holders + 1))
    holder_release="$work/lock-$lock_holders.release"
    flock ${2:+"$2"} "$1" sh -c ': >"$1"; while [ ! -e "$2" ] && kill -0 "$3" 2>/dev/null; do sleep 0.1; done' \
        sh "$work/lock-$lock_holders.ready" "$holder_release" "$$" &
    holder=$!
    wait_for "$work/lock-$lock_holders.ready" || fail "the lock holder did not start"
}
release_lock() {
    touch "$holder_release"
    wait "$holder"
}

# wait_for FILE [TEXT]: FILE appears, holding TEXT if given, within 30 s.
wait_for() {
    tries=300
    until [ -e "$1" ] && { [ $# -eq 1 ] || has_text "$1" "$2"; }; do
        tries=$((tries - 1))
        [ $tries -gt 0 ] || return 1
        sleep 0.1
    done
}

# shown PATH: PATH as the program's messages print it, a newline and the
# other control bytes of these rows escaped.
shown() {
    printf '%s' "$1" | sed -e ':a' -e '$!N' -e '$!ba' -e 's/\\/\\\\/g; s/\n/\\n/g; s/\r/\\r/g; s/\x01/\\x01/g'
}

# hex PATH: PATH as the record spells it.
hex() {
    printf '%s' "$1" | od -An -tx1 | tr -d ' \n'
}

# can_chattr: whether this file system lets the test make a file immutable
# (root and a file system that takes chattr +i).
can_chattr=""
if sentinel "$work/chattr" && chattr +i "$work/chattr" 2>/dev/null; then
    chattr -i "$work/chattr"
    can_chattr=1
fi

# absent PATH: nothing is at PATH, not even a dangling link.
absent() {
    [ ! -e "$1" ] && [ ! -L "$1" ]
}

# uninstall_script BUILD_DIR: the uninstall target's command, run directly.
uninstall_script() {
    "$build/libexec/install_record" uninstall "$1" mutex-sum-school-records 30
}

# A run that finds the lock held for longer than it waits gives up with a
# message: started now, in the background, on a folder of its own, and
# judged at the end.
mkdir "$work/held"
hold_lock "$work/held"
held_holder=$holder
held_release=$holder_release
held_start=$(date +%s)
(
    status=0
    uninstall_script "$work/held" >"$work/held.log" 2>&1 || status=$?
    date +%s >"$work/held.end"
    exit $status
) &
held_run=$!

test_case "expect_gone sees any one installed file left" gone_check_row

# Prefixes that a record read as a CMake list, a line-by-line file, or text
# in which "\r\n" becomes "\n", cuts short or misreads: the sentinel stands
# where the misread path leads. (The latin-1 row holds a byte that is not
# UTF-8.)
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
    printf 'control-byte|u/a\001b|u/a\n'
} >"$work/prefixes"
prefix_row() {
    root="$work/$1/$2"
    sentinel "$work/$1/$3"
    install_into "$root"
    uninstall_expect 0 "removed folder $(shown "$root")/share/doc/mutex-sum-school-records"
    expect_gone "$root"
    expect_kept "$work/$1/$3"
}
while IFS='|' read -r name prefix decoy; do
    test_case "prefix $name: removed, the sentinel at the misread path kept" prefix_row "$name" "$prefix" "$decoy"
done <"$work/prefixes"

# A prefix that holds a newline, whose second line is another install's
# prefix; one that holds "\r\n", beside the same prefix with "\n": the other
# install's byte-identical files stay.
misread_row() {
    root="$work/misread/$1"
    other="$work/misread/$2"
    install_into "$other"
    mv "$other" "$other.copy"
    install_into "$root"
    mv "$other.copy" "$other"
    uninstall_expect 0 "removed $(shown "$root")/bin/mutex_sum"
    expect_gone "$root"
    for file in $installed; do expect_kept "$other/$file"; done
}
test_case "prefix with a newline: the install named by its second line stays" misread_row "one$nl$work/misread/two" two
test_case "prefix with CR LF: the install at the same prefix with LF stays" misread_row "cr$(printf '\r')${nl}lf" "cr${nl}lf"

# A staged install over a live system, with a non-ASCII DESTDIR: only the
# staged files go, whatever DESTDIR says when the uninstall runs.
staged_row() {
    live="$work/live"
    for file in $installed; do sentinel "$live/$file"; done
    install_into "$live" "DESTDIR=$work/paquet-é"
    uninstall_expect 0 "removed $work/paquet-é$live/bin/mutex_sum"
    expect_gone "$work/paquet-é$live"
    for file in $installed; do expect_kept "$live/$file"; done
}
test_case "staged install: the staged files go, the live ones stay" staged_row

relative_row() {
    install_into /usr "DESTDIR=stage"
    uninstall_expect 0 "removed $work/stage/usr/bin/mutex_sum"
    expect_gone "$work/stage/usr"
}
test_case "relative DESTDIR: read from where the install ran" relative_row

# A folder of the install, or the prefix itself, moved elsewhere and
# replaced by a link to it: the files there are byte-identical to the
# installed ones, beside a file of the user's, and all of them stay.
linked_row() {
    root="$work/linked-$1/prefix"
    install_into "$root"
    moved="$work/linked-$1/elsewhere"
    mv "$root${2:+/$2}" "$moved"
    sentinel "$moved/a-file-of-the-user"
    ln -s "$moved" "$root${2:+/$2}"
    uninstall_expect 1 "kept $root/$3: a folder on its way is now a symbolic link, which leads to $moved/${3#"$2"/}"
    for file in $installed; do
        case "/$file" in "/$2"/*) expect_kept "$root/$file" ;; esac
    done
    expect_kept "$moved/a-file-of-the-user"
    expect_record
}
test_case "bin/ made a link after the install: nothing there goes" linked_row bin bin bin/mutex_sum
test_case "share/man/man1/ made a link: nothing there goes" linked_row man1 share/man/man1 share/man/man1/mutex_sum.1
test_case "share/ made a link: nothing there goes" linked_row share share share/man/man1/mutex_sum.1
test_case "share/doc/ made a link: nothing there goes" linked_row doc share/doc share/doc/mutex-sum-school-records/LICENSE
test_case "the prefix made a link: nothing goes" linked_row prefix "" bin/mutex_sum

own_folder_row() {
    root="$work/own-folder"
    install_into "$root"
    doc="$root/share/doc/mutex-sum-school-records"
    mv "$doc" "$work/user-docs"
    ln -s "$work/user-docs" "$doc"
    uninstall_expect 1 "kept $doc/README.md: a folder on its way is now a symbolic link" \
        "kept folder $doc: it is now a symbolic link"
    expect_kept "$work/user-docs/README.md" "$work/user-docs/LICENSE"
    expect_record
    rm "$doc"
    uninstall_expect 0 "already gone: $doc/README.md"
    expect_gone "$root"
}
test_case "the project's own folder made a link: its files stay; once it is gone, the rest goes" own_folder_row

# The Debian package in a stand-in root with dpkg's own database, then an
# install under its /opt/x whose share/ is then made a link to the package's
# /usr/share: dpkg's files stay.
dpkg_row() {
    standin="$work/dpkg-root"
    mkdir -p "$standin/var/lib/dpkg/info" "$standin/var/lib/dpkg/updates"
    : >"$standin/var/lib/dpkg/status"
    deb=$(make_deb "$build" "$work/deb")
    dpkg --root="$standin" --log=/dev/null --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1 || {
        fail "dpkg could not install the package into $standin:"
        cat "$work/dpkg.log" >&2
    }
    install_into "$standin/opt/x"
    mv "$standin/opt/x/share" "$standin/opt/x/share.old"
    ln -s "$standin/usr/share" "$standin/opt/x/share"
    uninstall_expect 1 "kept $standin/opt/x/share/doc/mutex-sum-school-records/README.md: a folder on its way"
    dpkg --root="$standin" -V >"$work/dpkg.log" 2>&1 || fail "dpkg -V failed"
    [ ! -s "$work/dpkg.log" ] || {
        fail "dpkg's files changed:"
        cat "$work/dpkg.log" >&2
    }
    expect_record
}
if is_root; then
    test_case "dpkg's files behind a link stay (stand-in root)" dpkg_row
else
    skip_later "the dpkg row needs root"
fi

# A staged install, then its usr/ made a link to a stand-in live /usr that
# holds the same files.
staged_link_row() {
    install_into /usr "DESTDIR=$work/stage-link"
    mkdir "$work/live-root"
    mv "$work/stage-link/usr" "$work/live-root/usr"
    sentinel "$work/live-root/usr/bin/a-program-of-the-user"
    ln -s "$work/live-root/usr" "$work/stage-link/usr"
    uninstall_expect 1 "kept $work/stage-link/usr/bin/mutex_sum: a folder on its way is now a symbolic link"
    for file in $installed; do expect_kept "$work/live-root/usr/$file"; done
    expect_record
}
test_case "staged usr/ made a link to the live /usr: the live files stay" staged_link_row

# Installed files replaced: by a link to a user's file, by a user's own
# program, edited, made a FIFO (which the uninstall must not wait on): each
# is kept and named, the rest goes.
changed_row() {
    root="$work/changed"
    install_into "$root"
    sentinel "$work/user-program"
    ln -sf "$work/user-program" "$root/bin/mutex_sum"
    sentinel "$root/bin/school_records"
    echo "a note of the user" >>"$root/share/doc/mutex-sum-school-records/README.md"
    rm "$root/share/man/man1/mutex_sum.1"
    mkfifo "$root/share/man/man1/mutex_sum.1"
    uninstall_expect 1 "kept $root/bin/mutex_sum: it is now a symbolic link" \
        "kept $root/bin/school_records: it changed since it was installed" \
        "kept $root/share/doc/mutex-sum-school-records/README.md: it changed since it was installed" \
        "kept $root/share/man/man1/mutex_sum.1: it is now a fifo"
    expect_kept "$work/user-program" "$root/bin/mutex_sum" "$root/bin/school_records" \
        "$root/share/doc/mutex-sum-school-records/README.md" "$root/share/man/man1/mutex_sum.1"
    [ ! -e "$root/share/man/man1/school_records.1" ] || fail "an unchanged file was kept along with the changed ones"
    expect_record
    rm "$root/bin/mutex_sum" "$root/bin/school_records" "$root/share/man/man1/mutex_sum.1" \
        "$root/share/doc/mutex-sum-school-records/README.md"
    uninstall_expect 0 "already gone: $root/bin/mutex_sum" "removed folder $root/share/doc/mutex-sum-school-records"
}
test_case "files changed, replaced, made a link or a FIFO: kept and named" changed_row

# A user's note, visible or hidden, in the project's own folder keeps it.
note_row() {
    root="$work/note-$1"
    install_into "$root"
    sentinel "$root/share/doc/mutex-sum-school-records/$1"
    uninstall_expect 0 "kept folder $root/share/doc/mutex-sum-school-records: it is not empty"
    expect_kept "$root/share/doc/mutex-sum-school-records/$1"
}
test_case "a note in the project's folder keeps it" note_row my-notes.txt
test_case "a hidden note in the project's folder keeps it" note_row .my-notes

# An install to A, one to B that stops part-way, one to C: C's files go,
# and the uninstall, once only, says that B's are not recorded.
partial_row() {
    install_into "$work/a"
    sentinel "$work/b/share/doc"
    ! try_install "$work/b" || fail "the install into a prefix whose share/doc is a file did not fail"
    install_into "$work/c"
    uninstall_expect 0 "An install into $work/b began and did not complete"
    expect_gone "$work/c"
    expect_kept "$work/b/bin/mutex_sum" "$work/b/share/doc"
    uninstall_expect 1 "Nothing to uninstall"
}
test_case "an install stopped part-way is reported, whatever install came next" partial_row

# The record, its temporary file and the pending installs, and the folders
# the install makes, have fixed modes under umask 000; no other user can
# add a line to the record.
umask_row() {
    (umask 000 && try_install "$work/umask") || fail "the install under umask 000 failed"
    sentinel "$work/umask-partial/share/doc"
    ! (umask 000 && try_install "$work/umask-partial") || fail "the install into a prefix whose share/doc is a file did not fail"
    for file in "$record" "$pending"; do
        [ "$(stat -c %a "$file")" = 644 ] || fail "$file has mode $(stat -c %a "$file") after an install under umask 000"
    done
    find "$work/umask" -type d ! -perm 0755 >"$work/modes"
    [ ! -s "$work/modes" ] || fail "folders the install made are not 0755: $(cat "$work/modes")"
    if can_switch_user; then
        ! as_user nobody sh -c 'printf "file 00 00\n" >>"$1"' sh "$record" 2>/dev/null || fail "nobody could write to the record"
    fi
    uninstall_expect 0 "did not complete" "removed folder $work/umask/share/doc/mutex-sum-school-records"
}
test_case "umask 000: the record and the pending installs 0644, folders 0755" umask_row

# Links planted at the temporary names: removed, never written through.
part_link_row() {
    sentinel "$work/victim"
    cp "$work/victim" "$work/victim.orig"
    ln -s "$work/victim" "$record.part"
    ln -s "$work/victim" "$pending.part"
    install_into "$work/part-link"
    cmp -s "$work/victim" "$work/victim.orig" || fail "the install wrote through a link at a temporary name"
    [ ! -L "$record" ] && absent "$record.part" && absent "$pending.part" || {
        fail "the links at the temporary names are left, or the record is one"
    }
    uninstall_expect 0 "removed folder $work/part-link/share/doc/mutex-sum-school-records"
}
test_case "links at the record's temporary names: not written through" part_link_row

# An environment variable that the packaging once set changes nothing.
environment_row() {
    install_into "$work/environment" MUTEX_SUM_SCHOOL_RECORDS_STAGING=
    uninstall_expect 0 "removed folder $work/environment/share/doc/mutex-sum-school-records"
}
test_case "an install with MUTEX_SUM_SCHOOL_RECORDS_STAGING set is recorded" environment_row

# The packaging's own install, into its staging folder, leaves the record of
# the user's install alone; it makes its package in a folder others share
# under a fresh name, never through what lies there, and leaves nothing
# else there.
packaging_row() {
    install_into "$work/before-packaging"
    out="$work/shared"
    mkdir -m 1777 "$out" "$work/private"
    sentinel "$work/private/secret"
    chmod 0600 "$work/private/secret"
    name=mutex-sum-school-records-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-Linux.tar.gz
    ln -s "$work/private" "$out/_packaging_tgz"
    ln -s "$work/private/secret" "$out/$name.part"
    ln -s "$work/private/secret" "$out/$name"
    cmake -DKIND=tgz -DOUT_DIR="$out" -P "$build/package.cmake" >"$work/package.log" 2>&1 || {
        fail "the packaging failed:"
        cat "$work/package.log" >&2
    }
    [ -f "$out/$name" ] && [ ! -L "$out/$name" ] || fail "$out/$name is no package"
    [ "$(stat -c %a "$work/private/secret")" = 600 ] || fail "the packaging changed a mode through a link"
    printf 'a file of the user\n' | cmp -s - "$work/private/secret" || fail "the packaging wrote through a link"
    [ "$(find "$out" -mindepth 1 | wc -l)" -eq 3 ] || fail "the packaging left in $out: $(ls -A "$out")"
    uninstall_expect 0 "removed folder $work/before-packaging/share/doc/mutex-sum-school-records"
}
test_case "packaging into a shared folder: fresh names, no links followed, the user's record kept" packaging_row

# uninstall_waits PREFIX LOG: with the lock held, an uninstall of the install
# into PREFIX says it waits and removes nothing until the lock is let go,
# then removes the install whole; its output goes to LOG.
uninstall_waits() {
    uninstall_script "$build" >"$2" 2>&1 &
    second=$!
    wait_for "$2" "Waiting up to 30 s" || fail "the uninstall did not wait"
    [ -e "$1/bin/mutex_sum" ] || fail "the uninstall did not wait"
    release_lock
    got=0
    wait "$second" || got=$?
    expect_log "$2" 0 "$got" "removed folder $1/share/doc/mutex-sum-school-records"
}

# Two runs at once: the second waits for the first's lock and says so, then
# does its work.
locked_row() {
    install_into "$work/locked-first"
    hold_lock "$build"
    (cd "$work" && cmake --install "$build" --prefix "$work/locked-second") >"$work/locked.log" 2>&1 &
    second=$!
    wait_for "$work/locked.log" "Waiting up to 30 s for another install or uninstall" || fail "the install did not wait"
    has_text "$record" "$(hex "$work/locked-second")" && fail "the install did not wait"
    release_lock
    wait "$second" || fail "the install that waited failed"
    hold_lock "$build"
    uninstall_waits "$work/locked-second" "$work/locked-uninstall.log"
}
test_case "an install and an uninstall wait for the build tree's lock" locked_row

# Files that cannot be removed (their folder made immutable, where the file
# system lets root do so; making a file itself immutable sets its ctime, and
# so changes it): each is named with the system's reason, and the record
# stays.
immutable_row() {
    root="$work/immutable"
    install_into "$root"
    chattr +i "$root/bin"
    uninstall_expect 1 "kept $root/bin/mutex_sum: it cannot be removed: Operation not permitted"
    expect_kept "$root/bin/mutex_sum"
    expect_record
    chattr -i "$root/bin"
    uninstall_expect 0 "removed $root/bin/mutex_sum"
}
if [ -n "$can_chattr" ]; then
    test_case "files in an immutable folder: kept with the system's reason" immutable_row
else
    skip_later "the immutable row needs root and a file system that takes chattr +i"
fi

# An install by root, uninstalled by nobody from a copy of the record, where
# share/ cannot be searched and a program cannot be read: nothing is "already
# gone", each is named with its reason.
by_nobody_row() {
    root="$work/by-root"
    install_into "$root"
    mkdir "$work/nobody"
    # The copy of the record names the folder it now lies in as its tree.
    sed "s/^tree .*/tree $(hex "$work/nobody")/" "$record" >"$work/nobody/install_record.txt"
    cp "$build/installed_files.txt" "$work/nobody/"
    chown -R nobody "$work/nobody"
    chmod 0700 "$root/share"
    got=0
    as_user nobody "$build/libexec/install_record" uninstall "$work/nobody" mutex-sum-school-records 30 \
        >"$work/nobody.log" 2>&1 || got=$?
    expect_log "$work/nobody.log" 1 "$got" "kept $root/bin/mutex_sum: it cannot be removed: Permission denied" \
        "kept $root/bin/school_records: it cannot be removed: Permission denied" \
        "kept $root/share/man/man1/mutex_sum.1: it cannot be examined: Permission denied" \
        "kept $root/share/doc/mutex-sum-school-records/LICENSE: it cannot be examined"
    ! grep -q "already gone" "$work/nobody.log" || fail "files that are there were called gone"
    for file in $installed; do expect_kept "$root/$file"; done
    [ -f "$work/nobody/install_record.txt" ] || fail "the failed uninstall dropped its record"
    chmod 0755 "$root/share"
    uninstall_expect 0 "removed folder $root/share/doc/mutex-sum-school-records"
}
if can_switch_user; then
    test_case "uninstalled by another user: nothing removed, nothing called gone" by_nobody_row
else
    skip_later "the rows of another user need root and setpriv"
fi

# The build tree's file system full when a second install begins, or when
# it writes its record: the install fails, says so, and the first install's
# record stays.
full_row() {
    tree="$work/full"
    mkdir "$tree"
    mount -t tmpfs -o size=32m tmpfs "$tree"
    build_release "$source" "$tree/build"
    (cd "$work" && cmake --install "$tree/build" --prefix "$work/full-first") >"$work/full.log" 2>&1 || fail "the first install failed"
    cp "$tree/build/install_record.txt" "$work/full-record"
    dd if=/dev/zero of="$tree/page" bs=4096 count=1 status=none
    dd if=/dev/zero of="$tree/fill" bs=4096 status=none 2>/dev/null || :
    # No room even for the note that an install begins, which is short
    # enough that file(WRITE) does not report the failed write.
    got=0
    (cd "$work" && cmake --install "$tree/build" --prefix "$work/full-zero") >"$work/full.log" 2>&1 || got=$?
    expect_log "$work/full.log" 1 "$got" "Could not write $tree/build/install_pending.txt: No space left on device. Nothing is installed."
    absent "$work/full-zero" || fail "the install went on without its note"
    # One page left, which the note takes.
    rm "$tree/page"
    got=0
    (cd "$work" && cmake --install "$tree/build" --prefix "$work/full-second") >"$work/full.log" 2>&1 || got=$?
    # CMake may report the failed write itself, before the read-back does.
    expect_log "$work/full.log" 1 "$got" "$tree/build/install_record.txt"
    cmp -s "$work/full-record" "$tree/build/install_record.txt" || fail "the first install's record changed"
    rm "$tree/fill"
    got=0
    cmake --build "$tree/build" --target uninstall >"$work/full.log" 2>&1 || got=$?
    expect_log "$work/full.log" 0 "$got" "An install into $work/full-second began and did not complete" \
        "removed folder $work/full-first/share/doc/mutex-sum-school-records"
    umount "$tree"
}
if is_root && mkdir "$work/can-mount" && mount -t tmpfs -o size=1m tmpfs "$work/can-mount" 2>/dev/null; then
    umount "$work/can-mount"
    test_case "a full disk: the install fails before it installs, or at the record; the earlier record stays" full_row
else
    skip_later "the full-disk row needs root and a tmpfs mount"
fi

# A build tree whose path holds brackets, `]]` among them, and other bytes
# that CMake code could misread, made by the other generator, with an
# absolute bin folder that holds an unbalanced bracket: the install rules and the uninstall target work from
# there, and make reports a failed uninstall with status 2.
hostile_build="$work/build ]] [1] é \$x"
abs_bin="$work/abs b[in"
hostile_row() {
    configure_and_build "$source" "$hostile_build" -G "Unix Makefiles" "-DCMAKE_INSTALL_BINDIR=$abs_bin" || return 1
    root="$work/from-hostile-build"
    (cd "$work" && cmake --install "$hostile_build" --prefix "$root") >"$work/install.log" 2>&1 || {
        fail "the install failed:"
        cat "$work/install.log" >&2
    }
    expect_programs "$abs_bin"
    echo "a note of the user" >>"$root/share/doc/mutex-sum-school-records/README.md"
    got=0
    cmake --build "$hostile_build" --target uninstall >"$work/uninstall.log" 2>&1 || got=$?
    expect_log "$work/uninstall.log" 2 "$got" "kept $root/share/doc/mutex-sum-school-records/README.md: it changed" \
        "removed $abs_bin/mutex_sum"
    rm "$root/share/doc/mutex-sum-school-records/README.md"
    got=0
    cmake --build "$hostile_build" --target uninstall >"$work/uninstall.log" 2>&1 || got=$?
    expect_log "$work/uninstall.log" 0 "$got" "removed folder $root/share/doc/mutex-sum-school-records"
    expect_gone "$root"
    [ ! -e "$abs_bin/school_records" ] || fail "the programs in the absolute bin folder are left"
}
test_case "a hostile build tree, Unix Makefiles, an absolute bin folder" hostile_row

# `sudo cmake --install` and the uninstall in a tree of nobody's leave a
# lock that nobody can take later.
sudo_lock_row() {
    chown -R nobody "$hostile_build"
    rm -f "$hostile_build/cmake.lock" "$hostile_build/install_manifest.txt"
    mkdir "$work/nobody-prefix"
    chown nobody "$work/nobody-prefix"
    (cd "$work" && cmake --install "$hostile_build" --prefix "$work/root-prefix") >"$work/install.log" 2>&1 || {
        fail "root's install failed"
    }
    cmake --build "$hostile_build" --target uninstall >"$work/uninstall.log" 2>&1 || fail "root's uninstall failed"
    chown nobody "$abs_bin"
    (cd "$work" && as_user nobody cmake --install "$hostile_build" --prefix "$work/nobody-prefix/p") >"$work/install.log" 2>&1 || {
        fail "nobody's install after root's failed:"
        cat "$work/install.log" >&2
    }
    as_user nobody cmake --build "$hostile_build" --target uninstall >"$work/uninstall.log" 2>&1 || {
        fail "nobody's uninstall after root's install failed:"
        cat "$work/uninstall.log" >&2
    }
}
if can_switch_user && as_user nobody test -r "$source/cmake/install_record.cmake"; then
    test_case "a lock and a manifest left by root do not stop the tree's owner" sudo_lock_row
else
    skip_later "the row of a lock left by root needs root, setpriv and sources nobody can read"
fi

# The tree's owner flips cmake.lock, the name CMake's own lock once had,
# between a file and a link to a file only root may write, in a tight loop
# while root installs and uninstalls from their tree: nothing opens that
# name, and the file stays as it was. (The manifest, which CMake itself
# writes by name once the last rule has made it the owner's file, is theirs
# to point anywhere: root trusts the tree's owner, as README says.)
lock_flip_row() {
    sentinel "$work/flip-victim"
    chmod 0600 "$work/flip-victim"
    cp "$work/flip-victim" "$work/flip-victim.orig"
    rm -f "$hostile_build/cmake.lock"
    as_user nobody sh -c 'until [ -e "$3" ]; do
        ln -sfn "$2" "$1/cmake.lock" && : >"$1/flipping" && rm "$1/cmake.lock" && : >"$1/cmake.lock" && rm "$1/cmake.lock"
    done' sh "$hostile_build" "$work/flip-victim" "$work/flip-stop" 2>/dev/null &
    flipper=$!
    wait_for "$hostile_build/flipping" || fail "the tree owner's flipper did not start"
    for n in 1 2 3 4 5; do
        (cd "$work" && cmake --install "$hostile_build" --prefix "$work/flip-prefix") >"$work/install.log" 2>&1 ||
            fail "root's install $n from the tree whose cmake.lock flips failed: $(cat "$work/install.log")"
        cmake --build "$hostile_build" --target uninstall >"$work/uninstall.log" 2>&1 ||
            fail "root's uninstall $n from the tree whose cmake.lock flips failed: $(cat "$work/uninstall.log")"
    done
    touch "$work/flip-stop"
    wait "$flipper" || :
    rm -f "$hostile_build/cmake.lock" "$hostile_build/flipping"
    cmp -s "$work/flip-victim" "$work/flip-victim.orig" || fail "root wrote through the tree owner's link at cmake.lock"
}
if [ "$(stat -c %U "$hostile_build")" = nobody ]; then
    test_case "the tree's owner flips cmake.lock to a root-only file while root installs: it stays as it was" lock_flip_row
else
    skip_later "the row of a flipping cmake.lock needs the hostile tree given to nobody (the row of a lock left by root)"
fi

# A copied build tree, and a moved one: neither installs; the copy's
# uninstall leaves the original's install alone, and the moved tree's,
# which names the tree where it was configured, makes nothing there. (make
# itself would first configure the old folder anew, so the uninstall
# target's own command is run for the moved tree.)
copied_row() {
    (cd "$work" && cmake --install "$hostile_build" --prefix "$work/from-original") >"$work/install.log" 2>&1 ||
        fail "the install from the original tree failed"
    cp -a "$hostile_build" "$work/copied tree"
    got=0
    (cd "$work" && cmake --install "$work/copied tree" --prefix "$work/from-copy") >"$work/install.log" 2>&1 || got=$?
    if [ "$got" -eq 0 ]; then
        # CMake 4 runs the install of the tree that the copy's cache names:
        # it is the original's install, recorded there, and says what it
        # replaced.
        expect_log "$work/install.log" 0 "$got" "The record of the install into $work/from-original is replaced"
        grep -q "^destination $(hex "$work/from-copy")\$" "$hostile_build/install_record.txt" ||
            fail "the install from the copy is not recorded as the original's"
    else
        expect_log "$work/install.log" 1 "$got" "has been copied or moved to $work/copied tree"
        absent "$work/from-copy" || fail "the copied tree installed"
    fi
    got=0
    cmake --build "$work/copied tree" --target uninstall >"$work/copied.log" 2>&1 || got=$?
    expect_log "$work/copied.log" 2 "$got" "This build tree was configured in $hostile_build and has been copied or moved to $work/copied tree"
    for file in $installed; do
        case $file in bin/*) expect_kept "$abs_bin/${file#bin/}" ;; *) expect_kept "$work/from-original/$file" ;; esac
    done
    cmake --build "$hostile_build" --target uninstall >"$work/copied.log" 2>&1 || fail "the original's uninstall failed"
    mv "$hostile_build" "$work/moved tree"
    # CMake's own rules of the moved tree name files where it was, and stop
    # the install there, before any rule of this project's.
    ! (cd "$work" && cmake --install "$work/moved tree" --prefix "$work/from-moved") >"$work/install.log" 2>&1 ||
        fail "the moved tree installed"
    absent "$work/from-moved" || fail "the moved tree installed files"
    got=0
    "$work/moved tree/libexec/install_record" uninstall "$hostile_build" mutex-sum-school-records 30 >"$work/moved.log" 2>&1 || got=$?
    expect_log "$work/moved.log" 1 "$got" "The build tree $hostile_build cannot be opened: No such file or directory"
    absent "$hostile_build" || fail "the moved tree's uninstall made the old folder again"
    mv "$work/moved tree" "$hostile_build"
}
test_case "a copied or a moved build tree: refused, nothing made where it was" copied_row

# An install that finds its tree's lock held for longer than it waits gives
# up before it installs anything: started now, in the background, from the
# hostile tree (whose rows are done above), and judged at the end.
hold_lock "$hostile_build"
install_holder=$holder
install_release=$holder_release
(cd "$work" && cmake --install "$hostile_build" --prefix "$work/gave-up") </dev/null >"$work/gave-up.log" 2>&1 &
install_run=$!

# The install clears the name CMake writes its manifest under next; where
# that cannot be done, it fails and says so, rather than have CMake write
# into what lies there.
manifest_row() {
    rm -f "$build/install_manifest.txt"
    mkdir "$build/install_manifest.txt"
    got=0
    try_install "$work/manifest" || got=$?
    rmdir "$build/install_manifest.txt"
    expect_log "$work/install.log" 1 "$got" "Could not remove $build/install_manifest.txt, where CMake writes its manifest next: Is a directory"
    uninstall_expect 0 "removed folder $work/manifest/share/doc/mutex-sum-school-records"
}
test_case "a manifest's name that cannot be cleared: the install fails, saying so" manifest_row

# A damaged record is refused, not read as far as it goes.
damaged_row() {
    # Cut in the last line, which then names .../LIC, where the user keeps a
    # copy of the licence.
    install_into "$work/damaged"
    doc="$work/damaged/share/doc/mutex-sum-school-records"
    cp "$doc/LICENSE" "$doc/LIC"
    head -c -9 "$record" >"$work/damaged-record"
    mv "$work/damaged-record" "$record"
    uninstall_expect 1 "install_record.txt is not an install record of this project, or is damaged"
    expect_kept "$doc/LIC"
    for file in $installed; do expect_kept "$work/damaged/$file"; done
    install_into "$work/short"
    head -n 4 "$record" >"$work/short-record"
    mv "$work/short-record" "$record"
    uninstall_expect 1 "install_record.txt is not an install record of this project, or is damaged"
    for file in $installed; do expect_kept "$work/short/$file"; done
    rm "$record"
}
test_case "a record cut short in a line or at a line's end: refused, nothing removed" damaged_row

# A record in the form of an earlier version of the program is refused with
# the way out, which then removes the install whole.
version_row() {
    install_into "$work/version"
    sed '1s/ 5$/ 4/' "$record" >"$work/version-record"
    mv "$work/version-record" "$record"
    uninstall_expect 1 "install_record.txt was written by another version of this program; install again from this tree into the same place, then uninstall; nothing is removed."
    for file in $installed; do expect_kept "$work/version/$file"; done
    install_into "$work/version"
    uninstall_expect 0 "removed folder $work/version/share/doc/mutex-sum-school-records"
    expect_gone "$work/version"
}
test_case "a record of another version: refused, naming the way out, which works" version_row

# A wrong command line gives status 2 and the usage, and touches nothing:
# each line of the table is a command line after the program's name.
usage_row() {
    install_into "$work/usage"
    while IFS= read -r line; do
        got=0
        # shellcheck disable=SC2086 # each line is split into its arguments
        "$build/libexec/install_record" $line >"$work/usage.log" 2>&1 || got=$?
        echo "command line '$line': status $got"
        [ "$got" -eq 2 ] && has_text "$work/usage.log" "usage: install_record begin BUILD_DIR" ||
            fail "command line '$line': status $got (expected 2): $(cat "$work/usage.log")"
    done <<END

uninstall
uninstall $build mutex-sum-school-records
uninstall $build mutex-sum-school-records 0
uninstall $build mutex-sum-school-records 3601
uninstall $build mutex-sum-school-records 30s
uninstall $build mutex-sum-school-records 30 more
remove $build mutex-sum-school-records 30
begin $build - 2f
begin $build - 2g 30
END
    for file in $installed; do expect_kept "$work/usage/$file"; done
    uninstall_expect 0 "removed folder $work/usage/share/doc/mutex-sum-school-records"
}
test_case "a wrong command line: status 2 and the usage, nothing touched" usage_row


# with_fault FAULT COMMAND...: COMMAND with the fault injector set to FAULT.
with_fault() {
    fault=$1
    shift
    env "LD_PRELOAD=$fault_library" "SYSCALL_FAULT=$fault" "$@"
}

# The system fails the uninstall's unlink, or kills it at its first unlink:
# nothing is called removed, every file stays, the record stays.
unlink_fault_row() {
    root="$work/unlink-$1"
    install_into "$root"
    got=0
    with_fault "unlinkat:$1" "$build/libexec/install_record" uninstall "$build" mutex-sum-school-records 30 \
        >"$work/unlink.out" 2>"$work/unlink.err" || got=$?
    [ "$got" -ne 0 ] || fail "the uninstall exited 0"
    ! grep -q '^removed' "$work/unlink.out" || fail "files were called removed: $(cat "$work/unlink.out")"
    if [ "$1" = fail ]; then
        expect_log "$work/unlink.err" 1 "$got" "kept $root/bin/mutex_sum: it cannot be removed: Input/output error" \
            "kept folder $root/share/doc/mutex-sum-school-records: it cannot be removed: Input/output error" \
            "The uninstall is not complete (paths kept: 7)"
    fi
    # Killed, the first file lies under the name it was set aside under; the
    # next run finds it there and removes it.
    for file in $installed; do
        [ -e "$root/$file" ] || [ -e "$(dirname "$root/$file")/.$(basename "$file").uninstall" ] ||
            fail "$root/$file is gone from its name and from the name it is set aside under"
    done
    expect_record
    uninstall_expect 0 "removed $root/bin/mutex_sum" "removed folder $root/share/doc/mutex-sum-school-records"
    absent "$root/bin/.mutex_sum.uninstall" || fail "the file set aside is left"
}
test_case "every unlink fails: nothing called removed, all kept, the record kept" unlink_fault_row fail
test_case "killed at its first unlink of a file: nothing called removed, the rerun removes what it set aside" unlink_fault_row kill2

# Another user owns the folder that holds the prefix, and swaps the prefix
# for a link into a tree of theirs, which leads to root's own copy of the
# README (byte for byte the installed one), in a tight loop that keeps the
# link in place most of the time, while root uninstalls: root's copy
# survives every try.
race_row() {
    home="$work/race-home"
    mkdir "$home" "$work/race-root-docs"
    chown nobody "$home"
    cp "$source/README.md" "$work/race-root-docs/README.md"
    cp "$source/README.md" "$work/race-expected"
    evil="$home/evil"
    as_user nobody mkdir -p "$evil/share/doc" "$evil/share/man/man1" "$evil/bin"
    as_user nobody ln -s "$work/race-root-docs" "$evil/share/doc/mutex-sum-school-records"
    race_tries=${RACE_TRIES:-10}
    n=0
    steered=0
    lost=""
    while [ $n -lt "$race_tries" ] && [ -z "$lost" ]; do
        n=$((n + 1))
        install_into "$home/.local"
        rm -f "$work/race-stop" "$home/racing"
        as_user nobody sh -c 'until [ -e "$3" ]; do
            mv -T "$1/.local" "$1/.real" && ln -s "$2" "$1/.local" && : >"$1/racing" && sleep 0.01 &&
                rm "$1/.local" && mv -T "$1/.real" "$1/.local"
        done' sh "$home" "$evil" "$work/race-stop" 2>/dev/null &
        racer=$!
        wait_for "$home/racing" || fail "the racer did not start"
        uninstall_script "$build" >/dev/null 2>&1 || steered=$((steered + 1))
        touch "$work/race-stop"
        wait "$racer" 2>/dev/null || :
        [ -e "$home/.local" ] && [ ! -L "$home/.local" ] || { rm -f "$home/.local" && mv -T "$home/.real" "$home/.local"; }
        cmp -s "$work/race-root-docs/README.md" "$work/race-expected" || {
            lost=1
            fail "try $n: root's own README.md was removed"
        }
        [ ! -e "$record" ] || uninstall_script "$build" >"$work/race.log" 2>&1 || {
            lost=1
            fail "try $n: the uninstall once the racer stopped failed:"
            cat "$work/race.log" >&2
        }
    done
    echo "the racer ran against $n uninstalls; $steered of them met a link on the way and kept something"
}
if can_switch_user; then
    test_case "another user swaps the prefix for a link while root uninstalls: nothing outside the install goes" race_row
else
    skip_later "the racer row needs root and setpriv"
fi

# The record or the note of begun installs made a FIFO: nothing waits on it.
fifo_row() {
    install_into "$work/fifo"
    rm "$pending" 2>/dev/null || :
    mkfifo "$pending"
    uninstall_expect 0 "install_pending.txt, the note of installs that began, is damaged (it is a fifo, not a regular file)" \
        "removed folder $work/fifo/share/doc/mutex-sum-school-records"
    mkfifo "$pending"
    install_into "$work/fifo"
    has_text "$work/install.log" "install_pending.txt, the note of installs that began, is damaged (it is a fifo, not a regular file)" || fail "the install did not report the FIFO"
    mv "$record" "$work/fifo-record"
    mkfifo "$record"
    uninstall_expect 1 "install_record.txt is not an install record of this project, or is damaged (it is a fifo, not a regular file)"
    rm "$record"
    mv "$work/fifo-record" "$record"
    uninstall_expect 0 "removed folder $work/fifo/share/doc/mutex-sum-school-records"
}
test_case "the record or the pending note a FIFO: refused or reported, never waited on" fifo_row

# An installed file turned into an 8 GiB sparse file, or edited in place to
# the same size: kept as changed; the first is refused by its size, unread.
resized_row() {
    root="$work/resized"
    install_into "$root"
    truncate -s 8G "$root/share/doc/mutex-sum-school-records/README.md"
    printf 'X' | dd of="$root/share/man/man1/mutex_sum.1" bs=1 seek=10 conv=notrunc status=none
    uninstall_expect 1 "kept $root/share/doc/mutex-sum-school-records/README.md: it changed since it was installed" \
        "kept $root/share/man/man1/mutex_sum.1: it changed since it was installed"
    expect_kept "$root/share/man/man1/mutex_sum.1" "$root/share/doc/mutex-sum-school-records/README.md"
    rm "$root/share/man/man1/mutex_sum.1" "$root/share/doc/mutex-sum-school-records/README.md"
    uninstall_expect 0 "removed folder $root/share/doc/mutex-sum-school-records"
}
test_case "a file grown sparse to 8 GiB, one edited to the same size: kept as changed" resized_row

# The record holds each file's device, inode, size, mtime and ctime, as
# stat gives them (the times in nanoseconds).
hash_row() {
    install_into "$work/hash"
    want=$(stat -c '%d %i %s %.9Y %.9Z' "$work/hash/bin/mutex_sum" | tr -d .)
    grep -q "^file $want $(hex "$work/hash/bin/mutex_sum")\$" "$record" || fail "the record does not hold the program's inode as $want"
    uninstall_expect 0 "removed folder $work/hash/share/doc/mutex-sum-school-records"
}
test_case "the record holds each file's device, inode, size, mtime and ctime" hash_row

# Killed between the record's rename and the pending note's: the install
# is recorded, and the uninstall does not call it unfinished.
rename_kill_row() {
    root="$work/rename-kill"
    ! (cd "$work" && with_fault renameat:kill2 cmake --install "$build" --prefix "$root") >"$work/install.log" 2>&1 ||
        fail "the install killed at its second rename exited 0"
    uninstall_expect 0 "removed folder $root/share/doc/mutex-sum-school-records"
    expect_gone "$root"
}
test_case "killed between the install's two renames: recorded, not called unfinished" rename_kill_row

# A note of a begun install that no path can be: reported as damaged, and
# the uninstall goes on.
damaged_pending_row() {
    install_into "$work/damaged-pending"
    printf '0123456789abcdef 00 2f78\n' >"$pending"
    uninstall_expect 0 "install_pending.txt, the note of installs that began, is damaged" \
        "removed folder $work/damaged-pending/share/doc/mutex-sum-school-records"
    ! has_text "$work/uninstall.log" "CMake Error" || fail "the damaged note gave a CMake error"
    absent "$pending" || fail "the damaged note was left"
}
test_case "a NUL pair in the pending note: reported as damaged, the uninstall goes on" damaged_pending_row

# Two installs from one tree into two places: the second says that the
# first is no longer recorded, and the uninstall names that place too.
replaced_row() {
    install_into "$work/first"
    install_into "$work/second"
    has_text "$work/install.log" "The record of the install into $work/first is replaced by this one" ||
        fail "the second install did not name the first"
    uninstall_expect 0 "An earlier install from this build tree into $work/first was replaced in the record" \
        "removed folder $work/second/share/doc/mutex-sum-school-records"
    for file in $installed; do expect_kept "$work/first/$file"; done
}
test_case "an install into another place replaces the record, and both runs say so" replaced_row

# A prefix reached through a link made before the install (a linked
# /usr/local or home): the files go, the link and its folder stay.
linked_prefix_row() {
    mkdir "$work/real-local"
    ln -s "$work/real-local" "$work/link-local"
    install_into "$work/link-local"
    uninstall_expect 0 "removed $work/real-local/bin/mutex_sum" "removed folder $work/real-local/share/doc/mutex-sum-school-records"
    expect_gone "$work/real-local"
    [ -L "$work/link-local" ] && [ -d "$work/real-local" ] || fail "the link or the folder it leads to went"
}
test_case "a prefix reached through a link made before the install" linked_prefix_row

# One reached through a relative link that climbs out of its folder.
climbing_link_row() {
    mkdir -p "$work/climb/real" "$work/climb/links"
    ln -s ../real "$work/climb/links/prefix"
    install_into "$work/climb/links/prefix"
    uninstall_expect 0 "removed $work/climb/real/bin/mutex_sum" "removed folder $work/climb/real/share/doc/mutex-sum-school-records"
    expect_gone "$work/climb/real"
    [ -L "$work/climb/links/prefix" ] || fail "the link went"
}
test_case "a prefix reached through a relative link that climbs (..)" climbing_link_row

# An install that stopped part-way under a DESTDIR is named by DESTDIR and
# prefix, in that order.
partial_destdir_row() {
    sentinel "$work/stop-stage/usr/share/doc"
    ! try_install /usr "DESTDIR=$work/stop-stage" || fail "the install into a stage whose share/doc is a file did not fail"
    install_into "$work/after-stop"
    uninstall_expect 0 "An install into $work/stop-stage/usr began and did not complete"
}
test_case "an unfinished install under a DESTDIR is named DESTDIR first" partial_destdir_row

# The project's own folder the only thing that cannot go (its parent made
# immutable): the run fails and keeps its record.
own_folder_kept_row() {
    root="$work/own-kept"
    install_into "$root"
    chattr +i "$root/share/doc"
    uninstall_expect 1 "kept folder $root/share/doc/mutex-sum-school-records: it cannot be removed: Operation not permitted"
    chattr -i "$root/share/doc"
    expect_record
    uninstall_expect 0 "already gone: $root/bin/mutex_sum" "removed folder $root/share/doc/mutex-sum-school-records"
}
if [ -n "$can_chattr" ]; then
    test_case "only the project's own folder kept: the run fails, the record stays" own_folder_kept_row
else
    skip_later "the immutable folder row needs root and a file system that takes chattr +i"
fi

# A record one file line short, or one whose tree is another's (a copy of
# another tree's record): refused, nothing removed.
short_record_row() {
    install_into "$work/short-one"
    head -n -1 "$record" >"$work/short-one-record"
    cp "$record" "$work/whole-record"
    mv "$work/short-one-record" "$record"
    uninstall_expect 1 "install_record.txt is not an install record of this project, or is damaged"
    for file in $installed; do expect_kept "$work/short-one/$file"; done
    sed "s/^tree .*/tree $(hex "$work/another-tree")/" "$work/whole-record" >"$record"
    uninstall_expect 1 "records an install from the build tree $work/another-tree, not from this one"
    for file in $installed; do expect_kept "$work/short-one/$file"; done
    mv "$work/whole-record" "$record"
    uninstall_expect 0 "removed folder $work/short-one/share/doc/mutex-sum-school-records"
}
test_case "a record one file short, or of another tree: refused, nothing removed" short_record_row

# An uninstall holds the lock through its work: an install started while it
# is inside it waits, and then does its own.
lock_during_work_row() {
    install_into "$work/during"
    with_fault unlinkat:wait "SYSCALL_FAULT_READY=$work/during.ready" "SYSCALL_FAULT_RELEASE=$work/during.release" \
        "$build/libexec/install_record" uninstall "$build" mutex-sum-school-records 30 >"$work/during.log" 2>&1 &
    first=$!
    wait_for "$work/during.ready" || fail "the uninstall did not reach its first unlink"
    (cd "$work" && cmake --install "$build" --prefix "$work/during-second") >"$work/during-install.log" 2>&1 &
    second=$!
    wait_for "$work/during-install.log" "Waiting up to 30 s for another install or uninstall" ||
        fail "the install did not wait for the uninstall at work"
    touch "$work/during.release"
    wait "$first" || fail "the uninstall failed: $(cat "$work/during.log")"
    wait "$second" || fail "the install that waited failed"
    uninstall_expect 0 "removed folder $work/during-second/share/doc/mutex-sum-school-records"
}
test_case "an install waits while an uninstall is inside its work" lock_during_work_row

# The tree's owner plants links at cmake.lock and at the manifest's name,
# to a file only root may write, or dangling: the lock is the folder's own,
# the manifest is made a file of its own, and nothing is written through
# either link.
lock_link_row() {
    sentinel "$work/lock-victim"
    chmod 0600 "$work/lock-victim"
    cp "$work/lock-victim" "$work/lock-victim.orig"
    for target in "$work/lock-victim" "$work/lock-nowhere"; do
        rm -f "$build/cmake.lock" "$build/install_manifest.txt"
        ln -s "$target" "$build/cmake.lock"
        ln -s "$target" "$build/install_manifest.txt"
        install_into "$work/lock-link"
        [ -L "$build/cmake.lock" ] || fail "the link at cmake.lock was replaced"
        [ -f "$build/install_manifest.txt" ] && [ ! -L "$build/install_manifest.txt" ] || fail "the manifest is still a link"
        uninstall_expect 0 "removed folder $work/lock-link/share/doc/mutex-sum-school-records"
    done
    rm -f "$build/cmake.lock"
    cmp -s "$work/lock-victim" "$work/lock-victim.orig" || fail "the link's target was written"
    absent "$work/lock-nowhere" || fail "the dangling link's target was made"
}
test_case "cmake.lock and the manifest links to a root-only file: neither written through, nor a dangling one made" lock_link_row

# The .deb made from a tree that holds a user's install: the staging is no
# install of the user's, and the record stays as it was.
deb_record_row() {
    install_into "$work/before-deb"
    cp "$record" "$work/record-before-deb"
    make_deb "$build" "$work/deb-record" >/dev/null
    cmp -s "$record" "$work/record-before-deb" || fail "making the .deb changed the user's install record"
    uninstall_expect 0 "removed folder $work/before-deb/share/doc/mutex-sum-school-records"
}
test_case "making the .deb leaves the user's install record alone" deb_record_row

# Another user owns the folder that holds the prefix and, as soon as CMake
# has copied the last file, swaps the prefix for a link to a tree of theirs,
# whose bin/ and share/ are links to root's own folders that hold files of
# the installed files' names, while root's install goes on to record what
# it wrote: nothing outside the install is recorded or removed, in every
# try.
install_race_row() {
    home="$work/install-race-home"
    roots="$work/install-race-root"
    mkdir "$home"
    chown nobody "$home"
    for file in $installed; do sentinel "$roots/$file"; done
    evil="$home/evil"
    as_user nobody mkdir "$evil"
    as_user nobody ln -s "$roots/bin" "$evil/bin"
    as_user nobody ln -s "$roots/share" "$evil/share"
    race_tries=${RACE_TRIES:-10}
    n=0
    swapped=0
    recorded=0
    while [ $n -lt "$race_tries" ]; do
        n=$((n + 1))
        as_user nobody sh -c 'until [ -e "$1/.local/share/doc/mutex-sum-school-records/LICENSE" ] || [ -e "$3" ]; do :; done
            [ -e "$3" ] || { mv -T "$1/.local" "$1/.real" && ln -s "$2" "$1/.local"; }' \
            sh "$home" "$evil" "$work/install-race-stop" 2>/dev/null &
        racer=$!
        try_install "$home/.local" && recorded=$((recorded + 1))
        touch "$work/install-race-stop"
        wait "$racer" || :
        rm "$work/install-race-stop"
        if [ -L "$home/.local" ]; then
            swapped=$((swapped + 1))
            rm "$home/.local"
            mv -T "$home/.real" "$home/.local"
        fi
        if [ -e "$record" ]; then
            for file in $installed; do
                grep -q " $(hex "$home/.local/$file")\$" "$record" || fail "try $n: the record does not name $home/.local/$file"
            done
            [ "$(grep -c '^file ' "$record")" -eq "$(echo "$installed" | wc -w)" ] || fail "try $n: the record names other files"
            uninstall_script "$build" >"$work/race.log" 2>&1 || {
                fail "try $n: the uninstall failed:"
                cat "$work/race.log" >&2
            }
        else
            uninstall_script "$build" >/dev/null 2>&1 || :
        fi
        rm -rf "$home/.local"
        for file in $installed; do
            printf 'a file of the user\n' | cmp -s - "$roots/$file" || fail "try $n: root's own $roots/$file changed or went"
        done
    done
    echo "the racer swapped the prefix in $swapped of $n installs; $recorded installs were recorded"
}
if can_switch_user; then
    test_case "another user swaps the prefix for a link of theirs before root's install records it: nothing outside it recorded" install_race_row
else
    skip_later "the install racer row needs root and setpriv"
fi

# A link of another user's on the way to the prefix, made before the
# install: the install writes through it, but does not record what lies
# behind it, and says why.
others_link_row() {
    mkdir "$work/others-link"
    chown nobody "$work/others-link"
    as_user nobody mkdir "$work/others-link/real"
    as_user nobody ln -s real "$work/others-link/prefix"
    got=0
    try_install "$work/others-link/prefix" || got=$?
    expect_log "$work/install.log" 1 "$got" \
        "Could not record the installed file $work/others-link/prefix/bin/mutex_sum: on its way lies a symbolic link of another user's, $work/others-link/prefix"
    uninstall_expect 1 "An install into $work/others-link/prefix began and did not complete" "Nothing to uninstall"
}
if can_switch_user; then
    test_case "a link of another user's on the way to the prefix: the install is not recorded, and says why" others_link_row
else
    skip_later "the row of another user's link needs root and setpriv"
fi

# An installed file that CMake leaves as it finds it ("Up-to-date") but that
# another user owns by then is not recorded as this install's.
others_file_row() {
    root="$work/others-file"
    install_into "$root"
    chown nobody "$root/bin/mutex_sum"
    got=0
    try_install "$root" || got=$?
    expect_log "$work/install.log" 1 "$got" "Could not record the installed file $root/bin/mutex_sum: it is another user's file"
    # CMake sets the mode of a file it finds up to date, which sets its ctime:
    # the earlier record no longer matches, and the install is done again.
    chown root "$root/bin/mutex_sum"
    install_into "$root"
    uninstall_expect 0 "An install into $root began and did not complete" \
        "removed folder $root/share/doc/mutex-sum-school-records"
}
if is_root; then
    test_case "an installed file another user owns by the install's end: not recorded" others_file_row
else
    skip_later "the row of another user's installed file needs root"
fi

# Another program renames a file of its own over an installed name at the
# uninstall's last calls for that file: as the uninstall sets it aside, or
# just before it unlinks what it set aside. The new file stays.
swap_check_row() {
    root="$work/swap-${1%%:*}"
    install_into "$root"
    printf 'a file of the user\n' >"$work/swap-new"
    got=0
    with_fault "$1" "SYSCALL_FAULT_FILE=$work/swap-new" "SYSCALL_FAULT_TO=$root/bin/mutex_sum" \
        "$build/libexec/install_record" uninstall "$build" mutex-sum-school-records 30 >"$work/swap.log" 2>&1 || got=$?
    printf 'a file of the user\n' | cmp -s - "$root/bin/mutex_sum" || fail "the file renamed over the installed name went"
    absent "$root/bin/.mutex_sum.uninstall" || fail "a file is left under the name the uninstall sets files aside under"
    if [ "$1" = renameat2:swap ]; then
        expect_log "$work/swap.log" 1 "$got" "kept $root/bin/mutex_sum: it changed while it was examined"
        rm "$root/bin/mutex_sum"
        uninstall_expect 0 "already gone: $root/bin/mutex_sum"
    else
        expect_log "$work/swap.log" 0 "$got" "removed $root/bin/mutex_sum" "removed folder $root/share/doc/mutex-sum-school-records"
        rm "$root/bin/mutex_sum"
    fi
}
test_case "a file renamed over the installed name as the uninstall sets it aside: the new file stays" swap_check_row renameat2:swap
# (The first unlink is of the note of begun installs.)
test_case "a file renamed over the installed name just before the unlink: the new file stays" swap_check_row unlinkat:swap2

# A file of the user's under the name the uninstall sets a file aside
# under: both stay, and the uninstall says why.
aside_taken_row() {
    root="$work/aside-taken"
    install_into "$root"
    sentinel "$root/bin/.mutex_sum.uninstall"
    uninstall_expect 1 "kept $root/bin/mutex_sum: the name .mutex_sum.uninstall, which the uninstall sets it aside under, is taken"
    expect_kept "$root/bin/mutex_sum" "$root/bin/.mutex_sum.uninstall"
    rm "$root/bin/.mutex_sum.uninstall"
    uninstall_expect 0 "removed $root/bin/mutex_sum"
}
test_case "the name a file is set aside under taken by a file of the user's: both stay" aside_taken_row

# One field of one file's recorded inode one off: that file stays, named,
# the rest goes.
field_row() {
    root="$work/field-$1"
    install_into "$root"
    awk -v f="$2" -v path="$(hex "$root/bin/mutex_sum")" '$1 == "file" && $7 == path {
        d = substr($f, length($f)); $f = substr($f, 1, length($f) - 1) (d == 9 ? 8 : d + 1)
    } { print }' "$record" >"$work/field-record"
    cmp -s "$record" "$work/field-record" && fail "the record was not changed"
    cp "$record" "$work/field-record-whole"
    cat "$work/field-record" >"$record"
    uninstall_expect 1 "kept $root/bin/mutex_sum: $3"
    expect_kept "$root/bin/mutex_sum"
    cat "$work/field-record-whole" >"$record"
    uninstall_expect 0 "removed $root/bin/mutex_sum"
}
test_case "the recorded device one off: kept" field_row device 2 "it changed since it was installed"
test_case "the recorded inode one off: kept" field_row inode 3 "it changed since it was installed"
test_case "the recorded size one off: kept" field_row size 4 "it changed since it was installed"
test_case "the recorded mtime one off: kept" field_row mtime 5 "it changed since it was installed"
test_case "the recorded ctime one off: kept" field_row ctime 6 "it changed since it was installed"

# A file system mounted over a folder on the way: the files below it are
# kept, named, and the run fails; once it is unmounted they go.
mount_row() {
    root="$work/mounted"
    install_into "$root"
    mount -t tmpfs -o size=1m tmpfs "$root/share/man"
    uninstall_expect 1 "kept $root/share/man/man1/mutex_sum.1: a folder on its way now lies on another file system"
    ! has_text "$work/uninstall.log" "already gone" || fail "files below the mount were called gone"
    umount "$root/share/man"
    expect_kept "$root/share/man/man1/mutex_sum.1"
    uninstall_expect 0 "removed $root/share/man/man1/mutex_sum.1"
}
if is_root && mkdir "$work/can-mount-man" && mount -t tmpfs -o size=1m tmpfs "$work/can-mount-man" 2>/dev/null; then
    umount "$work/can-mount-man"
    test_case "a file system mounted over a folder on the way: kept, not called gone" mount_row
else
    skip_later "the mount row needs root and a tmpfs mount"
fi

# An install, then the sources install one more file and the tree is built
# again, its list (installed_files.txt, which the configure writes) one
# path longer: the uninstall reads the record alone and removes the old
# install whole.
rebuilt_row() {
    install_into "$work/rebuilt"
    cp "$build/installed_files.txt" "$work/list-before"
    printf 'share/doc/mutex-sum-school-records/NEWS\n' >>"$build/installed_files.txt"
    uninstall_expect 0 "removed folder $work/rebuilt/share/doc/mutex-sum-school-records"
    cat "$work/list-before" >"$build/installed_files.txt"
    expect_gone "$work/rebuilt"
}
test_case "the tree rebuilt to install one more file: the old install is uninstalled whole" rebuilt_row

# The record's folder cannot be flushed to disk after the record's rename:
# the install fails and says so.
fsync_row() {
    got=0
    (cd "$work" && with_fault fsync:dir SYSCALL_FAULT_COMMAND=end cmake --install "$build" --prefix "$work/fsync") \
        >"$work/install.log" 2>&1 || got=$?
    expect_log "$work/install.log" 1 "$got" "Wrote $build/install_record.txt, but could not flush its folder to disk: Input/output error"
    uninstall_expect 0 "removed folder $work/fsync/share/doc/mutex-sum-school-records"
}
test_case "the record's folder not flushed after its rename: the install fails, saying so" fsync_row

# The record, the note of begun installs, the install's list and the
# tree's own path, each made a link to a copy of itself: none is read
# through it.
read_link_row() {
    install_into "$work/read-link"
    cp "$build/$1" "$work/read-link-copy"
    mv "$build/$1" "$work/read-link-original"
    ln -s "$work/read-link-copy" "$build/$1"
    case $1 in
    install_record.txt) uninstall_expect 1 "install_record.txt is not an install record of this project, or is damaged (it is a symbolic link)" ;;
    install_pending.txt) uninstall_expect 0 "install_pending.txt, the note of installs that began, is damaged (it is a symbolic link)" ;;
    *)
        got=0
        try_install "$work/read-link-again" || got=$?
        expect_log "$work/install.log" 1 "$got" "$1 cannot be read (it is a symbolic link)"
        ;;
    esac
    rm -f "$build/$1"
    mv "$work/read-link-original" "$build/$1"
    [ ! -e "$record" ] || uninstall_script "$build" >/dev/null 2>&1 || fail "the uninstall once the link was gone failed"
    rm -rf "$work/read-link-again"
}
for file in install_record.txt install_pending.txt installed_files.txt build_tree.txt; do
    test_case "$file a link to a copy of itself: not read" read_link_row "$file"
done

# A copied build tree's uninstall under Ninja (whose command changes to the
# tree its targets name, the original): refused, the original's install
# stays.
ninja_copy_row() {
    install_into "$work/ninja-original"
    cp -a "$build" "$work/ninja copy"
    got=0
    cmake --build "$work/ninja copy" --target uninstall >"$work/copied.log" 2>&1 || got=$?
    rm -rf "$work/ninja copy"
    expect_log "$work/copied.log" 1 "$got" "This build tree was configured in $build and has been copied or moved to $work/ninja copy"
    for file in $installed; do expect_kept "$work/ninja-original/$file"; done
    uninstall_expect 0 "removed folder $work/ninja-original/share/doc/mutex-sum-school-records"
}
test_case "a copied tree's uninstall under Ninja: refused, the original's install stays" ninja_copy_row

# The lock held shared by another process: an uninstall still waits, as
# it would for another uninstall.
shared_lock_row() {
    install_into "$work/shared-lock"
    hold_lock "$build" --shared
    uninstall_waits "$work/shared-lock" "$work/shared.log"
}
test_case "the lock held shared: the uninstall waits" shared_lock_row

# An uninstall started while an install is between its first rule and its
# last (held at the last one's first rename) waits for the whole install,
# then removes it whole; one started as soon as an install has returned
# finds the lock free.
install_holds_lock_row() {
    (cd "$work" && with_fault renameat:wait SYSCALL_FAULT_COMMAND=end "SYSCALL_FAULT_READY=$work/holds.ready" \
        "SYSCALL_FAULT_RELEASE=$work/holds.release" cmake --install "$build" --prefix "$work/holds") >"$work/holds-install.log" 2>&1 &
    first=$!
    wait_for "$work/holds.ready" || fail "the install did not reach its record"
    uninstall_script "$build" >"$work/holds.log" 2>&1 &
    second=$!
    wait_for "$work/holds.log" "Waiting up to 30 s" || fail "the uninstall did not wait for the install at work"
    touch "$work/holds.release"
    wait "$first" || fail "the install failed: $(cat "$work/holds-install.log")"
    got=0
    wait "$second" || got=$?
    expect_log "$work/holds.log" 0 "$got" "removed $work/holds/bin/mutex_sum" \
        "removed folder $work/holds/share/doc/mutex-sum-school-records"
    # The install's keeper of the lock made slow to see that the install
    # has ended: the install's last rule waits for it to let go.
    for n in 1 2 3; do
        install_into "$work/holds" "LD_PRELOAD=$fault_library" SYSCALL_FAULT=poll:slow
        uninstall_script "$build" >"$work/holds.log" 2>&1 || fail "the uninstall right after the install failed"
        ! has_text "$work/holds.log" "Waiting" || fail "the uninstall right after the install waited for it"
    done
}
test_case "an uninstall waits for an install between its rules, and not once it has returned" install_holds_lock_row

# gave_up RUN LOG HOLDER RELEASE FOLDER: the background RUN, started while
# the lock HOLDER (let go through RELEASE) held FOLDER's lock, waited for it,
# then gave up with status 1, saying so in LOG; the HOLDER then lets go.
gave_up() {
    got=0
    wait "$1" || got=$?
    expect_log "$2" 1 "$got" "Waiting up to 30 s" "Gave up: could not lock the build tree $5 within 30 s"
    holder=$3
    holder_release=$4
    release_lock
}
held_row() {
    gave_up "$held_run" "$work/held.log" "$held_holder" "$held_release" "$work/held"
    waited=$(($(cat "$work/held.end") - held_start))
    [ "$waited" -ge 29 ] || fail "it gave up after $waited s, not 30"
    echo "the run gave up after $waited s"
}
test_case "a lock held for longer than 30 s: the run gives up after 30 s, and says so" held_row

install_give_up_row() {
    gave_up "$install_run" "$work/gave-up.log" "$install_holder" "$install_release" "$hostile_build"
    absent "$work/gave-up" || fail "the install that gave up installed into $work/gave-up"
}
test_case "an install that finds the lock held for longer than 30 s gives up, installing nothing" install_give_up_row

finish
