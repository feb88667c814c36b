# Checks shared by the install and package tests; sourced, not run. Each one
# reports on stderr and sets status=1 on a mismatch, so that a test reports
# every problem before it fails. Expects $work, a scratch folder.
status=0

# make_deb BUILD_DIR OUT_DIR: builds the Debian package of BUILD_DIR into
# OUT_DIR and prints its path; shows CPack's log if it fails.
make_deb() {
    mkdir -p "$2"
    cpack --config "$1/CPackConfig.cmake" -G DEB -B "$2" >"$2/cpack.log" 2>&1 || {
        cat "$2/cpack.log" >&2
        exit 1
    }
    ls "$2"/*.deb
}

# expect_exactly ROOT PATH...: the files below ROOT are exactly the PATHs.
expect_exactly() {
    root=$1
    shift
    printf '%s\n' "$@" | sort >"$work/expected-files"
    (cd "$root" && find . -type f | sed 's|^\./||' | sort) >"$work/actual-files"
    diff -u "$work/expected-files" "$work/actual-files" >&2 || {
        echo "$root does not hold exactly the expected files (- missing, + unexpected)" >&2
        status=1
    }
}

# expect_programs BIN_DIR: both programs print their exact bytes, write nothing
# on stderr and exit 0.
expect_programs() {
    expect_output "$1/mutex_sum" 'Final answer: 499999500000\n'
    expect_output "$1/school_records" 'Class Name: Chinese, Students: 1'
}

expect_output() {
    "$1" >"$work/out" 2>"$work/err" || {
        echo "$1 exited with $?" >&2
        status=1
    }
    printf "$2" | cmp -s - "$work/out" || {
        echo "$1 printed the wrong bytes" >&2
        status=1
    }
    [ ! -s "$work/err" ] || {
        echo "$1 wrote to stderr" >&2
        status=1
    }
}
