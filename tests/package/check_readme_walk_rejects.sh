#!/bin/sh
# The README walk fails where a line does not do what it says: walked over
# readme_walk_fixture.md, a page whose every line after the build is wrong
# in one way, it must end with status 1 and name each line with its fault.
# As root it is walked twice: as root, which runs root's lines and checks
# that they leave the user's tree with no folder of root's, and as nobody,
# who is not root, so that the walk runs every line as the one user it is,
# and names root's lines as not run. Not as root, the one walk is the second.
#   check_readme_walk_rejects.sh SOURCE_DIR
work_for_others=1
. "$(dirname "$0")/package-lib.sh"
page=readme_walk_fixture.md
# A copy of the sources that nobody may read, whoever owns these.
copy_work_tree "$1" "$work/sources"
walk=$work/sources/tests/package/check_readme_walk.sh
walk_as() {
    code=0
    "$@" "$walk" "$work/sources" 1 "${walk%/*}/$page" >"$work/$who.log" 2>&1 || code=$?
    echo "== the walk as $who =="
    cat "$work/$who.log"
    echo "$code" >"$work/$who.code"
    walks="$walks $who"
}
walks=""
if [ "$(id -u)" -ne 0 ]; then
    who=user walk_as env
elif can_switch_user nobody; then
    who=root walk_as env
    chmod 0755 "$work"
    chown -R nobody:nogroup "$work/sources"
    who=user walk_as as_user nobody
else
    who=root walk_as env
    skip_later "the walk as a user who is not root needs setpriv and the user nobody"
fi

# ended_failed WHO: the walk as WHO ended with status 1.
ended_failed() {
    [ "$(cat "$work/$1.code")" -eq 1 ] || fail "the walk as $1 ended with exit status $(cat "$work/$1.code"), not 1"
}

# names WHO START END: a line of the walk as WHO starts with START and ends
# with END (between them, a path in the walk's own scratch folder); else the
# test fails, saying which.
names() {
    start=$2 end=$3 awk 'index($0, ENVIRON["start"]) == 1 &&
        substr($0, length($0) - length(ENVIRON["end"]) + 1) == ENVIRON["end"] { found = 1 }
        END { exit !found }' "$work/$1.log" || fail "the walk as $1 did not say: $2...$3"
}

# The check itself fails on a line the walk did not give (in a subshell, so
# that this test does not fail with it).
misses_what_was_not_said() {
    (names "$1" "$page:99: " "" 2>/dev/null && failed) || fail "a line the walk did not give was taken as said"
}

# row WHO ROWS LINE START [END]: what the walk as WHO must say of the
# page's LINE. A "user" row, both walks; a "root" row, the one as root, and
# the other (never root) names the line as not run.
row() {
    if [ "$2" = user ] || [ "$1" = root ]; then
        test_case "the walk as $1: $page:$3: $4...${5:-}" names "$1" "$page:$3: $4" "${5:-}"
    else
        test_case "the walk as $1: $page:$3 is not run" names "$1" "# $page:$3 not run: " ""
    fi
}

for who in $walks; do
    test_case "the walk as $who fails" ended_failed "$who"
    test_case "the walk as $who: a line it did not give is not taken as said" misses_what_was_not_said "$who"
    row "$who" user 9 'mutex_sum did not print tests/support/expected/mutex_sum'
    row "$who" user 10 '`false` ended with exit status 1'
    row "$who" user 11 'the build made no Makefile'
    row "$who" user 12 '' '/.local/bin/mutex_sum is not installed'
    row "$who" user 14 '' '/.local/bin/mutex_sum is still there after the uninstall'
    # The install's file list, compared whole, names the stray file of line 15.
    test_case "the walk as $who: $page:15: the stray file named" names "$who" "+stray" ""
    row "$who" user 16 '' '/.local/bin went with the uninstall'
    row "$who" user 17 'the target made no mutex-sum-school-records_1.0.0_amd64.deb'
    row "$who" root 22 '`sudo false /usr/local` ended with exit status 1'
    row "$who" root 27 'mutex-sum-school-records is not installed'
done
ownership() {
    names root "the clone holds folders that are not its owner's after the walk: " /clone/build/release/made-by-root
}
case $walks in
*root*" user"*)
    test_case "the walk as root: root's lines left a folder of root's in the user's tree" ownership
    ;;
esac
finish
