#!/bin/sh
# The docs checks fail where what a page says is wrong: in a copy of the
# sources with one fault planted in each thing they check, each check must
# end with status 1 and name every fault. One copy holds every plant, since
# each check reports every problem it finds, not the first alone; a second
# holds the plants that would hide others there (presets CMake cannot read,
# a latest date GNU date cannot read, the limits of a stand-in program), for
# the checks they reach.
#   check_docs_rejects.sh SOURCE_DIR BUILD_DIR BIN_DIR
. "$(dirname "$0")/../support/test-lib.sh"
. "$(dirname "$0")/../support/checker-lib.sh"
build=$2
bin=$3
docs=$(cd "$(dirname "$0")" && pwd)
src=$work/src
other=$work/other
# The checks run from here: the copies' own copy of this script, which spells
# every plant, would give the planted names a home.
for tree in "$other" "$src"; do
    copy_work_tree "$1" "$tree"
    rm "$tree/tests/docs/check_docs_rejects.sh"
done
tree=$src

# plant FILE SED: FILE of the copy $tree edited by SED, which must change it.
plant() {
    cp "$tree/$1" "$work/before"
    sed -i -e "$2" "$tree/$1"
    ! cmp -s "$work/before" "$tree/$1" || fail "the plant '$2' changes nothing in $1"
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
plant HACKING.md 's/(`install-deps bench` for/(`install-deps bnch` for/'
plant HACKING.md 's/^scripts\/mutate -j 5 FILE\.\.\. /scripts\/mutate -k 5 FILE... /'
plant HACKING.md 's/ -R uninstall_hostile_paths`$/ -R uninstall_hostile_pathz`/'
plant HACKING.md 's/`ninja -C build\/debug -n`/`ninja -C build\/debg -n`/'
plant HACKING.md 's/`grep -rn "set(doc_dir" cmake`/`grep -rn "set(doc_dirs" cmake`/'
plant HACKING.md 's|`build/release-dev/bench/calibration/raw/comparisons\.jsonl`|`build/release-dev/bench/calibration/raw/comparisonz.jsonl`|'
plant HACKING.md 's/(5 times the clean time/(5 times its clean time/'
plant HACKING.md 's/^2 when the run could not be made/3 when the run could not be made/'
plant HACKING.md 's/^2 under make\./2 with make./'
# A map whose first file of scripts/, which stands for FILE, is gone.
plant scripts/mutate.d/map.json '0,/"files": \[/s//"files": [\n    "scripts\/no-such-script",/'
# An older entry, of a wrong weekday, that only the latest entry's reader
# must leave alone.
plant packaging/changelog '$a\
\
mutex-sum-school-records (0.9.0) unstable; urgency=medium\
\
  * An older entry.\
\
 -- Maintainers <maintainers@example.org>  Thu, 10 Jan 2021 00:00:00 +0000'
tree=$other
plant CMakePresets.json 's/"version": [0-9]*/"version": 99/'
plant packaging/changelog '0,/  Sun, 20 Dec 2026/s//  Sun, 20 Dex 2026/'
# The limits of a stand-in for mutex_sum, which prints its output only with
# 20000 KiB of address space, fails after it under any data limit, and
# crashes with 198 KiB of stack or less: one figure far too high, one that
# does not hold, and one a KiB too high.
plant tests/support/expected/mutex_sum 's/.*/stand-in/'
plant man/mutex_sum.1.in 's/^of about 2460 KiB or more and a data limit$/of about 22500 KiB or more and a data limit/'
plant man/mutex_sum.1.in 's/^of about 120 KiB or more the output/of about 4000 KiB or more the output/'
plant man/mutex_sum.1.in 's/^and every run under 8\\~KiB crashed\.$/and every run under 200\\~KiB crashed./'
mkdir "$work/stand-in"
cat >"$work/stand-in/mutex_sum" <<'EOF_STAND_IN'
#!/bin/sh
[ "$(ulimit -s)" = unlimited ] || [ "$(ulimit -s)" -gt 198 ] || kill -SEGV $$
[ "$(ulimit -v)" = unlimited ] || [ "$(ulimit -v)" -ge 20000 ] || exit 1
echo stand-in
[ "$(ulimit -d)" = unlimited ] || exit 1
EOF_STAND_IN
chmod +x "$work/stand-in/mutex_sum"
ln -s "$bin/school_records" "$work/stand-in/school_records"
# A yardstick that fails and prints something else.
printf '#!/bin/sh\necho not the summary\nexit 3\n' >"$work/yardstick"
chmod +x "$work/yardstick"

run_checker docs "$docs/check_docs.sh" "$src" "$work/yardstick" "$bin"
run_checker hacking "$docs/check_hacking.sh" "$src" "$build"
run_checker limits "$docs/check_limits.sh" "$src" "$bin"
run_checker changelog "$docs/check_changelog.sh" "$src" "$build"
# Beside a ninja that fails, whose scratch configure then fails too.
mkdir "$work/failing"
printf '#!/bin/sh\nexit 1\n' >"$work/failing/ninja"
chmod +x "$work/failing/ninja"
run_checker other_hacking env PATH="$work/failing:$PATH" "$docs/check_hacking.sh" "$other" "$build"
# The sources as they are, on a PATH of every program but make: a skip.
mkdir "$work/no-make"
old_ifs=$IFS
IFS=:
for dir in $PATH; do
    for program in "$dir"/*; do
        name=${program##*/}
        [ "$name" = make ] || [ -e "$work/no-make/$name" ] || [ ! -x "$program" ] || ln -s "$program" "$work/no-make/$name"
    done
done
IFS=$old_ifs
run_checker no_make env PATH="$work/no-make" "$docs/check_hacking.sh" "$1" "$build"
run_checker other_changelog "$docs/check_changelog.sh" "$other" "$build"
run_checker other_limits "$docs/check_limits.sh" "$other" "$work/stand-in"

for check in docs hacking limits changelog other_hacking other_changelog other_limits; do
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
limits|man/mutex_sum.1.in:69: 4920 KiB for ulimit -v is far above what is needed
limits|man/mutex_sum.1.in:71: under ulimit -d 60 the output is exact, it says, but
limits|man/mutex_sum.1.in:85: every run under 20 KiB of stack crashes, it says, but at 19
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
hacking|scripts/install-deps takes no 'bnch' (usage: install-deps [test|bench])
hacking|--list fails: mutate: error: unrecognized arguments: -k
hacking|scripts/mutate --list scripts/no-such-script --list fails
hacking|-R uninstall_hostile_pathz names no test of this build tree, nor any the sources register
hacking|'debg' is not a configure preset of CMakePresets.json
hacking|'grep -rn "set(doc_dirs" cmake' finds nothing
hacking|build/release-dev/bench/calibration/raw/comparisonz.jsonl is not in the build tree, and no file of the sources makes comparisonz.jsonl
hacking|HACKING.md no longer says a fault's time-out, as a multiple of the clean time in the words this check reads
hacking|the status of a run that could not be made is 3, but in scripts/mutate the line 2 after except Stop as stop: does not return 3
hacking|HACKING.md no longer says the status of a failing uninstall under Unix Makefiles in the words this check reads
changelog|packaging/changelog:5: the latest entry is signed on a Mon, but 20 Dec 2026 is a Sun
other_hacking|cmake --list-presets=all fails
other_hacking|a scratch project does not configure with Ninja
other_limits|man/mutex_sum.1.in:69: 22500 KiB for ulimit -v is far above what is needed: under 20250 the output is still exact
other_limits|man/mutex_sum.1.in:71: under ulimit -d 4000 the output is exact, it says, but: status 1:
other_limits|man/mutex_sum.1.in:85: every run under 200 KiB of stack crashes, it says, but at 199: exact
other_changelog|packaging/changelog:5: GNU date cannot read the date 20 Dex 2026
EOF
skipped_without_make() {
    [ "$(cat "$work/no_make.code")" -eq 77 ] && has_text "$work/no_make.log" \
        "skipped: make is not installed, so its status on a failing uninstall is not checked" || {
        cat "$work/no_make.log" >&2
        fail "the check of HACKING.md without make ended $(cat "$work/no_make.code") and did not say it skipped make's status"
    }
}
test_case "hacking: without make, the sources as they are skip make's status" skipped_without_make

# A figure NOTES does not give is not checked as if it were given.
only_no_figure() {
    grep -F 'man/school_records.1.in:' "$work/limits.log" >"$work/limits.school_records" || :
    [ "$(cat "$work/limits.school_records")" = "man/school_records.1.in: NOTES gives no figure for ulimit -v in the words this check reads (\"ulimit -v\" ) of about N KiB or more)" ] || {
        cat "$work/limits.log" >&2
        fail "the check of limits said other of school_records than that NOTES gives no ulimit -v figure"
    }
}
test_case "limits: of school_records, only that NOTES gives no ulimit -v figure" only_no_figure
finish
