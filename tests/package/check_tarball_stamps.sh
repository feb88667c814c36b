#!/bin/sh
# Where a package's time stamps come from when the sources are not a git work
# tree of their own. Each case builds the sources the plain way (with Ninja)
# inside some other git repository (in a folder whose name has a space),
# whose last commit must never speak for them, and makes the Debian package:
# - the source package, unpacked: every stamp is its commit's time, which
#   it carries;
# - a copy of the sources that carries no commit time: every stamp is the
#   Debian changelog's date.
# Then a work tree that git will not read (owned by another user, as when
# root builds a user's checkout) must stop the package step with git's
# reason, not stamp it with some other time; that case needs root, and
# without root the test reports itself skipped (77) after the others.
#   check_tarball_stamps.sh SOURCE_DIR
source_dir=$1
. "$(dirname "$0")/package-lib.sh"
unset SOURCE_DATE_EPOCH

outer="$work/other repository"
git init -q "$outer"
commit_at 2020-01-01T00:00:00Z "$outer" --allow-empty -m other

release="$work/release"
copy_as_commit "$source_dir" "$release"
build_release "$release" "$release/build"
tarball=$(make_package "$release/build" "$work/source" src)
tar -xzf "$tarball" -C "$outer"
unpacked=$(find "$outer" -mindepth 1 -maxdepth 1 -name 'mutex-sum-school-records-*')
build_release "$unpacked" "$unpacked/build"
deb=$(make_deb "$unpacked/build" "$work/from-tarball")
expect_stamps "$deb" "$(git -C "$release" log -1 --format=%ct)" "the source package's commit time"

copy="$outer/copy"
copy_work_tree "$source_dir" "$copy"
printf '$Format:%%ct$\n' >"$copy/packaging/commit-time"
build_release "$copy" "$copy/build"
deb=$(make_deb "$copy/build" "$work/from-copy")
epoch=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Timestamp)
expect_stamps "$deb" "$epoch" "the changelog's date"

if [ "$(id -u)" -ne 0 ]; then
    skip_later "the case of a work tree of another user's needs root"
    finish
fi
chown -R nobody "$release"
mkdir "$work/refused"
if cmake -DKIND=deb -DOUT_DIR="$work/refused" -P "$release/build/package.cmake" >"$work/refused.log" 2>&1; then
    fail "a package was made from a work tree that git will not read"
fi
has_text "$work/refused.log" "git cannot read it" && has_text "$work/refused.log" "dubious ownership" || {
    fail "the refusal does not say that git cannot read the work tree, and why:"
    cat "$work/refused.log" >&2
}
finish
