#!/bin/sh
# Checks properties of built ELF files (a program, or the objects and
# archives it links) with readelf.
#   check_elf.sh hardened FILE    PIE, full RELRO, non-executable stack
#   check_elf.sh fortified OBJECT...  an object (or archive member) makes a fortified libc call
#   check_elf.sh cet OBJECT...    each object (or archive member) marks IBT and SHSTK in its .note.gnu.property
#   check_elf.sh stack-protector OBJECT...  an object (or archive member) calls __stack_chk_fail
#   check_elf.sh libc-only FILE   dynamic, libc.so.6 the only NEEDED entry, nothing past GLIBC_2.34
#   check_elf.sh static-pie FILE  no interpreter, no NEEDED entry
#   check_elf.sh c-runtime FILE   NEEDED names only the C library and its loader
#   check_elf.sh lock-line FILE   the objects `lock` and `ans` name lie in one 64-byte line
#   check_elf.sh loop-line FILE   every loop of the function `calc` lies in one 64-byte line
. "$(dirname "$0")/../support/test-lib.sh"
check=$1
shift
file=$1

dynamic=$(readelf -dW "$file")
segments=$(readelf -lW "$file")

case $check in
hardened)
    readelf -hW "$file" | grep -q 'Type:.*DYN' || fail "$file: not position-independent"
    echo "$dynamic" | grep -q 'FLAGS_1.*PIE' || fail "$file: no PIE flag"
    echo "$segments" | grep -q 'GNU_RELRO' || fail "$file: no RELRO segment"
    echo "$dynamic" | grep -q 'BIND_NOW' || fail "$file: no BIND_NOW (RELRO is only partial)"
    stack=$(echo "$segments" | grep 'GNU_STACK') || fail "$file: no GNU_STACK header"
    echo "$stack" | grep -q 'RWE' && fail "$file: executable stack"
    ;;
fortified)
    # A call that fortifying makes, such as __printf_chk, named in full
    # (__stack_chk_fail comes from the stack protector). Read from the
    # objects, since a static program holds the C library's own: on Debian
    # 12 its __memcpy_chk_* variants, on Debian 13, whose libc.a is itself
    # fortified, __memcpy_chk and __fprintf_chk too, fortified or not.
    for object; do
        readelf -sW "$object"
    done | awk '$7 == "UND" && $8 ~ /^__[a-z]+_chk$/ { found = 1 } END { exit !found }' ||
        fail "$*: no object makes a fortified libc call"
    ;;
cet)
    # Read from the objects a program links, not the program: the linker
    # keeps a property only where every input has it, and the C library's
    # start files (crt1.o, crti.o, crtn.o, on Debian 12 and 13 alike) carry
    # none, so no linked program here shows it. Each object's features as
    # "NAME<tab>FEATURES": an archive's members are named by readelf's
    # "File: ARCHIVE(MEMBER)" lines, a lone object by its path.
    for object; do
        readelf -nW "$object" | awk -v object="$object" '
            function report() { printf "%s\t%s\n", name, features }
            /^File: / { if (name != "") report(); name = substr($0, 7); features = ""; next }
            /x86 feature: / { sub(/.*x86 feature: /, ""); features = $0 }
            END { if (name == "") name = object; report() }'
    done >"$work/features"
    while IFS="$(printf '\t')" read -r name features; do
        for feature in IBT SHSTK; do
            case ", $features," in
            *", $feature,"*) ;;
            *) fail "$name: no $feature in its x86 features ('$features')" ;;
            esac
        done
    done <"$work/features"
    ;;
stack-protector)
    # The stack protector guards only functions with a local array or a
    # local whose address is taken, so one object without the call proves
    # nothing: some object of the program must make it. Read from the
    # objects, since a static program holds the C library's own calls to it
    # whether or not its code makes one.
    for object; do
        readelf -sW "$object"
    done | awk '$7 == "UND" && $8 == "__stack_chk_fail" { found = 1 } END { exit !found }' ||
        fail "$*: no object calls __stack_chk_fail (built without the stack protector)"
    ;;
libc-only)
    needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ "$needed" = "libc.so.6" ] || fail "$file: NEEDED is '$needed', expected only libc.so.6"
    echo "$segments" | grep -q 'INTERP' || fail "$file: no program interpreter"
    symbols=$(readelf --dyn-syms -W "$file")
    for function in pthread_create pthread_join; do
        echo "$symbols" | grep -q " $function@GLIBC_2.34 " || fail "$file: $function is not bound at GLIBC_2.34"
    done
    newest=$(echo "$symbols" | grep -o '@GLIBC_[0-9.]*' | sed 's/@GLIBC_//' | sort -V | tail -n 1)
    [ "$(printf '%s\n2.34\n' "$newest" | sort -V | tail -n 1)" = "2.34" ] ||
        fail "$file: needs GLIBC_$newest, newer than 2.34"
    ;;
c-runtime)
    needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for library in $needed; do
        case $library in
        libc.so.6 | ld-linux-x86-64.so.2) ;;
        *) fail "$file: needs $library, more than the C library" ;;
        esac
    done
    ;;
static-pie)
    echo "$segments" | grep -q 'INTERP' && fail "$file: has a program interpreter"
    echo "$dynamic" | grep -q '(NEEDED)' && fail "$file: has NEEDED entries"
    ;;
lock-line)
    # Prints the 64-byte lines that hold the first and the last byte of the
    # object that the name $1 stands for, $2 bytes long: the object itself,
    # or, where the name is a reference (8 bytes that a relative relocation
    # points at the object when the program loads), the object it refers to.
    relocations=$(readelf -rW "$file")
    lines_of() {
        at=$(readelf -sW "$file" | awk -v name="$1" '$8 == name && $4 == "OBJECT" { print $2; exit }')
        [ -n "$at" ] || return 0
        target=$(echo "$relocations" | awk -v at="$at" '$1 == at && $3 == "R_X86_64_RELATIVE" { print $4; exit }')
        at=${target:-$at}
        echo "$((0x$at / 64)) $(((0x$at + $2 - 1) / 64))"
    }
    lock_lines=$(lines_of lock 40)
    ans_lines=$(lines_of ans 8)
    [ -n "$lock_lines" ] && [ -n "$ans_lines" ] || fail "$file: no object lock or ans, nor a reference to one"
    set -- $lock_lines $ans_lines
    [ $# -eq 4 ] && [ "$1" = "$2" ] && [ "$1" = "$3" ] && [ "$1" = "$4" ] ||
        fail "$file: lock and ans do not share one 64-byte line (lines $lock_lines and $ans_lines)"
    ;;
loop-line)
    # Each instruction of calc as "address target", the target of a jump or
    # "-". A loop runs from the target of a backward jump to the end of that
    # jump, where the next instruction starts.
    instructions=$(objdump -d --no-show-raw-insn --disassemble=calc "$file" | awk '
        /^[0-9a-f]+ <calc>:$/ { inside = 1; next }
        inside && /^$/ { exit }
        inside && /^ *[0-9a-f]+:/ { sub(":", "", $1); print $1, ($2 ~ /^j/ && $3 ~ /^[0-9a-f]+$/) ? $3 : "-" }')
    if [ -z "$instructions" ]; then
        fail "$file: no function calc"
        finish
    fi
    loops=$(echo "$instructions" | {
        jump_to=""
        while read -r address target; do
            [ -n "$jump_to" ] && echo "$jump_to $((0x$address))" && jump_to=""
            if [ "$target" != "-" ] && [ $((0x$target)) -lt $((0x$address)) ]; then
                jump_to=$((0x$target))
            fi
        done
    })
    [ -n "$loops" ] || fail "$file: no loop found in calc"
    straddles=$(echo "$loops" | while read -r first end; do
        [ -z "$first" ] || [ $((first / 64)) -eq $(((end - 1) / 64)) ] ||
            printf 'the loop of calc at %#x-%#x straddles a 64-byte line\n' "$first" "$end"
    done)
    [ -z "$straddles" ] || fail "$file: $straddles"
    ;;
*)
    echo "unknown check '$check'" >&2
    exit 2
    ;;
esac
finish
