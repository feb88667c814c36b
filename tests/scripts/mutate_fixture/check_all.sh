# The test of the four clamps: clamp.sh by check.sh, and clamp.py,
# clamp.cmake and clamp.cc by rows of their status and output, but not their
# messages. clamp.cc is built first, and each row is read from rows.txt.
sh check.sh || exit 1
c++ -o clamp_cc clamp.cc || exit 1
py() {
    python3 -B -c 'import sys; from clamp import clamp; print(clamp(*[int(a) if a.lstrip("-").isdigit() else a for a in sys.argv[1:]]))' "$@"
}
cm() {
    cmake -DVALUE="$1" -DLIMIT="$2" -P clamp.cmake
}
failures=0
while read -r wanted_status wanted command args; do
    status=0
    # shellcheck disable=SC2086 # the arguments are words
    got=$($command $args 2>/dev/null) || status=$?
    [ "$wanted" = - ] && wanted=""
    if [ "$status" -ne "$wanted_status" ] || [ "$got" != "$wanted" ]; then
        echo "not ok: $command $args: status $status, output '$got'"
        failures=$((failures + 1))
    fi
done <rows.txt
[ "$failures" -eq 0 ]
