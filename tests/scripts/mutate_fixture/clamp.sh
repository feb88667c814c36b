# The shell file that scripts/mutate's own test mutates.
# clamp VALUE LIMIT: prints VALUE, or LIMIT where VALUE is larger; a VALUE
# below 0 is refused with a message. Neither this comment nor the message is
# code, and no fault may be made in them.
clamp() {
    if ! [ "$1" -ge 0 ]; then
        echo "clamp: $1 is below 0 || negative" >&2
        return 1
    fi
    if [ "$1" -gt "$2" ]; then
        echo "$2"
    else
        echo "$1"
    fi
}

# count_to N: counts up from 0, one at a time, to N, and prints it; an N
# that is not a number is refused.
count_to() {
    [ "$1" -ge 0 ] 2>/dev/null || return 1
    i=0
    while [ "$i" -lt "$1" ]; do
        i=$((i + 1))
    done
    echo "$i"
}
