#!/bin/sh
# The version is set once, in project(): the changelog's latest entry and
# every package file name in the README must give the same one.
#   check_version.sh SOURCE_DIR VERSION
. "$(dirname "$0")/../support/test-lib.sh"
source_dir=$1
version=$2

changelog_names_it() {
    latest=$(sed -n '1s/^[a-z0-9.+-]* (\([^)]*\)) .*/\1/p' "$source_dir/packaging/changelog")
    [ "$latest" = "$version" ] || fail "the changelog's latest entry is version '$latest', project() says $version"
}

# A package file name is the package's name, then _ or -, then a version.
readme_names_it() {
    grep -o 'mutex-sum-school-records[_-][0-9][^_ ]*[0-9]' "$source_dir/README.md" >"$work/named" ||
        fail "README.md names no package file"
    if grep -v "^mutex-sum-school-records[_-]$version\$" "$work/named" >"$work/others"; then
        fail "README.md names package files of another version than $version: $(sort -u "$work/others" | paste -sd ' ' -)"
    fi
}

test_case "the changelog's latest entry is version $version" changelog_names_it
test_case "every package file the README names is version $version" readme_names_it
finish
