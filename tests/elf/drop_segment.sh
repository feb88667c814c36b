#!/bin/sh
# Writes a copy of an ELF program with one program header made PT_NULL, so
# that the loader and readelf see no segment of that type: a program that no
# linker option makes, for a check to refuse.
#   drop_segment.sh TYPE PROGRAM COPY    TYPE as readelf -l names it (GNU_STACK)
. "$(dirname "$0")/../support/test-lib.sh"
type=$1
program=$2
copy=$3

header=$(readelf -hW "$program")
table=$(echo "$header" | sed -n 's/^ *Start of program headers: *\([0-9]*\) .*/\1/p')
entry=$(echo "$header" | sed -n 's/^ *Size of program headers: *\([0-9]*\) .*/\1/p')
# The headers in file order, one a line; readelf's note of the interpreter's
# name is not one.
index=$(readelf -lW "$program" | awk -v type="$type" '
    /^ *Type / { inside = 1; next }
    inside && /^$/ { exit }
    inside && !/^ *\[/ { if ($1 == type) { print n; exit } n++ }')
[ -n "$table" ] && [ -n "$entry" ] && [ -n "$index" ] || {
    fail "$program: no $type program header"
    finish
}
cp -- "$program" "$copy"
# p_type is the first 4 bytes of the entry; 0 is PT_NULL.
printf '\000\000\000\000' | dd of="$copy" bs=1 seek=$((table + index * entry)) count=4 conv=notrunc status=none
readelf -lW "$copy" | grep -q " $type " && fail "$copy: still has a $type header"
finish
