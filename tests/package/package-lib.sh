# Checks shared by the install and package tests, on top of the shell test
# library, which this sources; sourced, not run. Each check reports a
# mismatch with `fail`, so that a test reports every problem before it fails.
. "$(dirname "$0")/../support/test-lib.sh"

# make_package BUILD_DIR OUT_DIR KIND: makes the package of BUILD_DIR of KIND
# (deb, tgz, txz or src) into OUT_DIR (which must hold nothing else), as
# the package_KIND target does, and prints its path; shows the log if it
# fails.
make_package() {
    mkdir -p "$2"
    cmake -DKIND="$3" -DOUT_DIR="$2" -P "$1/package.cmake" >"$2.log" 2>&1 || {
        cat "$2.log" >&2
        exit 1
    }
    find "$2" -maxdepth 1 -type f
}

# make_deb BUILD_DIR OUT_DIR: make_package for the Debian package.
make_deb() {
    make_package "$1" "$2" deb
}

# commit_at DATE DIR [ARGUMENT...]: commits in the git work tree DIR, at the
# time DATE for author and committer alike, as a fixed scratch author.
commit_at() {
    commit_date=$1
    commit_dir=$2
    shift 2
    GIT_AUTHOR_DATE=$commit_date GIT_COMMITTER_DATE=$commit_date \
        git -C "$commit_dir" -c user.name=scratch -c user.email=scratch@example.org commit -q "$@"
}

# copy_as_commit SOURCE_DIR DEST: copy_work_tree, then commits the copy as
# the top of a git work tree of its own: the sources as a release commit
# holds them, edits not yet committed in SOURCE_DIR included. The commit's
# time is fixed, and not the changelog's; where the sources are an unpacked
# source package, it is the time that the package carries, so that the
# copy's commit and its packaging/commit-time agree.
copy_as_commit() {
    copy_work_tree "$1" "$2"
    commit_time=2026-12-20T12:34:56Z
    if grep -qx '[0-9][0-9]*' "$2/packaging/commit-time"; then
        commit_time="$(cat "$2/packaging/commit-time") +0000"
    fi
    git -C "$2" init -q
    git -C "$2" add -A
    commit_at "$commit_time" "$2" -m release
}

# build_release SOURCE_DIR BUILD_DIR: the plain route, with Ninja; shows the
# log and ends the test if it fails.
build_release() {
    configure_and_build "$1" "$2" || exit 1
}

# make_all_packages BUILD_DIR OUT_DIR: the .deb, the TGZ and TXZ archives and
# the source package of BUILD_DIR, in OUT_DIR/deb, tgz, txz and source.
make_all_packages() {
    make_deb "$1" "$2/deb" >/dev/null
    make_package "$1" "$2/tgz" tgz >/dev/null
    make_package "$1" "$2/txz" txz >/dev/null
    make_package "$1" "$2/source" src >/dev/null
}

# expect_exactly ROOT PATH...: the files below ROOT are exactly the PATHs.
expect_exactly() {
    root=$1
    shift
    printf '%s\n' "$@" | sort >"$work/expected-files"
    (cd "$root" && find . -type f | sed 's|^\./||' | sort) >"$work/actual-files"
    diff -u "$work/expected-files" "$work/actual-files" >&2 || {
        fail "$root does not hold exactly the expected files (- missing, + unexpected)"
    }
}

# expect_stamps DEB EPOCH WHAT: the .deb's own members and every entry in it
# carry the time EPOCH (seconds), read in UTC; WHAT names that time in the
# messages.
expect_stamps() {
    member_time=$(TZ=UTC date -d "@$2" '+%b %e %H:%M %Y')
    entry_time=$(TZ=UTC date -d "@$2" '+%Y-%m-%d %H:%M')
    for member in debian-binary control.tar.gz data.tar.gz; do
        TZ=UTC ar tv "$1" "$member" | grep -q " $member_time " || {
            fail "$member is not stamped with $3: $(TZ=UTC ar tv "$1" "$member")"
        }
    done
    if TZ=UTC dpkg-deb -c "$1" | grep -v " $entry_time " >&2; then
        fail "entries of the package are not stamped with $3"
    fi
}

# expect_root_owned PACKAGE: every entry of PACKAGE (a tar archive, or a
# .deb: its ar members and the entries of both its tar members) is owned by
# user 0 and group 0, whoever made it.
expect_root_owned() {
    case $1 in
    *.deb)
        TZ=UTC ar tv "$1" | awk '$2 != "0/0"' >"$work/owners"
        { dpkg-deb --ctrl-tarfile "$1" && dpkg-deb --fsys-tarfile "$1"; } | tar -tv --ignore-zeros --numeric-owner -f - |
            awk '$2 != "0/0"' >>"$work/owners"
        ;;
    *) tar -tvf "$1" --numeric-owner | awk '$2 != "0/0"' >"$work/owners" ;;
    esac
    if [ -s "$work/owners" ]; then
        fail "$1 has members not owned by 0/0:"
        cat "$work/owners" >&2
    fi
}

# installed_files BUILD_DIR: the files that `cmake --install` of BUILD_DIR
# writes, one path below the prefix a line, from the list its configure
# leaves there (cmake/install.cmake).
installed_files() {
    cat "$1/installed_files.txt"
}

# expect_install_tree BUILD_DIR ROOT: ROOT holds exactly what `cmake
# --install` of BUILD_DIR puts under its prefix, and both programs there work.
expect_install_tree() {
    # shellcheck disable=SC2046 # one path a line, none with a space
    expect_exactly "$2" $(installed_files "$1")
    expect_programs "$2/bin"
}

# expect_programs BIN_DIR: both programs print their exact bytes, write nothing
# on stderr and exit 0.
expect_programs() {
    for program in mutex_sum school_records; do
        expect_output "$1/$program" "$(dirname "$0")/../support/expected/$program"
    done
}

# expect_output PROGRAM EXPECTED_FILE
expect_output() {
    "$1" >"$work/out" 2>"$work/err" || {
        fail "$1 exited with $?"
    }
    cmp -s "$2" "$work/out" || {
        fail "$1 printed the wrong bytes"
    }
    [ ! -s "$work/err" ] || {
        fail "$1 wrote to stderr"
    }
}
