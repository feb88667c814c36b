#!/bin/sh
# Runs a command that must refuse: it passes only when the command fails in a
# controlled way (exit status 1 to 125, not a crash or a signal) and its
# output, stdout and stderr together, has a line matching the extended
# regular expression MESSAGE.
#   expect_failure.sh MESSAGE COMMAND [ARGUMENT...]
set -u
message=$1
shift
output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" -eq 0 ] || [ "$status" -gt 125 ]; then
    echo "expected a controlled failure, got exit status $status" >&2
    exit 1
fi
printf '%s\n' "$output" | grep -Eq -- "$message" || {
    echo "the output has no line matching '$message'" >&2
    exit 1
}
