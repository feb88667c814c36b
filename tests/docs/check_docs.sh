#!/bin/sh
# What users read says what the tests hold the programs to. Each list has one
# home: how each program ends under each fault is tests/support/faults.tsv
# (its header says what each field holds), and each program's exact output
# tests/support/expected/<program>. This checks, naming the stale file:
#   - README.md's fault table of each program: its rows, in order, are the
#     table's, each field shown as below (render_rows);
#   - each manual page's DIAGNOSTICS: its tagged messages are the table's
#     messages of that program, each of which one of them gives (a tag that
#     ends in "reason" gives every message that starts as it does), and its
#     EXIT STATUS lists the table's exit statuses below 128 (above, the
#     program is killed by a signal, as the DIAGNOSTICS prose says);
#   - the quoted outputs: README.md's (with "and a newline" or "(no
#     newline)"), the manual page's in DESCRIPTION and below the command in
#     EXAMPLES, and the format in school_records/class.h filled in with the
#     driver's class;
#   - that the benchmarks' yardstick for school_records prints its exact
#     output;
#   - each manual page's EXAMPLES: every command shown, run by the shell with
#     the built programs first on the PATH, prints what the page shows below
#     it, standard error and output together, as a terminal would;
#   - the figures of each program's work that README.md and the manual pages
#     give (threads, slices, the range added, the records' values) against
#     the constants and calls of the program's source.
#   check_docs.sh SOURCE_DIR YARDSTICK_PROGRAM BIN_DIR
. "$(dirname "$0")/../support/test-lib.sh"
src=$1
yardstick=$2
bin_dir=$(cd "$3" && pwd)
table=$src/tests/support/faults.tsv
tab=$(printf '\t')

# rows PROGRAM: PROGRAM's rows of the table, in order.
rows() {
    program=$1 awk -F '\t' '!/^#/ && NF > 0 && $1 == ENVIRON["program"]' "$table"
}

# output_of PROGRAM: the program's output on one line, a newline shown as \n.
output_of() {
    awk 'NR > 1 { printf "%s", "\\n" } { printf "%s", $0 } END { if (ended) printf "%s", "\\n" }' \
        ended="$(ends_in_newline "$1" && echo 1)" "$src/tests/support/expected/$1"
}

ends_in_newline() {
    [ "$(tail -c 1 "$src/tests/support/expected/$1" | od -An -c | tr -d ' ')" = '\n' ]
}

# render_rows PROGRAM: the README rows the table gives PROGRAM. stdout: all
# is the output quoted; none, nothing; lost, (lost); part, as much of the
# line as fits. stderr: the message quoted, or nothing. exit: the status, or
# above 128 the signal that kills the program and the status a shell shows.
render_rows() {
    output=$(output_of "$1")
    rows "$1" >"$work/rows"
    while IFS=$tab read -r _ fault _ out err exit_status; do
        case $out in
        all) out="\`$output\`" ;;
        none) out="nothing" ;;
        lost) out="(lost)" ;;
        part) out="as much of the line as fits" ;;
        esac
        if [ "$err" = - ]; then err="nothing"; else err="\`$err\`"; fi
        if [ "$exit_status" -gt 128 ]; then
            exit_status="killed by SIG$(kill -l $((exit_status - 128))): $exit_status from a shell"
        fi
        printf '| %s | %s | %s | %s |\n' "$fault" "$out" "$err" "$exit_status"
    done <"$work/rows"
}

# readme_rows PROGRAM: the rows of README.md's table of PROGRAM's faults.
readme_rows() {
    head="| \`$1\` fault | stdout | stderr | exit |" awk '
        $0 == ENVIRON["head"] { on = 1; getline; next }
        on && /^\|/ { print; next }
        on { exit }' "$src/README.md"
}

readme_fault_table() {
    render_rows "$1" >"$work/want" && readme_rows "$1" >"$work/got" &&
        diff -u "$work/want" "$work/got" >&2 ||
        fail "README.md: the $1 fault table is not what tests/support/faults.tsv gives (- the table, + README.md)"
}

# section PAGE NAME: the lines of PAGE's section NAME, with \- read as -.
section() {
    name=$2 awk '/^\.SH / { on = $0 == ".SH " ENVIRON["name"]; next } on' "$1" | sed 's/\\-/-/g'
}

# tags PAGE NAME: the tags (the line after each .TP) of PAGE's section NAME,
# with .BI "text " reason read as text <reason>.
tags() {
    section "$1" "$2" | awk 'previous == ".TP" { print } { previous = $0 }' |
        sed -e 's/^\.BI "\(.*\)" reason$/\1<reason>/' -e 's/^\.BI* //'
}

man_diagnostics() {
    page=$src/man/$1.1.in
    rows "$1" | cut -f5 | grep -vx -- - | sort -u >"$work/messages"
    tags "$page" DIAGNOSTICS >"$work/tags"
    # Every message given by a tag, and every tag a message of the table.
    awk 'FNR == NR { tag[$0] = 1; next }
        { given = 0
          for (t in tag) {
              stem = t; sub(/<reason>$/, "", stem)
              if ($0 == t || (stem != t && index($0, stem) == 1)) given = 1
          }
          if (!given) print "not in DIAGNOSTICS: " $0 }' "$work/tags" "$work/messages" >"$work/wrong"
    awk 'FNR == NR { message[$0] = 1; next } !($0 in message) { print "not in the table: " $0 }' \
        "$work/messages" "$work/tags" >>"$work/wrong"
    [ ! -s "$work/wrong" ] || {
        cat "$work/wrong" >&2
        fail "man/$1.1.in: DIAGNOSTICS does not give the messages of tests/support/faults.tsv"
    }
}

man_exit_status() {
    page=$src/man/$1.1.in
    rows "$1" | cut -f6 | awk '$1 < 128' | sort -un >"$work/want"
    tags "$page" "EXIT STATUS" >"$work/got"
    diff -u "$work/want" "$work/got" >&2 ||
        fail "man/$1.1.in: EXIT STATUS does not list the statuses of tests/support/faults.tsv (- the table, + the page)"
}

# The output without its newline, and how README.md says whether it has one.
readme_output() {
    if ends_in_newline "$1"; then end="and a newline"; else end="(no newline)"; fi
    has_text "$src/README.md" "\`$(head -n 1 "$src/tests/support/expected/$1")\` $end" ||
        fail "README.md does not quote tests/support/expected/$1 as \`$(head -n 1 "$src/tests/support/expected/$1")\` $end"
}

man_output() {
    page=$src/man/$1.1.in
    line=$(head -n 1 "$src/tests/support/expected/$1")
    section "$page" DESCRIPTION | grep -qxF -- ".B $line" ||
        fail "man/$1.1.in: DESCRIPTION does not quote tests/support/expected/$1 as .B $line"
    section "$page" EXAMPLES | program=$1 line=$line awk '
        after && $0 == ENVIRON["line"] { found = 1 }
        { after = index($0, "$ " ENVIRON["program"]) == 1 }
        END { exit !found }' ||
        fail "man/$1.1.in: EXAMPLES does not show tests/support/expected/$1 below the command"
}

header_format() {
    format=$(sed -n 's/^\/\/ Writes "\(.*\)" to stdout.*/\1/p' "$src/school_records/class.h")
    printf '%s' "$format" | sed -e 's/<name>/Chinese/' -e 's/<count>/1/' |
        cmp -s - "$src/tests/support/expected/school_records" ||
        fail "school_records/class.h: the format \"$format\", for the class Chinese with one student, is not tests/support/expected/school_records"
}

yardstick_output() {
    code=0
    "$yardstick" >"$work/yardstick.out" || code=$?
    [ "$code" -eq 0 ] || fail "bench/reference/school_records_minimal.c: the yardstick ended with status $code"
    cmp "$work/yardstick.out" "$src/tests/support/expected/school_records" >&2 ||
        fail "bench/reference/school_records_minimal.c does not print tests/support/expected/school_records"
}

# man_examples PROGRAM: each "$ COMMAND" line of EXAMPLES, run, prints the
# lines the page shows up to the next command, stderr and stdout together.
man_examples() {
    page=$src/man/$1.1.in
    section "$page" EXAMPLES | grep -v '^\.' >"$work/examples"
    grep -q '^\$ ' "$work/examples" || {
        fail "man/$1.1.in: EXAMPLES shows no command"
        return
    }
    : >"$work/shown"
    while IFS= read -r line; do
        case $line in
        '$ '*)
            [ ! -s "$work/command" ] || example_ran "$1"
            printf '%s\n' "${line#\$ }" >"$work/command"
            : >"$work/shown"
            ;;
        *) printf '%s\n' "$line" >>"$work/shown" ;;
        esac
    done <"$work/examples"
    example_ran "$1"
    : >"$work/command"
}

example_ran() {
    command=$(cat "$work/command")
    (PATH="$bin_dir:$PATH" && export PATH && cd "$work" && sh -c "$command" 2>&1) >"$work/printed" || :
    diff -u "$work/shown" "$work/printed" >&2 ||
        fail "man/$1.1.in:$(sed 's/\\-/-/g' "$src/man/$1.1.in" | grep -nF -- "$ $command" | cut -d: -f1 | head -n 1):" \
            "EXAMPLES shows for \"$command\" what it does not print (- the page, + printed)"
}

# The figures of the programs' work, from their sources.
from_source() {
    sed -n "s/$2/\1/p" "$src/$1" | head -n 1
}
workers=$(from_source mutex_sum/main_slowest.cpp '^constexpr std::int32_t worker_count = \([0-9]*\);$')
slice=$(from_source mutex_sum/main_slowest.cpp '^constexpr std::int32_t slice_size = \([0-9]*\);$')
additions=$((workers * slice))
in_words=$(echo "$workers" | awk '{ split("one two three four five six seven eight nine", w); print w[$1] }')
with_commas=$(echo "$additions" | sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta')
name_bytes=$(($(from_source school_records/record_name.h '^inline constexpr std::size_t record_name_size = \([0-9]*\);$') - 1))
# call NAME: the arguments of the driver's call of NAME, without quotes.
call() {
    from_source school_records/main.cpp "^ *.*$1(\(.*\));$" | sed 's/"//g'
}
argument() {
    echo "$1" | cut -d, -f"$2" | tr -d ' '
}
teacher=$(call new_teacher)
student=$(call new_student)
class=$(call new_class)
raise=$(argument "$(call add_salary)" 2)

# says DOC TEXT LANDMARK: DOC, its lines joined by spaces, holds TEXT; else
# the failure names the line that holds LANDMARK, the words around it.
says() {
    tr '\n' ' ' <"$src/$1" | grep -qF -- "$2" || {
        line=$(grep -nF -- "$3" "$src/$1" | cut -d: -f1 | head -n 1)
        fail "$1:${line:-?}: does not say \"$2\", as the sources give"
    }
}

# The oldest C library the programs run on is the one the Debian package
# depends on.
oldest_libc=$(sed -n 's/^Depends: .*libc6 (>= \([0-9.]*\)).*/\1/p' "$src/packaging/control.in")
# The oldest CMake is the one the project asks for, and the licence's
# holder and year are the licence's own.
oldest_cmake=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9.]*\)).*/\1/p' "$src/CMakeLists.txt")
licence_holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")

while IFS='|' read -r doc text landmark; do
    test_case "$doc says \"$text\"" says "$doc" "$text" "$landmark"
done <<EOF
README.md|adds the integers 0 to $((additions - 1)) on $in_words POSIX worker threads|POSIX worker threads
README.md|the programs run on ${oldest_libc:-?} and later|the programs run on
README.md|CMake ${oldest_cmake:-?} or later|or later, and Ninja
README.md|MIT, © ${licence_holder:-?}:|MIT, ©
man/mutex_sum.1.in|add 0 to $((additions - 1)) on $in_words threads under one mutex|under one mutex
man/mutex_sum.1.in|starts $in_words POSIX worker threads|POSIX worker threads
man/mutex_sum.1.in|0 to $((additions - 1)) into one shared|into one shared
man/mutex_sum.1.in|.IR k \\(mu$slice up to|up to but not
man/mutex_sum.1.in|.RI ( k +1)\\(mu$slice,|.RI ( k +1)
man/mutex_sum.1.in|$with_commas lock and unlock pairs|lock and unlock pairs
man/school_records.1.in|of at most $name_bytes bytes|bytes.
man/school_records.1.in|.B $(argument "$teacher" 1) (age $(argument "$teacher" 2), code $(argument "$teacher" 3))|(age 2
man/school_records.1.in|.B $(argument "$student" 1) (age $(argument "$student" 2))|(age 1
man/school_records.1.in|.B $(argument "$class" 1) (number $(argument "$class" 2))|(number
man/school_records.1.in|salary by $raise,|salary by
EOF

for each in mutex_sum school_records; do
    test_case "man/$each.1.in's EXAMPLES print what they show" man_examples "$each"
    test_case "README.md's $each fault table is the fault table's" readme_fault_table "$each"
    test_case "man/$each.1.in's DIAGNOSTICS gives the fault table's messages" man_diagnostics "$each"
    test_case "man/$each.1.in's EXIT STATUS lists the fault table's statuses" man_exit_status "$each"
    test_case "README.md quotes the output of $each" readme_output "$each"
    test_case "man/$each.1.in quotes the output of $each" man_output "$each"
done
test_case "school_records/class.h states the summary's format" header_format
test_case "the yardstick prints school_records' output" yardstick_output
finish
