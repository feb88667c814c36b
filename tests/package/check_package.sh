#!/bin/sh
# Builds the Debian package from a release build tree, checks its metadata,
# unpacks it into a scratch folder (no system install) and runs both programs
# from there. Runs lintian too where it is installed.
#   check_package.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    exit 1
}
deb=$(ls "$work"/*.deb)
status=0

expect_field() {
    actual=$(dpkg-deb -f "$deb" "$1")
    case $actual in
    $2) ;;
    *)
        echo "field $1 is '$actual', expected '$2'" >&2
        status=1
        ;;
    esac
}
expect_field Package mutex-sum-school-records
expect_field Version "$version"
expect_field Architecture amd64
expect_field Maintainer '?*<?*@?*>'
expect_field Description '?*'
expect_field Depends '*libc6 (>= 2.34)*'

dpkg-deb -x "$deb" "$work/root"
for path in usr/bin/mutex_sum usr/bin/school_records usr/share/man/man1/mutex_sum.1.gz \
    usr/share/man/man1/school_records.1.gz usr/share/doc/mutex-sum-school-records/README.md; do
    [ -e "$work/root/$path" ] || {
        echo "package lacks /$path" >&2
        status=1
    }
done

# Exact bytes, exit status 0 and an empty stderr for each program.
expect_output() {
    "$work/root/usr/bin/$1" >"$work/out" 2>"$work/err" || {
        echo "packaged $1 exited with $?" >&2
        status=1
    }
    printf "$2" | cmp -s - "$work/out" || {
        echo "packaged $1 printed the wrong bytes" >&2
        status=1
    }
    [ ! -s "$work/err" ] || {
        echo "packaged $1 wrote to stderr" >&2
        status=1
    }
}
expect_output mutex_sum 'Final answer: 499999500000\n'
expect_output school_records 'Class Name: Chinese, Students: 1'

if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" || status=1
else
    echo "lintian is not installed; skipped"
fi
exit $status
