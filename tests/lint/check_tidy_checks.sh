#!/bin/sh
# Checks that CLANG_TIDY runs exactly the checks that CONFIG names one by one,
# so that a clang-tidy release that lacks one, renames one or adds one is
# seen. The one allowance: the static analyzer's core package, which the
# analyzer runs whole whenever any of its checks is on, whatever is named.
# CONFIG names only checks that every release in `supported` has: there a
# named check it lacks is a fault (a misspelt name, say) and fails. Another
# release that lacks some is reported skipped (77), naming them, so that it
# neither fails a sound tree nor checks less unseen.
#   check_tidy_checks.sh CLANG_TIDY CONFIG
. "$(dirname "$0")/../support/test-lib.sh"
supported="14 19 21"
clang_tidy=$1
config=$2

sed -n 's/^  \([a-z][a-zA-Z0-9.-]*\),\{0,1\}$/\1/p' "$config" | sort >"$work/named"
(cd "$(dirname "$config")" && "$clang_tidy" --list-checks --config-file="$config") |
    sed -n 's/^ \{1,\}\([a-z][a-zA-Z0-9.-]*\)$/\1/p' | sort >"$work/enabled"
[ -s "$work/named" ] || {
    echo "$config names no check" >&2
    exit 1
}
"$clang_tidy" --list-checks --checks='-*,clang-analyzer-core.DivideZero' |
    sed -n 's/^ \{1,\}\([a-z][a-zA-Z0-9.-]*\)$/\1/p' | sort >"$work/forced"
missing=$(comm -23 "$work/named" "$work/enabled")
extra=$(comm -13 "$work/named" "$work/enabled" | comm -23 - "$work/forced")
forced=$(comm -13 "$work/named" "$work/enabled" | comm -12 - "$work/forced")
[ -z "$forced" ] || printf 'run because the analyzer always runs its core package:\n%s\n' "$forced"
[ -z "$missing$extra" ] && exit 0
[ -z "$missing" ] || printf 'named in %s but not run by this clang-tidy:\n%s\n' "$config" "$missing" >&2
[ -z "$extra" ] || printf 'run by this clang-tidy but not named in %s:\n%s\n' "$config" "$extra" >&2
release=$("$clang_tidy" --version | sed -n 's/.*LLVM version \([0-9]*\)\..*/\1/p')
case " $supported " in
*" $release "*) exit 1 ;;
esac
[ -z "$extra" ] || exit 1
skip "clang-tidy $release, which the project does not yet support, has no" $missing
