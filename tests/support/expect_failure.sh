#!/bin/sh
# Runs a command that must refuse: it passes only when the command fails in a
# controlled way (exit status 1 to 125, not a crash or a signal) and its
# output, stdout and stderr together, has a line matching the extended
# regular expression MESSAGE.
#   expect_failure.sh MESSAGE COMMAND [ARGUMENT...]
. "$(dirname "$0")/test-lib.sh"
message=$1
shift
code=0
output=$("$@" 2>&1) || code=$?
printf '%s\n' "$output"
if [ "$code" -eq 0 ] || [ "$code" -gt 125 ]; then
    fail "expected a controlled failure, got exit status $code"
fi
printf '%s\n' "$output" | grep -Eq -- "$message" || fail "the output has no line matching '$message'"
finish
