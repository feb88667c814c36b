#!/bin/sh
# scripts/mutate on its own tiny fixture (mutate_fixture/): clamp.sh and
# check.sh, a test that checks every status and output of clamp.sh but not
# its message. Every fault but the message's removal must be killed, three
# of them by the time-out (loops that never end); that survivor is printed
# as file:line and fails the run until it is listed as accepted. Clean tests
# that fail stop the run before any fault, a sample is the same for the same
# seed and says so, a damaged list of accepted survivors is refused, an
# entry that no longer matches is named, and an entry names its function,
# and its place there where the same line recurs in it. The same clamp in
# Python, CMake and C++ beside it (all.json, check_all.sh): each kind of
# fault is made in each language and never in a comment or a string, every
# language's faults run in copies that hold a file git does not yet track,
# each fault on its file as the tree has it, and a file of a language the
# tool does not read is refused.
#   check_mutate.sh
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
. "$source_dir/tests/support/test-lib.sh"
cp -R "$source_dir/tests/scripts/mutate_fixture" "$work/tree"
survivor='clamp.sh:7: echo "clamp: $1 is below 0 || negative" >&2 -> :'
tab=$(printf '\t')
accepted_line="clamp.sh${tab}clamp${tab}echo \"clamp: \$1 is below 0 || negative\" >&2${tab}:${tab}the message is not part of the contract"

# mutate NAME [OPTION...]: runs scripts/mutate on the fixture NAME with the
# accepted survivors in NAME.accepted, its output, times replaced by T, in
# NAME.out and its status in $code.
mutate() {
    mutate_name=$1
    shift
    touch "$work/$mutate_name.accepted"
    code=0
    "$source_dir/scripts/mutate" --root "$work/$mutate_name" --map "$work/$mutate_name/map.json" \
        --accepted "$work/$mutate_name.accepted" -j 2 --timeout-floor 5 "$@" >"$work/$mutate_name.raw" 2>&1 || code=$?
    sed -e 's/^\(mutate: .*, \)[0-9]* s$/\1T s/' \
        -e "s/clean tests passed in [0-9]* s; a fault's time-out is [0-9]* s$/clean tests passed in T s; a fault's time-out is T s/" \
        "$work/$mutate_name.raw" >"$work/$mutate_name.out"
}

# expect NAME CODE OUTPUT: whether the run NAME ended with CODE and printed
# OUTPUT, whole.
expect() {
    printf '%s\n' "$3" >"$work/$1.expected"
    if [ "$code" != "$2" ] || ! cmp -s "$work/$1.expected" "$work/$1.out"; then
        fail "$1: exit status $code (expected $2); the output, - expected, + printed:
$(diff -u "$work/$1.expected" "$work/$1.out" | tail -n +3)"
    fi
}

kills="killed (tests failed): clamp.sh:5: clamp() { -> clamp() { return 0
killed (tests failed): clamp.sh:6: if ! [ \"\$1\" -ge 0 ]; then -> if ! [ \"\$1\" -lt 0 ]; then
killed (tests failed): clamp.sh:6: if ! [ \"\$1\" -ge 0 ]; then -> if [ \"\$1\" -ge 0 ]; then
SURVIVOR
killed (tests failed): clamp.sh:8: return 1 -> :
killed (tests failed): clamp.sh:10: if [ \"\$1\" -gt \"\$2\" ]; then -> if [ \"\$1\" -le \"\$2\" ]; then
killed (tests failed): clamp.sh:11: echo \"\$2\" -> :
killed (tests failed): clamp.sh:13: echo \"\$1\" -> :
killed (tests failed): clamp.sh:19: count_to() { -> count_to() { return 0
killed (tests failed): clamp.sh:20: [ \"\$1\" -ge 0 ] 2>/dev/null || return 1 -> [ \"\$1\" -lt 0 ] 2>/dev/null || return 1
killed (tests failed): clamp.sh:20: [ \"\$1\" -ge 0 ] 2>/dev/null || return 1 -> [ \"\$1\" -ge 0 ] 2>/dev/null && return 1
killed (tests failed): clamp.sh:20: [ \"\$1\" -ge 0 ] 2>/dev/null || return 1 -> [ \"\$1\" -ge 0 ] 2>/dev/null || :
killed (tests failed): clamp.sh:20: [ \"\$1\" -ge 0 ] 2>/dev/null || return 1 -> :
killed (tests failed): clamp.sh:21: i=0 -> :
killed (timed out): clamp.sh:22: while [ \"\$i\" -lt \"\$1\" ]; do -> while [ \"\$i\" -ge \"\$1\" ]; do
killed (timed out): clamp.sh:23: i=\$((i + 1)) -> :
killed (tests failed): clamp.sh:25: echo \"\$i\" -> :
killed (tests failed): clamp.sh:5: clamp() { -> exit 0 clamp() {
killed (tests failed): clamp.sh:6: if ! [ \"\$1\" -ge 0 ]; then -> if ! [ \"\$1\" -ge 1 ]; then
killed (tests failed): clamp.sh:8: return 1 -> return 2
killed (tests failed): clamp.sh:8: return 1 -> return 0
killed (tests failed): clamp.sh:20: [ \"\$1\" -ge 0 ] 2>/dev/null || return 1 -> [ \"\$1\" -ge 1 ] 2>/dev/null || return 1
killed (tests failed): clamp.sh:20: [ \"\$1\" -ge 0 ] 2>/dev/null || return 1 -> [ \"\$1\" -ge 0 ] 2>/dev/null || return 2
killed (tests failed): clamp.sh:20: [ \"\$1\" -ge 0 ] 2>/dev/null || return 1 -> [ \"\$1\" -ge 0 ] 2>/dev/null || return 0
killed (tests failed): clamp.sh:21: i=0 -> i=1
killed (tests failed): clamp.sh:23: i=\$((i + 1)) -> i=\$((i + 2))
killed (timed out): clamp.sh:23: i=\$((i + 1)) -> i=\$((i + 0))"
start="mutate: 2 workers copy the tree
mutate: fixture: clean tests passed in T s; a fault's time-out is T s"

unlisted_survivor() {
    cp -R "$work/tree" "$work/unlisted"
    mutate unlisted -v
    expect unlisted 1 "$start
$(printf '%s\n' "$kills" | sed "s/^SURVIVOR\$/$(printf '%s' "$survivor" | sed 's/[\/&$]/\\&/g')/")
mutate: clamp.sh: 27 made, 26 killed, 1 survived, 0 listed as accepted
mutate: 27 made, 26 killed (3 timed out), 1 survived, 0 listed as accepted, T s"
}
test_case "an unlisted survivor is printed as file:line and fails the run; the rest are killed, three by the time-out" \
    unlisted_survivor

listed_survivor() {
    cp -R "$work/tree" "$work/listed"
    printf '# accepted\n%s\n' "$accepted_line" >"$work/listed.accepted"
    mutate listed -v
    expect listed 0 "$start
$(printf '%s\n' "$kills" | sed '/^SURVIVOR$/d')
mutate: clamp.sh: 27 made, 26 killed, 0 survived, 1 listed as accepted
mutate: 27 made, 26 killed (3 timed out), 0 survived, 1 listed as accepted, T s"
}
test_case "a survivor listed as accepted is not run, and the run passes" listed_survivor

failing_clean_tests() {
    cp -R "$work/tree" "$work/failing"
    sed -i 's/^expect 0 3 clamp 3 5$/expect 0 4 clamp 3 5/' "$work/failing/check.sh"
    ! cmp -s "$work/tree/check.sh" "$work/failing/check.sh" || fail "the clean tests were not broken"
    mutate failing -v
    [ "$code" -eq 2 ] || fail "failing: exit status $code, expected 2"
    grep -q "^mutate: the clean tests of fixture do not pass (tests failed), so no fault was run; see " \
        "$work/failing.out" || fail "failing: no message that the clean tests fail"
    ! grep -q -e '^killed' -e '^clamp.sh:' -e ' made, ' "$work/failing.out" || fail "failing: faults were run"
    ! failed || cat "$work/failing.out"
}
test_case "clean tests that fail stop the run before any fault, and say so" failing_clean_tests

sample() {
    cp -R "$work/tree" "$work/sample"
    mutate sample --sample 3 --seed 7 --list
    cp "$work/sample.out" "$work/sample.first"
    mutate sample --sample 3 --seed 7 --list
    [ "$code" -eq 0 ] || fail "sample: exit status $code"
    cmp -s "$work/sample.first" "$work/sample.out" || fail "sample: the same seed gave another sample"
    [ "$(sed -n 1p "$work/sample.out")" = "mutate: a sample of at most 3 faults per file, --seed 7: 3 of the 27 not listed as accepted" ] ||
        fail "sample: the first line does not state the sample and its seed"
    [ "$(grep -c '^clamp.sh:' "$work/sample.out")" -eq 3 ] || fail "sample: not 3 faults listed"
    ! failed || cat "$work/sample.out"
}
test_case "a sample is the same for the same seed, and says so" sample

damaged_list() {
    cp -R "$work/tree" "$work/damaged"
    printf 'clamp.sh\tclamp\techo\t:\t\n' >"$work/damaged.accepted"
    mutate damaged --list
    expect damaged 2 "mutate: $work/damaged.accepted:1: not FILE, SCOPE, ORIGINAL, MUTANT and a reason, separated by tabs"
}
test_case "an accepted survivor without its reason is refused" damaged_list

stale_entry() {
    cp -R "$work/tree" "$work/stale"
    printf '%s\nclamp.sh\tclamp\techo gone\t:\tthe line was since removed\n' "$accepted_line" >"$work/stale.accepted"
    mutate stale --list
    [ "$code" -eq 0 ] || fail "stale: exit status $code"
    grep -qxF 'mutate: an accepted survivor matches no fault any more: clamp.sh | clamp | echo gone | :' "$work/stale.out" ||
        fail "stale: the entry that matches no fault is not named"
    [ "$(tail -n 1 "$work/stale.out")" = "mutate: 27 made, 26 to run, 1 listed as accepted" ] ||
        fail "stale: the last line does not count the one listed fault"
    ! failed || cat "$work/stale.out"
}
test_case "an accepted survivor that matches no fault is named" stale_entry

other_scope() {
    cp -R "$work/tree" "$work/scope"
    printf '%s\n' "$accepted_line" | sed "s/^clamp.sh${tab}clamp${tab}/clamp.sh${tab}count_to${tab}/" >"$work/scope.accepted"
    mutate scope --as-accepted
    [ "$code" -eq 1 ] || fail "scope: exit status $code, expected 1"
    grep -q '^mutate: an accepted survivor matches no fault any more: clamp.sh | count_to | echo ' "$work/scope.out" ||
        fail "scope: the entry of another function is not named as matching nothing"
    printf '%s\n' "$accepted_line" | sed "s/${tab}[^${tab}]*\$/${tab}REASON/" >"$work/scope.wanted"
    grep -qxFf "$work/scope.wanted" "$work/scope.out" || fail "scope: the survivor is not printed as an accepted line"
    ! failed || cat "$work/scope.out"
}
test_case "the same text in another function is another fault; --as-accepted prints the line to list" other_scope

# A line whose text recurs in its function: an entry for the second copy
# lists that copy's fault alone, and one without the place matches neither.
twice() {
    cp -R "$work/tree" "$work/twice"
    printf '\n# both A B: fails unless A and B are 1.\nboth() {\n    [ "$1" = 1 ] || return 1\n    shift\n    [ "$1" = 1 ] || return 1\n}\n' \
        >>"$work/twice/clamp.sh"
    mutate twice --list
    made=$(sed -n 's/^mutate: \([0-9]*\) made, .*/\1/p' "$work/twice.out")
    printf 'clamp.sh\tboth#2\t[ "$1" = 1 ] || return 1\t[ "$1" = 1 ] || :\tthe second copy alone\n' >"$work/twice.accepted"
    mutate twice --list
    [ "$(tail -n 1 "$work/twice.out")" = "mutate: $made made, $((made - 1)) to run, 1 listed as accepted" ] ||
        fail "twice: the entry of the second copy does not list exactly one fault: $(tail -n 1 "$work/twice.out")"
    printf 'clamp.sh\tboth\t[ "$1" = 1 ] || return 1\t[ "$1" = 1 ] || :\twithout its place\n' >"$work/twice.accepted"
    mutate twice --list
    grep -qxF 'mutate: an accepted survivor matches no fault any more: clamp.sh | both | [ "$1" = 1 ] || return 1 | [ "$1" = 1 ] || :' \
        "$work/twice.out" ||
        fail "twice: the entry without its place is not named as matching nothing"
    ! failed || cat "$work/twice.out"
}
test_case "a line whose text recurs in its function: each copy is its own fault, named by its place" twice

# The four clamps' faults, listed once: FILE:LINE: [KIND] ORIGINAL -> MUTANT.
cp -R "$work/tree" "$work/languages"
cp "$work/languages/all.json" "$work/languages/map.json"
mutate languages --list
[ "$code" -eq 0 ] || fail "languages: --list ends with $code: $(tail -n 1 "$work/languages.out")"

# kinds FILE KIND...: the kinds of fault made in FILE are KIND..., each at
# least once and no other; none on the comment at its top (its first four
# lines, which hold code-like text), and on its message's line none but the
# message deleted.
kinds() {
    file=$1
    shift
    made=$(sed -n "s/^$file:[0-9]*: \[\([a-z /-]*\)\] .*/\1/p" "$work/languages.out" | sort -u | paste -sd , -)
    wanted=$(printf '%s\n' "$@" | sort -u | paste -sd , -)
    [ "$made" = "$wanted" ] || fail "$file: the kinds made are '$made', not '$wanted'"
    ! grep "^$file:[1-4]: " "$work/languages.out" || fail "$file: a fault in its comment"
    message=$(grep -n 'clamp: ' "$work/languages/$file" | grep -v '^[1-4]:' | cut -d: -f1)
    [ -n "$message" ] || fail "$file: no line of its message"
    ! grep "^$file:$message: " "$work/languages.out" | grep -v -e '\[no-op\]' -e '\[deletion\]' ||
        fail "$file: a fault in its message, on line $message"
}
common="and/or comparison deletion integer negation"
test_case "shell: each kind of fault, none in a comment or a string" kinds clamp.sh $common no-op "early success"
test_case "Python: each kind of fault, none in a comment or a string" kinds clamp.py $common no-op "early success"
test_case "CMake: each kind of fault, none in a comment or a string" kinds clamp.cmake $common no-op "early success"
test_case "C++: each kind of fault, none in a comment, string or preprocessor line" \
    kinds clamp.cc $common "result ignored" "early return"

# Every language's faults run, in copies of a git work tree where clamp.cc
# is new and not yet added: the copies must hold it, or the clean tests
# fail. Each fault must run on the tree's own text of every other file:
# one left in place by the last would kill the survivors of the next file.
every_language() {
    cp -R "$work/tree" "$work/git"
    (cd "$work/git" && git init -q && git add clamp.sh clamp.py clamp.cmake check.sh check_all.sh rows.txt all.json &&
        git -c user.name=test -c user.email=test@localhost commit -q -m fixture) || fail "git: no repository made"
    [ "$(git -C "$work/git" status --porcelain --untracked-files=all -- clamp.cc)" = "?? clamp.cc" ] ||
        fail "git: clamp.cc is not new and untracked in the fixture"
    cp "$work/git/all.json" "$work/git/map.json"
    mutate git --timeout-floor 10
    expect git 1 "mutate: 2 workers copy the tree
mutate: languages: clean tests passed in T s; a fault's time-out is T s
$survivor
clamp.py:10: raise TypeError(\"clamp: not a whole number, and not 1 < 2\") -> pass
clamp.cc:15: return end == text || *end != '\\0' ? -1 : 0; -> return end == text || *end != '\\0' ? -2 : 0;
clamp.cc:38: std::fputs(\"clamp: \\\"not a number\\\" or below 0, || 1 < 2\\n\", stderr); -> (nothing)
mutate: clamp.sh: 27 made, 26 killed, 1 survived, 0 listed as accepted
mutate: clamp.py: 13 made, 12 killed, 1 survived, 0 listed as accepted
mutate: clamp.cmake: 15 made, 15 killed, 0 survived, 0 listed as accepted
mutate: clamp.cc: 46 made, 44 killed, 2 survived, 0 listed as accepted
mutate: 101 made, 97 killed (3 timed out), 4 survived, 0 listed as accepted, T s"
}
test_case "every language's faults run, in copies that hold a new file, each on the tree's own text" every_language

unknown_language() {
    cp -R "$work/tree" "$work/unknown"
    printf 'clamp VALUE LIMIT\n' >"$work/unknown/clamp.txt"
    printf '{"groups": [{"name": "text", "files": ["clamp.txt"], "runs": [{"command": ["true"]}]}]}\n' \
        >"$work/unknown/map.json"
    mutate unknown --list
    expect unknown 2 "mutate: clamp.txt: not a language this tool reads (shell, CMake, Python, C++), by its name or its first line"
}
test_case "a file of a language it does not read is refused, by name" unknown_language
finish
