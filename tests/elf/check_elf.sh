#!/bin/sh
# Checks properties of a built ELF file with readelf.
#   check_elf.sh hardened FILE    PIE, full RELRO, non-executable stack, fortified calls
#   check_elf.sh libc-only FILE   dynamic, libc.so.6 the only NEEDED entry, nothing past GLIBC_2.34
#   check_elf.sh static-pie FILE  no interpreter, no NEEDED entry
set -eu
check=$1
file=$2
status=0

fail() {
    echo "$file: $*" >&2
    status=1
}

dynamic=$(readelf -dW "$file")
segments=$(readelf -lW "$file")

case $check in
hardened)
    readelf -hW "$file" | grep -q 'Type:.*DYN' || fail "not position-independent"
    echo "$dynamic" | grep -q 'FLAGS_1.*PIE' || fail "no PIE flag"
    echo "$segments" | grep -q 'GNU_RELRO' || fail "no RELRO segment"
    echo "$dynamic" | grep -q 'BIND_NOW' || fail "no BIND_NOW (RELRO is only partial)"
    stack=$(echo "$segments" | grep 'GNU_STACK') || fail "no GNU_STACK header"
    echo "$stack" | grep -q 'RWE' && fail "executable stack"
    readelf -sW "$file" | grep -q '__[a-z]*_chk' || fail "no fortified libc call"
    ;;
libc-only)
    needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ "$needed" = "libc.so.6" ] || fail "NEEDED is '$needed', expected only libc.so.6"
    echo "$segments" | grep -q 'INTERP' || fail "no program interpreter"
    symbols=$(readelf --dyn-syms -W "$file")
    for function in pthread_create pthread_join; do
        echo "$symbols" | grep -q " $function@GLIBC_2.34 " || fail "$function is not bound at GLIBC_2.34"
    done
    newest=$(echo "$symbols" | grep -o '@GLIBC_[0-9.]*' | sed 's/@GLIBC_//' | sort -V | tail -n 1)
    [ "$(printf '%s\n2.34\n' "$newest" | sort -V | tail -n 1)" = "2.34" ] ||
        fail "needs GLIBC_$newest, newer than 2.34"
    ;;
static-pie)
    echo "$segments" | grep -q 'INTERP' && fail "has a program interpreter"
    echo "$dynamic" | grep -q '(NEEDED)' && fail "has NEEDED entries"
    ;;
*)
    echo "unknown check '$check'" >&2
    exit 2
    ;;
esac
exit $status
