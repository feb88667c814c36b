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
#     output.
#   check_docs.sh SOURCE_DIR YARDSTICK_PROGRAM
. "$(dirname "$0")/../support/test-lib.sh"
src=$1
yardstick=$2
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

for each in mutex_sum school_records; do
    test_case "README.md's $each fault table is the fault table's" readme_fault_table "$each"
    test_case "man/$each.1.in's DIAGNOSTICS gives the fault table's messages" man_diagnostics "$each"
    test_case "man/$each.1.in's EXIT STATUS lists the fault table's statuses" man_exit_status "$each"
    test_case "README.md quotes the output of $each" readme_output "$each"
    test_case "man/$each.1.in quotes the output of $each" man_output "$each"
done
test_case "school_records/class.h states the summary's format" header_format
test_case "the yardstick prints school_records' output" yardstick_output
finish
