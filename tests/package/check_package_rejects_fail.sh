#!/bin/sh
# The package checks' rejects fail where a check lets its plants pass: a
# copy of check_package_checks_reject.sh, beside stand-ins for the checks it
# runs that end 0 and say nothing (the source package's says what it must
# not), must end with status 1, naming each check's status, a text a check
# did not say and one it said.
#   check_package_rejects_fail.sh BUILD_DIR SOURCE_DIR VERSION
. "$(dirname "$0")/../support/test-lib.sh"
copy=$work/tests
mkdir -p "$copy/package"
cp "$(dirname "$0")/check_package_checks_reject.sh" "$(dirname "$0")/package-lib.sh" "$copy/package/"
cp -R "$(dirname "$0")/../support" "$copy/support"
for check in check_package check_archive check_install check_reproducible; do
    printf '#!/bin/sh\nexit 0\n' >"$copy/package/$check.sh"
done
printf '#!/bin/sh\necho "the build in /src/mybuild failed"\n' >"$copy/package/check_source_package.sh"
chmod +x "$copy/package/"*.sh

code=0
"$copy/package/check_package_checks_reject.sh" "$1" "$2" "$3" >"$work/log" 2>&1 || code=$?

test_case "the rejects end with status 1" [ "$code" -eq 1 ]
test_case "a check that ends 0 is named" has_text "$work/log" "the check of deb ended with exit status 0, not 1"
test_case "a text a check did not say is named" \
    has_text "$work/log" "the check of deb did not say: /root/usr/bin/mutex_sum printed the wrong bytes"
test_case "a text a check said is named" has_text "$work/log" "the check of unbuildable said: /src/mybuild"
# What the rejects said, where a row did not find its text.
failed && cat "$work/log" >&2
finish
