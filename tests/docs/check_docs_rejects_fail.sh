#!/bin/sh
# The docs checks' rejects fail where a check lets its plants pass: a copy of
# check_docs_rejects.sh, beside stand-ins for the docs checks that end 0 (or
# skip) and say nothing, run on sources that already hold one of its
# plants, must end with status 1, naming each check's status, a text a check
# did not say, and the plant that changes nothing.
#   check_docs_rejects_fail.sh SOURCE_DIR BUILD_DIR BIN_DIR
. "$(dirname "$0")/../support/test-lib.sh"
copy=$work/tests
mkdir -p "$copy/docs" "$copy/support"
cp "$(dirname "$0")/check_docs_rejects.sh" "$copy/docs/"
cp "$(dirname "$0")/../support/test-lib.sh" "$(dirname "$0")/../support/checker-lib.sh" "$copy/support/"
# HACKING.md's check skips, saying nothing of why.
for check in docs:0 hacking:77 limits:0 changelog:0; do
    printf '#!/bin/sh\nexit %s\n' "${check#*:}" >"$copy/docs/check_${check%:*}.sh"
    chmod +x "$copy/docs/check_${check%:*}.sh"
done
copy_work_tree "$1" "$work/src"
sed -i 's/CMake 3\.25 or later/CMake 3.24 or later/' "$work/src/README.md"

code=0
"$copy/docs/check_docs_rejects.sh" "$work/src" "$2" "$3" >"$work/log" 2>&1 || code=$?

test_case "the rejects end with status 1" [ "$code" -eq 1 ]
test_case "a plant that changes nothing is named" \
    has_text "$work/log" "the plant 's/CMake 3\.25 or later/CMake 3.24 or later/' changes nothing in README.md"
test_case "a check that ends 0 is named" has_text "$work/log" "the check of docs ended with exit status 0, not 1"
test_case "a check of the second copy that ends 0 is named" \
    has_text "$work/log" "the check of other_changelog ended with exit status 0, not 1"
test_case "a text the check of the sources did not say is named" \
    has_text "$work/log" "the check of docs did not say: README.md: the mutex_sum fault table is not what tests/support/faults.tsv gives"
test_case "a text the check of the second copy did not say is named" \
    has_text "$work/log" "the check of other_changelog did not say: packaging/changelog:5: GNU date cannot read the date 20 Dex 2026"
test_case "a skip without make's reason is named" \
    has_text "$work/log" "the check of HACKING.md without make ended 77 and did not say it skipped make's status"
test_case "limits saying nothing of school_records is named" \
    has_text "$work/log" "the check of limits said other of school_records than that NOTES gives no ulimit -v figure"
# What the rejects said, where a row did not find its text.
failed && cat "$work/log" >&2
finish
