# The file that scripts/mutate's own test mutates.
# clamp VALUE LIMIT: prints VALUE, or LIMIT where VALUE is larger; a negative
# VALUE is refused with a message.
clamp() {
    if [ "$1" -lt 0 ]; then
        echo "clamp: $1 is negative" >&2
        return 1
    fi
    if [ "$1" -gt "$2" ]; then
        echo "$2"
    else
        echo "$1"
    fi
}

# count_to N: counts up from 0, one at a time, to N, and prints it.
count_to() {
    i=0
    while [ "$i" -lt "$1" ]; do
        i=$((i + 1))
    done
    echo "$i"
}
