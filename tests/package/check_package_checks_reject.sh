#!/bin/sh
# The package and install checks fail where a shipped program does not do
# what tests/support/expected/ says, each naming the program:
#   - copies of the .deb's, both archives' and the install's checks, beside
#     expected outputs one byte longer than the programs print, run on this
#     build tree, each name both programs as printing the wrong bytes, every
#     place the check runs them;
#   - the archives' check, on a build tree whose archives hold a
#     school_records that prints its bytes and exits 3, a mutex_sum that
#     prints its bytes and writes to stderr, the licence with mode 0664, a
#     file the install lacks, and every entry owned by 1/1, names each;
#   - the archives' check, on a build tree whose tgz archive is cut short
#     and whose txz archive is a gzip file under the tgz archive's name,
#     names each fault, and on one whose packaging fails, shows its log and
#     goes no further;
#   - the reproducibility check, on sources whose manual page holds the
#     path of the sources, so that the packages of the second copy and of
#     the unpacked source package differ from the first's, whose packaging
#     stamps the commit's time over a SOURCE_DATE_EPOCH, and scratch folders
#     that lie in a git work tree, names each of those;
#   - the source package's check, on sources that do not build, names the
#     build and goes no further.
# Each ends with status 1.
#   check_package_checks_reject.sh BUILD_DIR SOURCE_DIR VERSION
build=$1
source_dir=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/package-lib.sh"
. "$here/../support/checker-lib.sh"

copy=$work/copy/tests
mkdir -p "$copy/package"
cp "$here"/*.sh "$copy/package/"
cp -R "$here/../support" "$copy/support"
for program in mutex_sum school_records; do
    printf '!' >>"$copy/support/expected/$program"
done

run_checker deb "$copy/package/check_package.sh" "$build" "$version"
run_checker tgz "$copy/package/check_archive.sh" "$build" tgz "$version"
run_checker txz "$copy/package/check_archive.sh" "$build" txz "$version"
run_checker install "$copy/package/check_install.sh" "$build" "$source_dir"

# The planted archives, made from this tree's own, behind a build tree whose
# package.cmake hands them out.
planted=$work/planted
top=mutex-sum-school-records-$version-Linux
mkdir -p "$planted/tree" "$planted/build/tgz" "$planted/build/txz"
make_package "$build" "$planted/real" tgz >/dev/null
tar -xzf "$planted/real/$top.tar.gz" -C "$planted/tree"
# The stand-ins read their bytes from the scratch folder, whose path mktemp
# made, so that a source path's quotes cannot reach their shell text.
cp "$here/../support/expected/school_records" "$here/../support/expected/mutex_sum" "$planted/"
printf '#!/bin/sh\ncat "%s"\nexit 3\n' "$planted/school_records" >"$planted/tree/$top/bin/school_records"
printf '#!/bin/sh\ncat "%s"\necho warning >&2\n' "$planted/mutex_sum" >"$planted/tree/$top/bin/mutex_sum"
chmod 0664 "$planted/tree/$top/share/doc/mutex-sum-school-records/LICENSE"
: >"$planted/tree/$top/share/extra"
tar --owner=1 --group=1 --numeric-owner -C "$planted/tree" -czf "$planted/build/tgz/$top.tar.gz" "$top"
tar --owner=1 --group=1 --numeric-owner -C "$planted/tree" -cJf "$planted/build/txz/$top.tar.xz" "$top"
cp "$build/installed_files.txt" "$planted/build/"
echo 'file(COPY "${CMAKE_CURRENT_LIST_DIR}/${KIND}/" DESTINATION "${OUT_DIR}")' >"$planted/build/package.cmake"
run_checker planted_tgz "$here/check_archive.sh" "$planted/build" tgz "$version"
run_checker planted_txz "$here/check_archive.sh" "$planted/build" txz "$version"
mkdir -p "$planted/broken/tgz" "$planted/broken/txz"
head -c 2000 "$planted/build/tgz/$top.tar.gz" >"$planted/broken/tgz/$top.tar.gz"
cp "$planted/build/tgz/$top.tar.gz" "$planted/broken/txz/"
cp "$planted/build/installed_files.txt" "$planted/build/package.cmake" "$planted/broken/"
run_checker broken_tgz "$here/check_archive.sh" "$planted/broken" tgz "$version"
run_checker broken_txz "$here/check_archive.sh" "$planted/broken" txz "$version"
mkdir "$planted/failing"
echo 'message(FATAL_ERROR "the packaging failed on purpose")' >"$planted/failing/package.cmake"
run_checker failing "$here/check_archive.sh" "$planted/failing" tgz "$version"

# The sources with the plant, which the reproducibility check commits.
copy_work_tree "$source_dir" "$work/sources"
printf '.\\" @PROJECT_SOURCE_DIR@\n' >>"$work/sources/man/mutex_sum.1.in"
sed -i 's/^if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})$/if(NOT DEFINED ENV{NO_SUCH_VARIABLE})/' "$work/sources/packaging/package.cmake"
git init -q "$work/git"
mkdir "$work/git/tmp"
run_checker reproducible env TMPDIR="$work/git/tmp" "$here/check_reproducible.sh" "$work/sources"
copy_work_tree "$source_dir" "$work/unbuildable"
echo '#error planted' >>"$work/unbuildable/mutex_sum/main_slowest.cpp"
run_checker unbuildable "$here/check_source_package.sh" "$work/unbuildable" "$version"

# says_nothing_of CHECK TEXT: the check's output does not hold TEXT.
says_nothing_of() {
    ! has_text "$work/$1.log" "$2" || {
        cat "$work/$1.log" >&2
        fail "the check of $1 said: $2"
    }
}

for check in deb tgz txz install planted_tgz planted_txz broken_tgz broken_txz failing reproducible unbuildable; do
    test_case "the check of $check fails" ended_failed "$check"
done
while IFS='|' read -r check text; do
    test_case "$check: $text" says "$check" "$text"
done <<EOF
deb|/root/usr/bin/mutex_sum printed the wrong bytes
deb|/root/usr/bin/school_records printed the wrong bytes
tgz|/$top/bin/mutex_sum printed the wrong bytes
tgz|/$top/bin/school_records printed the wrong bytes
txz|/$top/bin/mutex_sum printed the wrong bytes
txz|/$top/bin/school_records printed the wrong bytes
install|/a prefix/bin/mutex_sum printed the wrong bytes
install|/a prefix/bin/school_records printed the wrong bytes
install|/live/bin/mutex_sum printed the wrong bytes
install|/live/bin/school_records printed the wrong bytes
planted_tgz|/$top/bin/school_records exited with 3
planted_tgz|/$top/bin/mutex_sum wrote to stderr
planted_tgz|the tgz archive does not list the install tree with its modes
planted_tgz|+-rw-rw-r-- $top/share/doc/mutex-sum-school-records/LICENSE
planted_txz|/$top/bin/school_records exited with 3
planted_txz|/$top/bin/mutex_sum wrote to stderr
planted_txz|the txz archive does not list the install tree with its modes
planted_tgz|-Linux does not hold exactly the expected files
planted_tgz|+share/extra
planted_tgz|$top.tar.gz has members not owned by 0/0
planted_txz|$top.tar.xz has members not owned by 0/0
broken_tgz|tar could not list
broken_tgz|tar could not unpack
broken_txz|/package/$top.tar.gz', expected $top.tar.xz
broken_txz|the txz archive begins with 1f8b
reproducible|mutex-sum-school-records_${version}_amd64.deb is not the same from the second copy
reproducible|$top.tar.gz is not the same from the second copy
reproducible|$top.tar.xz is not the same from the second copy
reproducible|mutex-sum-school-records_${version}_amd64.deb is not the same from the unpacked source package
reproducible|$top.tar.gz is not the same from the unpacked source package
reproducible|$top.tar.xz is not the same from the unpacked source package
reproducible|lies in a git work tree, so the source package cannot be built out of git here
reproducible|debian-binary is not stamped with SOURCE_DATE_EPOCH 1000000000
reproducible|entries of the package are not stamped with SOURCE_DATE_EPOCH 4102444800
failing|the packaging failed on purpose
unbuildable|#error planted
unbuildable|/src/build failed
EOF
test_case "unbuildable: no step after the failed build" says_nothing_of unbuildable "/src/mybuild"
test_case "failing: no step after the failed packaging" says_nothing_of failing "the tgz archive"
finish
