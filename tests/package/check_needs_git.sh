#!/bin/sh
# Packaging a git work tree reads its commit time, and for the source package
# its files, with git: where git is missing, each package step stops and
# says that git is needed, and makes no package.
#   check_needs_git.sh BUILD_DIR
. "$(dirname "$0")/../support/test-lib.sh"
unset SOURCE_DATE_EPOCH
cmake=$(command -v cmake)
# A PATH with every program of this machine's but git, as on a machine
# without git. The first of a name is kept, whatever it is: a link there
# (X11, which leads back into /usr/bin, or one that leads nowhere) is never
# followed, so that nothing is made outside the scratch folder.
mkdir "$work/no-git"
for program in /usr/local/bin/* /usr/bin/* /bin/*; do
    name=${program##*/}
    [ "$name" = git ] || [ -e "$work/no-git/$name" ] || [ -L "$work/no-git/$name" ] ||
        ln -sn "$program" "$work/no-git/$name"
done

# refused KIND: the package step of KIND, run where no git is on PATH, fails
# and names git.
refused() {
    out="$work/out-$1"
    mkdir "$out"
    code=0
    PATH="$work/no-git" "$cmake" -DKIND="$1" -DOUT_DIR="$out" -P "$build/package.cmake" >"$work/log" 2>&1 || code=$?
    [ $code -ne 0 ] || fail "the $1 package was made without git"
    has_text "$work/log" "git is not installed (Debian package git)" || {
        cat "$work/log" >&2
        fail "the $1 package step does not say that git is needed"
    }
    if find "$out" -type f | grep . >&2; then
        fail "the $1 package step made files without git"
    fi
}

build=$1
for kind in src deb tgz txz; do
    test_case "without git, the $kind package step stops and names git" refused "$kind"
done
finish
