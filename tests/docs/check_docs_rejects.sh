#!/bin/sh
# The docs checks fail where what a page says is wrong: in a copy of the
# sources with one fault planted in each thing they check, each check must
# end with status 1 and name every fault. One copy holds every plant, since
# each check reports every problem it finds, not the first alone.
#   check_docs_rejects.sh SOURCE_DIR BUILD_DIR BIN_DIR
. "$(dirname "$0")/../support/test-lib.sh"
build=$2
bin=$3
docs=$(cd "$(dirname "$0")" && pwd)
src=$work/src
copy_work_tree "$1" "$src"
# The checks run from here: the copy's own copy of this script, which spells
# every plant, would give the planted names a home.
rm "$src/tests/docs/check_docs_rejects.sh"

# plant FILE SED: FILE of the copy edited by SED, which must change it.
plant() {
    cp "$src/$1" "$work/before"
    sed -i -e "$2" "$src/$1"
    ! cmp -s "$work/before" "$src/$1" || fail "the plant '$2' changes nothing in $1"
}
plant README.md '0,/| nothing | 0 |$/s//| nothing | 2 |/'
plant README.md 's/`Class Name: Chinese, Students: 1` (no newline)/`Class Name: Chinese, Students: 1`/'
plant README.md 's/CMake 3\.25 or later/CMake 3.24 or later/'
plant man/mutex_sum.1.in 's/cannot join worker thread/cannot join thread/'
plant man/mutex_sum.1.in 's/^Final answer: 499999500000$/Final answer: 42/'
plant man/school_records.1.in '30s/^\.B 1$/.B 2/'
plant school_records/class.h 's|^// Writes "Class Name: |// Writes "Klass Name: |'
plant HACKING.md 's/ctest --preset debug -R RecordName/ctest --preset debg -R RecordName/'
plant HACKING.md 's|`tests/package/check_uninstall.sh`|`tests/package/check_uninstal.sh`|'
plant HACKING.md 's/`man_date_from_changelog`/`man_date_of_changelog`/'
plant HACKING.md 's/runs 10 tries in the suite/runs 20 tries in the suite/'
plant HACKING.md 's/a failure exits 1 under Ninja/a failure exits 2 under Ninja/'
plant man/mutex_sum.1.in 's/^of about 2460 KiB or more and a data limit$/of about 4920 KiB or more and a data limit/'
plant man/mutex_sum.1.in 's/^of about 120 KiB or more the output/of about 60 KiB or more the output/'
plant man/mutex_sum.1.in 's/^and every run under 8\\~KiB crashed\.$/and every run under 20\\~KiB crashed./'
plant packaging/changelog '0,/  Sun, 20 Dec 2026/s//  Mon, 20 Dec 2026/'
plant man/school_records.1.in '20s/^\.B Class Name: Chinese, Students: 1$/.B Class Name: Chinese/'
plant man/school_records.1.in '/^\.SH EXAMPLES$/,/^\.EE$/s/^\$ //'
plant man/school_records.1.in 's/^\.RB ( "ulimit \\-v" )$/.RB ( "ulimit \\-V" )/'
plant cmake/changelog.cmake 's/set(months Jan Feb Mar /set(months Feb Jan Mar /'
plant cmake/changelog.cmake 's/ Oct Nov Dec)/ Oct Dec)/'
plant README.md 's/^| the teacher, student, class or roster cannot be allocated | nothing |/| the teacher, student, class or roster cannot be allocated | (lost) |/'
plant README.md 's/^  and prints `Final answer: 499999500000` and a newline\./  and prints `Final answer: 499999500000` (no newline)./'
plant man/school_records.1.in 's/^\.B school_records: out of memory$/.B school_records: no memory/'
plant man/mutex_sum.1.in '/^\.SH EXIT STATUS$/,/^\.SH /s/^\.B 1$/.B 3/'
plant man/mutex_sum.1.in 's/^\.B Final answer: 499999500000$/.B Final answer: 4999995/'
# A yardstick that fails and prints something else.
printf '#!/bin/sh\necho not the summary\nexit 3\n' >"$work/yardstick"
chmod +x "$work/yardstick"

# run_checker NAME COMMAND...: the check's status and output, kept.
run_checker() {
    name=$1
    shift
    code=0
    "$@" >"$work/$name.log" 2>&1 || code=$?
    echo "$code" >"$work/$name.code"
}
run_checker docs "$docs/check_docs.sh" "$src" "$work/yardstick" "$bin"
run_checker hacking "$docs/check_hacking.sh" "$src" "$build"
run_checker limits "$docs/check_limits.sh" "$src" "$bin"
run_checker changelog "$docs/check_changelog.sh" "$src" "$build"

ended_failed() {
    [ "$(cat "$work/$1.code")" -eq 1 ] || {
        cat "$work/$1.log" >&2
        fail "the check of $1 ended with exit status $(cat "$work/$1.code"), not 1"
    }
}

# says CHECK TEXT: the check's output holds TEXT.
says() {
    has_text "$work/$1.log" "$2" || {
        cat "$work/$1.log" >&2
        fail "the check of $1 did not say: $2"
    }
}

for check in docs hacking limits changelog; do
    test_case "the check of $check fails" ended_failed "$check"
done
while IFS='|' read -r check text; do
    test_case "$check: $text" says "$check" "$text"
done <<EOF
docs|README.md: the mutex_sum fault table is not what tests/support/faults.tsv gives
docs|README.md does not quote tests/support/expected/school_records
docs|README.md:25: does not say "CMake 3.25 or later"
docs|man/mutex_sum.1.in: DIAGNOSTICS does not give the messages of tests/support/faults.tsv
docs|man/mutex_sum.1.in: EXAMPLES does not show tests/support/expected/mutex_sum below the command
docs|man/mutex_sum.1.in:88: EXAMPLES shows for "mutex_sum" what it does not print
docs|man/school_records.1.in: EXIT STATUS does not list the statuses of tests/support/faults.tsv
docs|school_records/class.h: the format "Klass Name:
docs|bench/reference/school_records_minimal.c: the yardstick ended with status 3
docs|bench/reference/school_records_minimal.c does not print tests/support/expected/school_records
hacking|HACKING.md gives commands that do not work as it says
hacking|HACKING.md names files that are not there
hacking|HACKING.md names tests or settings that are not there
hacking|is 20, but
hacking|a failing uninstall exits 2 under Ninja, it says, but 1
limits|KiB for ulimit -v is far above what is needed
limits|under ulimit -d 60 the output is exact, it says, but
limits|every run under 20 KiB of stack crashes, it says, but at 19
changelog|the latest entry is signed on a Mon, but
changelog|cmake/changelog.cmake: changelog_day reads "Sun, 10 Jan 2021 08:00:00 +0000" as 2021-02-10, not 2021-01-10
changelog|changelog_day refuses "Tue, 09 Nov 2021 00:00:00 +1400"
docs|man/school_records.1.in: DESCRIPTION does not quote tests/support/expected/school_records
docs|man/school_records.1.in: EXAMPLES shows no command
limits|man/school_records.1.in: NOTES gives no figure for ulimit -v
docs|README.md: the school_records fault table is not what tests/support/faults.tsv gives
docs|README.md does not quote tests/support/expected/mutex_sum as \`Final answer: 499999500000\` and a newline
docs|man/school_records.1.in: DIAGNOSTICS does not give the messages of tests/support/faults.tsv
docs|not in DIAGNOSTICS: school_records: out of memory
docs|not in the table: school_records: no memory
docs|not in DIAGNOSTICS: mutex_sum: cannot join worker thread: <reason>
docs|not in the table: mutex_sum: cannot join thread: <reason>
docs|man/mutex_sum.1.in: EXIT STATUS does not list the statuses of tests/support/faults.tsv
docs|man/mutex_sum.1.in: DESCRIPTION does not quote tests/support/expected/mutex_sum as .B Final answer: 499999500000
docs|man/school_records.1.in: EXAMPLES does not show tests/support/expected/school_records below the command
EOF
finish
