#!/bin/sh
# The README walk fails where a line does not do what it says: walked over
# readme_walk_fixture.md, a page whose every line after the build is wrong
# in one way, it must end with status 1 and name each line with its fault.
# Root's lines, and the check that root leaves the user's tree with no
# folder of root's, are run only as root, as the walk runs them.
#   check_readme_walk_rejects.sh SOURCE_DIR
. "$(dirname "$0")/package-lib.sh"
here=$(dirname "$0")
page=readme_walk_fixture.md
code=0
"$here/check_readme_walk.sh" "$1" 1 "$here/$page" >"$work/walk.log" 2>&1 || code=$?
cat "$work/walk.log"

ends_failed() {
    [ "$code" -eq 1 ] || fail "the walk ended with exit status $code, not 1"
}
# names START END: a line of the walk's starts with START and ends with END
# (between them, a path in the walk's own scratch folder).
names() {
    start=$1 end=$2 awk 'index($0, ENVIRON["start"]) == 1 &&
        substr($0, length($0) - length(ENVIRON["end"]) + 1) == ENVIRON["end"] { found = 1 }
        END { exit !found }' "$work/walk.log" || fail "the walk did not say: $1...$2"
}

test_case "the walk of $page fails" ends_failed
while IFS='|' read -r who start end; do
    if [ "$who" = root ] && ! can_switch_user nobody; then
        skip_later "the walk runs root's lines, and another user's, only as root with setpriv and nobody"
        continue
    fi
    test_case "$start...$end" names "$start" "$end"
done <<EOF
user|$page:9: mutex_sum did not print tests/support/expected/mutex_sum|
user|$page:10: \`false\` ended with exit status 1|
root|$page:11: \`sudo false /usr/local\` ended with exit status 1|
user|$page:13: the build made no Makefile|
user|$page:14: |/.local/bin/mutex_sum is not installed
user|$page:16: |/.local/bin/mutex_sum is still there after the uninstall
user|$page:17: |/.local holds other files than the build's list (- the list, + found)
user|$page:18: |/.local/bin went with the uninstall
user|$page:19: the target made no mutex-sum-school-records_1.0.0_amd64.deb|
root|$page:21: mutex-sum-school-records is not installed|
root|the clone holds folders that are not its owner's after the walk: |/clone/build/release/made-by-root
EOF
finish
