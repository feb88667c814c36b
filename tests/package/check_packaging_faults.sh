#!/bin/sh
# The packaging under the faults it must survive, one row each: paths that
# hold pattern characters, a build tree inside unpacked sources, malformed
# SOURCE_DATE_EPOCHs, a source package under SOURCE_DATE_EPOCH, a Built-Using
# record missing or without a glibc version, a missing or unwritable OUT_DIR,
# a step that fails, a staging folder that cannot be removed, a staged install
# that fails, an installed file the list lacks, entries that cannot be
# stamped, a README that is a link (in a clone and in unpacked sources), a
# umask of 077; and, where this runs as root, a tree of nobody's that root
# installed or packaged from, a sticky OUT_DIR in which another user holds the
# package's name, and an OUT_DIR with room for one and a half packages. A
# package that is made must be the same, byte for byte, as the one made from
# plain paths; one that is refused must be refused with the packaging's own
# message and a failing status, and leave no package, no temporary file in
# OUT_DIR and no staging folder. Without root, the rows that need it are
# reported skipped after the others.
#   check_packaging_faults.sh SOURCE_DIR VERSION
version=$2
. "$(dirname "$0")/package-lib.sh"
unset SOURCE_DATE_EPOCH
kinds="deb tgz txz src"

# A folder that nobody may enter, for the rows that package as nobody, and
# in it the mount point of the small file system. It lies in /tmp, since
# TMPDIR may be a folder of root's alone, which would keep nobody out.
shared=$(mktemp -d -p /tmp)
chmod 0755 "$shared"
small=$shared/small
at_exit 'if mountpoint -q "$small"; then umount "$small"; fi; rm -rf -- "$shared"'

# name_of KIND: the file name of the package of KIND.
name_of() {
    case $1 in
    deb) echo "mutex-sum-school-records_${version}_amd64.deb" ;;
    tgz) echo "mutex-sum-school-records-$version-Linux.tar.gz" ;;
    txz) echo "mutex-sum-school-records-$version-Linux.tar.xz" ;;
    src) echo "mutex-sum-school-records-$version.tar.gz" ;;
    esac
}

# The packages from plain paths, which every row that makes one compares with.
plain="$work/plain"
copy_as_commit "$1" "$plain/src"
build_release "$plain/src" "$plain/build"
for kind in $kinds; do
    make_package "$plain/build" "$plain/packages" "$kind" >/dev/null
done

# same_as_plain OUT_DIR KIND...: OUT_DIR holds exactly the packages of the
# KINDs, each the same bytes as from plain paths.
same_as_plain() {
    same_dir=$1
    shift
    same_names=""
    for same_kind in "$@"; do
        same_names="$same_names $(name_of "$same_kind")"
        cmp -- "$plain/packages/$(name_of "$same_kind")" "$same_dir/$(name_of "$same_kind")" ||
            fail "the $same_kind package in $same_dir is not the one from plain paths"
    done
    # shellcheck disable=SC2086 # the names hold no spaces
    expect_exactly "$same_dir" $same_names
}

# nothing_left BUILD_DIR [OUT_DIR]: no staging folder in
# BUILD_DIR/_packaging, and nothing in OUT_DIR.
nothing_left() {
    if [ -n "$(find "$1/_packaging" -mindepth 1 -maxdepth 1)" ]; then
        fail "staging folders are left: $(ls -A "$1/_packaging")"
    fi
    if [ $# -eq 2 ] && [ -n "$(find "$2" -mindepth 1)" ]; then
        fail "$2 is not empty: $(ls -A "$2")"
    fi
}

# refused BUILD_DIR OUT_DIR KIND TEXT: the packaging of KIND from BUILD_DIR
# into OUT_DIR fails, says TEXT, and leaves nothing behind, nor says it did.
refused() {
    refused_status=0
    cmake -DKIND="$3" -DOUT_DIR="$2" -P "$1/package.cmake" >"$work/refused.log" 2>&1 || refused_status=$?
    [ $refused_status -ne 0 ] || fail "the $3 package was made, exit status 0"
    has_text "$work/refused.log" "$4" || {
        cat "$work/refused.log" >&2
        fail "the $3 packaging did not say: $4"
    }
    ! has_text "$work/refused.log" "could not be removed" || {
        cat "$work/refused.log" >&2
        fail "the $3 packaging said that it left its staging folder"
    }
    [ ! -d "$2" ] || nothing_left "$1" "$2"
}

# Paths that hold [1], [, ], * and ?, for the sources, the build tree and
# OUT_DIR: each package the same as from plain paths.
odd="$work/odd [1] [ ] * ?"
copy_as_commit "$1" "$odd/src"
build_release "$odd/src" "$odd/build"
odd_paths() {
    mkdir "$odd/packages [1] [ ] * ?" &&
        for kind in $kinds; do
            cmake -DKIND="$kind" -DOUT_DIR="$odd/packages [1] [ ] * ?" -P "$odd/build/package.cmake" \
                >"$work/odd.log" 2>&1 || {
                cat "$work/odd.log" >&2
                fail "the $kind package was not made from the odd paths"
            }
        done
    # shellcheck disable=SC2086 # the kinds hold no spaces
    same_as_plain "$odd/packages [1] [ ] * ?" $kinds
    nothing_left "$odd/build"
}
test_case "paths holding [1], [, ], * and ?: every package the same as from plain paths" odd_paths

# The source package unpacked, out of git, built in b[1] inside it: the same
# packages, the build tree left out of the source package. Where this runs
# as root, the tree is nobody's, for the rows further down.
unpacked="$shared/unpacked"
mkdir "$unpacked"
tar -xzf "$plain/packages/$(name_of src)" -C "$unpacked"
tree="$unpacked/mutex-sum-school-records-$version"
tree_build="$tree/b[1]"
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$unpacked"
    as_owner() {
        as_user nobody env HOME="$shared" "$@"
    }
else
    as_owner() {
        "$@"
    }
fi
as_owner sh -c 'cmake -S "$1" -B "$2" -G Ninja && cmake --build "$2"' sh "$tree" "$tree_build" >"$work/tree.log" 2>&1 || {
    cat "$work/tree.log" >&2
    fail "the unpacked source package did not build"
}

# owner_makes BUILD_DIR OUT_DIR: the tree's owner makes every package of
# BUILD_DIR into OUT_DIR, a fresh folder of theirs; each is the same as from
# plain paths.
owner_makes() {
    mkdir "$2" && { [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$2"; } &&
        for kind in $kinds; do
            as_owner cmake -DKIND="$kind" -DOUT_DIR="$2" -P "$1/package.cmake" >"$work/owner.log" 2>&1 || {
                cat "$work/owner.log" >&2
                fail "the $kind package was not made by the tree's owner"
            }
        done
    # shellcheck disable=SC2086 # the kinds hold no spaces
    same_as_plain "$2" $kinds
    nothing_left "$1"
}
test_case "unpacked sources with a build tree b[1] inside them: the same packages" owner_makes "$tree_build" \
    "$shared/from-unpacked"

# SOURCE_DATE_EPOCH: a plain decimal number from 0 to 8589934591, or refused
# for every kind before anything is staged.
epoch_refused() {
    epoch_out=$(mktemp -d -p "$work") || return 1
    SOURCE_DATE_EPOCH=$1
    export SOURCE_DATE_EPOCH
    for kind in $kinds; do
        refused "$plain/build" "$epoch_out" "$kind" "SOURCE_DATE_EPOCH is '$1': it must be"
    done
    unset SOURCE_DATE_EPOCH
}
for epoch in abc "" 1e9 0x10 -1 +1 " 1" 01 8589934592 99999999999 1000000000000000000000; do
    test_case "SOURCE_DATE_EPOCH '$epoch' is refused for every kind" epoch_refused "$epoch"
done
epoch_taken() {
    stamped=$(SOURCE_DATE_EPOCH=$1 make_deb "$plain/build" "$work/stamped-$1") &&
        expect_stamps "$stamped" "$1" "SOURCE_DATE_EPOCH $1"
}
test_case "SOURCE_DATE_EPOCH 0 stamps the .deb" epoch_taken 0
test_case "SOURCE_DATE_EPOCH 8589934591, the largest taken, stamps the .deb" epoch_taken 8589934591

# With SOURCE_DATE_EPOCH set, the source package of a git work tree still
# holds the commit's files, and not a file that lies there uncommitted.
epoch_source_from_git() {
    echo "not committed" >"$plain/src/uncommitted.txt" || return 1
    from_git=$(SOURCE_DATE_EPOCH=1000000000 make_package "$plain/build" "$work/epoch-source" src) &&
        tar -tzf "$from_git" >"$work/epoch-source.list" || return 1
    rm -- "$plain/src/uncommitted.txt" || return 1
    has_text "$work/epoch-source.list" "mutex-sum-school-records-$version/README.md" ||
        fail "the source package lacks README.md"
    ! has_text "$work/epoch-source.list" uncommitted.txt || fail "the source package holds an uncommitted file"
}
test_case "SOURCE_DATE_EPOCH set: the source package of a git tree holds the commit's files alone" \
    epoch_source_from_git

# The .deb names the glibc that school_records was linked with, from the
# link step's record: a missing record, or one without a version, is refused.
built_using="$plain/build/school_records.built-using"
cp -- "$built_using" "$work/built-using.saved"
built_using_refused() {
    mkdir "$work/built-using-$1" || return 1
    case $1 in
    missing) rm -- "$built_using" ;;
    *) printf '%s\n' "$2" >"$built_using" ;;
    esac || return 1
    refused "$plain/build" "$work/built-using-$1" deb "$3"
    cp -- "$work/built-using.saved" "$built_using"
}
test_case "the Built-Using record missing: the deb refused" built_using_refused missing "" \
    "$built_using is missing: school_records was linked where dpkg-query could not name the C library"
test_case "a Built-Using record without a version: the deb refused" built_using_refused versionless "glibc" \
    "$built_using does not name a glibc version: 'glibc'"
test_case "a Built-Using record of another package: the deb refused" built_using_refused other "zlib (= 1.3)" \
    "$built_using does not name a glibc version: 'zlib (= 1.3)'"

# OUT_DIR must be an existing folder the packager may write to.
out_dir_missing() {
    for kind in $kinds; do
        refused "$plain/build" "$work/no such folder" "$kind" "OUT_DIR $work/no such folder is not a folder"
    done
    [ ! -e "$work/no such folder" ] || fail "the packaging made the missing OUT_DIR"
}
test_case "a missing OUT_DIR is refused for every kind" out_dir_missing
out_dir_unwritable() {
    mkdir "$shared/read-only" && chmod 0555 "$shared/read-only" &&
        for kind in $kinds; do
            as_owner cmake -DKIND="$kind" -DOUT_DIR="$shared/read-only" -P "$tree_build/package.cmake" \
                >"$work/unwritable.log" 2>&1 && fail "the $kind package was made into a read-only folder"
            has_text "$work/unwritable.log" "OUT_DIR $shared/read-only is a folder this user cannot write to" || {
                cat "$work/unwritable.log" >&2
                fail "the $kind packaging did not refuse the read-only OUT_DIR"
            }
        done
    nothing_left "$tree_build" "$shared/read-only"
}
test_case "an OUT_DIR the packager cannot write to is refused for every kind" out_dir_unwritable

# A step that fails inside the packaging (a stub in place of the tool) stops
# it with the packaging's own message, and leaves nothing behind.
mkdir "$work/stubs"

# failing_stub TOOL: a stand-in for TOOL, alone in the folder
# $work/stubs/TOOL, that fails and says so.
failing_stub() {
    mkdir -p "$work/stubs/$1" &&
        printf '#!/bin/sh\necho "%s: planted failure" >&2\nexit 1\n' "$1" >"$work/stubs/$1/$1" &&
        chmod +x "$work/stubs/$1/$1"
}
step_fails() {
    failing_stub "$2" && mkdir -p "$work/failing-$1" || return 1
    step_path=$PATH
    PATH="$work/stubs/$2:$PATH"
    refused "$plain/build" "$work/failing-$1" "$1" "Making $(name_of "$1") failed (above); nothing was put in $work/failing-$1."
    PATH=$step_path
}
test_case "dpkg-deb failing: the deb refused, nothing left" step_fails deb dpkg-deb
test_case "gzip failing: the tgz refused, nothing left" step_fails tgz gzip
test_case "xz failing: the txz refused, nothing left" step_fails txz xz
test_case "tar failing: the src refused, nothing left" step_fails src tar

# The staging folder cannot be removed once the package is made: the
# package stands, whole, and the run fails naming the folder it left, which
# the row then removes.
staging_kept() {
    failing_stub rm && mkdir -p "$work/staging-kept" || return 1
    kept_status=0
    PATH="$work/stubs/rm:$PATH" cmake -DKIND=deb -DOUT_DIR="$work/staging-kept" -P "$plain/build/package.cmake" \
        >"$work/staging-kept.log" 2>&1 || kept_status=$?
    [ $kept_status -ne 0 ] || fail "the packaging exited with status 0"
    has_text "$work/staging-kept.log" "Made $work/staging-kept/$(name_of deb), but the staging folder $plain/build/_packaging/deb." || {
        cat "$work/staging-kept.log" >&2
        fail "the packaging did not say that it left its staging folder"
    }
    same_as_plain "$work/staging-kept" deb
    for left in "$plain/build/_packaging"/deb.*; do
        [ -d "$left" ] && chmod -R u+rwX -- "$left" && rm -rf -- "$left" || fail "could not remove $left"
    done
}
test_case "the staging folder cannot be removed after the package is made: the run fails, naming it" staging_kept

# The staged install fails (a program the build made is gone): every kind
# that packs the install is refused, never made without it.
staged_install_fails() {
    mv -- "$plain/build/bin/school_records" "$work/school_records.saved" && mkdir "$work/no-program" || return 1
    for kind in deb tgz txz; do
        refused "$plain/build" "$work/no-program" "$kind" "The staged install of $plain/build failed (above)."
    done
    mv -- "$work/school_records.saved" "$plain/build/bin/school_records"
}
test_case "the staged install failing: deb, tgz and txz refused, nothing left" staged_install_fails

# The list of what the install writes lacks a file that it writes: the .deb,
# which must hold exactly the listed files, is refused, naming the entry.
unlisted_file() {
    cp -- "$plain/build/installed_files.txt" "$work/installed_files.saved" &&
        grep -vx 'share/doc/mutex-sum-school-records/README.md' "$work/installed_files.saved" \
            >"$plain/build/installed_files.txt" &&
        mkdir "$work/unlisted" || return 1
    refused "$plain/build" "$work/unlisted" deb \
        "The staged package holds other entries than the install's list and Debian's own files:"
    has_text "$work/refused.log" "usr/share/doc/mutex-sum-school-records/README.md" ||
        fail "the refusal does not name the unlisted README.md"
    cp -- "$work/installed_files.saved" "$plain/build/installed_files.txt"
}
test_case "a file the install writes but does not list: the deb refused, naming it" unlisted_file

# Where the entries cannot be stamped with SOURCE_DATE_EPOCH (a touch that
# sets no time stands in for a file system that cannot hold it), the .deb
# is refused, not made with other times.
unstamped() {
    mkdir -p "$work/stubs/touch" "$work/unstamped" &&
        printf '#!/bin/sh\nexit 0\n' >"$work/stubs/touch/touch" && chmod +x "$work/stubs/touch/touch" || return 1
    unstamped_path=$PATH
    PATH="$work/stubs/touch:$PATH"
    refused "$plain/build" "$work/unstamped" deb "cannot stamp a file with SOURCE_DATE_EPOCH"
    PATH=$unstamped_path
}
test_case "entries that cannot be stamped with SOURCE_DATE_EPOCH: the deb refused" unstamped

# Made under umask 077, the published package is still 0644.
umask_077() {
    (umask 077 && make_package "$plain/build" "$work/umask" deb >/dev/null) &&
        same_as_plain "$work/umask" deb
    mode=$(stat -c %a "$work/umask/$(name_of deb)") || return 1
    [ "$mode" = 644 ] || fail "the package made under umask 077 has mode $mode"
}
test_case "made under umask 077, the package is 0644" umask_077

# Root installs once from a fresh tree of nobody's (the source package
# unpacked again), then packages from it: its owner must still make every
# package there.
after_root() {
    [ "$(id -u)" -eq 0 ] || {
        skip_later "root installs and packages from a tree of nobody's: needs root"
        return 0
    }
    mkdir "$shared/second" && tar -xzf "$plain/packages/$(name_of src)" -C "$shared/second" &&
        chown -R nobody:nogroup "$shared/second" || return 1
    second="$shared/second/mutex-sum-school-records-$version/b[2]"
    as_owner sh -c 'cmake -S "$1/.." -B "$1" -G Ninja && cmake --build "$1"' sh "$second" >"$work/root.log" 2>&1 || {
        cat "$work/root.log" >&2
        fail "the second build tree did not build"
    }
    cmake --install "$second" --prefix "$work/root-install" >"$work/root.log" 2>&1 || {
        cat "$work/root.log" >&2
        fail "root could not install from the tree"
    }
    mkdir "$work/root-packages" && for kind in $kinds; do
        cmake -DKIND="$kind" -DOUT_DIR="$work/root-packages" -P "$second/package.cmake" >"$work/root.log" 2>&1 || {
            cat "$work/root.log" >&2
            fail "root could not make the $kind package from the tree"
        }
    done
    owner_makes "$second" "$shared/after-root"
}
test_case "after root installs and packages from a tree of nobody's, nobody makes every package" after_root

# In a sticky folder, as /tmp is, another user holds the package's name: the
# packaging says so in its own words, that user's file stays, and no
# temporary copy is left.
sticky() {
    [ "$(id -u)" -eq 0 ] || {
        skip_later "another user's file in a sticky OUT_DIR: needs root"
        return 0
    }
    mkdir "$shared/sticky" && chmod 1777 "$shared/sticky" &&
        echo "root's own" >"$shared/sticky/$(name_of tgz)" &&
        as_owner cmake -DKIND=tgz -DOUT_DIR="$shared/sticky" -P "$tree_build/package.cmake" >"$work/sticky.log" 2>&1 &&
        fail "the package replaced another user's file in a sticky folder"
    has_text "$work/sticky.log" "Could not give the package the name $shared/sticky/$(name_of tgz): an entry of that name is there that this user may not replace" || {
        cat "$work/sticky.log" >&2
        fail "the packaging did not say that another user holds the name"
    }
    echo "root's own" | cmp -s - "$shared/sticky/$(name_of tgz)" || fail "the other user's file changed"
    rm -- "$shared/sticky/$(name_of tgz)"
    nothing_left "$tree_build" "$shared/sticky"
}
test_case "another user's file of the package's name in a sticky OUT_DIR: refused, kept, no temporary file" sticky

# An OUT_DIR with room for one and a half packages: the package is made
# there whole; a second one, for which the temporary copy finds no room,
# fails and says so, the first staying whole, and no temporary file is left.
small_disk() {
    [ "$(id -u)" -eq 0 ] || {
        skip_later "an OUT_DIR with room for one and a half packages (a tmpfs): needs root"
        return 0
    }
    size=$(stat -c %s "$plain/packages/$(name_of txz)") &&
        mkdir "$small" || return 1
    mount -t tmpfs -o size=$((size * 3 / 2 / 1024))k tmpfs "$small" || {
        skip_later "an OUT_DIR with room for one and a half packages: no tmpfs can be mounted here"
        return 0
    }
    cmake -DKIND=txz -DOUT_DIR="$small" -P "$plain/build/package.cmake" >"$work/small.log" 2>&1 || {
        cat "$work/small.log" >&2
        fail "the package was not made where there is room for one and a half"
    }
    same_as_plain "$small" txz
    cmake -DKIND=txz -DOUT_DIR="$small" -P "$plain/build/package.cmake" >"$work/small.log" 2>&1 &&
        fail "a second package was made where there is no room for its temporary copy"
    has_text "$work/small.log" "Could not copy $(name_of txz) into $small (is the disk full?); nothing was put there." || {
        cat "$work/small.log" >&2
        fail "the packaging did not say that the copy failed"
    }
    same_as_plain "$small" txz
    nothing_left "$plain/build"
}
test_case "an OUT_DIR with room for one and a half packages: one made whole, the next refused" small_disk

# README.md a link, to a file of the user's that only they may read: every
# kind that packs the install refuses, naming the link, and the file stays
# 0600. (The commit, and so the source package, holds the file itself.)
private="$work/private-readme"
readme_link() {
    cp "$plain/src/README.md" "$private" && chmod 0600 "$private" && mv "$plain/src/README.md" "$work/readme" &&
        ln -s "$private" "$plain/src/README.md" || return 1
    mkdir "$work/linked"
    refused "$plain/build" "$work/linked" deb \
        "The install holds a symbolic link, usr/share/doc/mutex-sum-school-records/README.md, which no package may hold"
    for kind in tgz txz; do
        refused "$plain/build" "$work/linked" "$kind" \
            "The install holds a symbolic link, share/doc/mutex-sum-school-records/README.md, which no package may hold"
    done
    mode=$(stat -c %a "$private") || return 1
    [ "$mode" = 600 ] || fail "the linked README's own file is now mode $mode"
    rm -- "$plain/src/README.md" && mv "$work/readme" "$plain/src/README.md"
}
test_case "README.md a link to a 0600 file: refused naming it, the file still 0600" readme_link

# Out of git the sources are packed as they lie: README.md a link there, the
# source package is refused, naming it.
source_link() {
    mv "$tree/README.md" "$work/unpacked-readme" && ln -s "$private" "$tree/README.md" || return 1
    mkdir "$shared/source-linked" && { [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$shared/source-linked"; } &&
        as_owner cmake -DKIND=src -DOUT_DIR="$shared/source-linked" -P "$tree_build/package.cmake" \
            >"$work/source-linked.log" 2>&1 && fail "the source package was made with a link in it"
    has_text "$work/source-linked.log" "The source tree holds a symbolic link, README.md, which no package may hold" || {
        cat "$work/source-linked.log" >&2
        fail "the source packaging did not name the link"
    }
    nothing_left "$tree_build" "$shared/source-linked"
    rm -- "$tree/README.md" && mv "$work/unpacked-readme" "$tree/README.md"
}
test_case "unpacked sources whose README.md is a link: the source package refused, naming it" source_link
finish
