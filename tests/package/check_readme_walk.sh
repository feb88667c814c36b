#!/bin/sh
# Does what README.md says, as a new user types it: every line of its sh
# blocks, in the order README gives them, in a fresh clone of the sources
# (the sources as they are now, committed). The first block gives the ways
# to build, of which WAY is the one taken; every later line is run as it
# stands. Each line is one row, named by its README line, and passes on its
# exit status and on what the line says it does:
#   - a build names its generator ("with Ninja", "with make"), whose files
#     must then be in the build tree;
#   - a program run prints its exact output, tests/support/expected/;
#   - an install puts the build's list of installed files below the prefix
#     (exactly those, into the user's fresh ~/.local), and the uninstall
#     after it leaves none of them, nor the project's doc folder;
#   - a package target makes the file its comment names;
#   - the Debian package is installed after apt's install, and not after its
#     remove.
# A line that starts with sudo is run as root, through a stand-in for sudo
# that runs its command as it is (the walk is root already), with /usr/local
# a private overlay, so that the machine's own stays as it was; the others
# are run as a user of their own (nobody, with a home in the scratch folder,
# its ~/.local/bin on PATH, as at a login after it exists), who owns the
# clone, as the person who typed the build would, and whose tree root's
# lines must leave with no folder of root's in it. A line that cannot be
# run here (root's, when not root; apt's, where the package is installed
# already, which the walk would remove; man's, where man is missing) is
# skipped, with the lines after one of root's in its block, which build on
# it, and the test is skipped with it, naming why; a way to build whose tool
# is missing skips the whole walk.
#   check_readme_walk.sh SOURCE_DIR WAY [README]
# README, SOURCE_DIR/README.md unless given, is the page walked: a page of
# wrong lines shows that the walk fails on them.
#
# Root's lines write to /usr/local: a private mount namespace, made here
# before anything else, keeps that from the machine.
if [ "$(id -u)" -eq 0 ] && [ -z "${README_WALK_PRIVATE:-}" ] &&
    unshare --mount --propagation private true 2>/dev/null; then
    README_WALK_PRIVATE=1 exec unshare --mount --propagation private "$0" "$@"
fi
. "$(dirname "$0")/package-lib.sh"
source_dir=$1
way=$2
readme=${3:-$source_dir/README.md}
page=${readme##*/}
package_name=mutex-sum-school-records

# The lines of README's sh blocks: "BLOCK<TAB>LINE<TAB>TEXT", blank ones left out.
awk '/^```sh$/ { block++; on = 1; next }
    on && /^```$/ { on = 0; next }
    on && NF { printf "%d\t%d\t%s\n", block, NR, $0 }' "$readme" >"$work/lines"
[ -s "$work/lines" ] || {
    fail "$page has no sh block"
    finish
}
awk -F '\t' -v way="$way" '$1 == 1 && ++n == way' "$work/lines" >"$work/steps"
[ -s "$work/steps" ] || {
    fail "$page's first sh block has no line $way to build with"
    finish
}
awk -F '\t' '$1 != 1' "$work/lines" >>"$work/steps"
# A way to build names the tool it builds with, which every later line needs.
case $(cut -f3 "$work/steps" | head -n 1) in
*"# with make"*) command -v make >/dev/null || skip "make is not installed, which this way to build needs" ;;
*"# with Ninja"*) command -v ninja >/dev/null || skip "ninja is not installed, which this way to build needs" ;;
esac

# Where the user's part lies: a folder they can reach, which the scratch
# folder is not where TMPDIR is closed to them.
user=""
if can_switch_user nobody; then
    user=nobody
    chmod 0755 "$work"
    base=$work/walk
    mkdir "$base"
    if ! as_user nobody test -x "$base"; then
        base=$(mktemp -d /var/tmp/readme-walk.XXXXXX)
        chmod 0755 "$base"
        at_exit 'rm -rf -- "$base"'
    fi
else
    base=$work/walk
    mkdir "$base"
    [ "$(id -u)" -ne 0 ] || skip_later "the user's lines ran as root: another user needs setpriv and the user nobody"
fi
home=$base/home
clone=$base/clone
mkdir -p "$home/tmp"
copy_as_commit "$source_dir" "$clone"
[ -z "$user" ] || chown -R nobody:nogroup "$home" "$clone"
build=$clone/build/release

# Root's lines go through this sudo, which runs its command as it is: the
# walk is root already, and a real sudo may be missing or ask for a password.
standin=$base/standin
mkdir "$standin"
printf '#!/bin/sh\nexec "$@"\n' >"$standin/sudo"
chmod 0755 "$standin/sudo"
# Why root's lines cannot be run here, and why those into /usr/local cannot.
root_reason=""
local_reason=""
if [ "$(id -u)" -ne 0 ]; then
    root_reason="not run as root"
elif [ -z "${README_WALK_PRIVATE:-}" ]; then
    local_reason="no private mount namespace could be made for /usr/local"
else
    mkdir "$base/upper" "$base/overlay-work"
    mount -t overlay readme-walk -o "lowerdir=/usr/local,upperdir=$base/upper,workdir=$base/overlay-work" /usr/local ||
        local_reason="/usr/local could not be given a private overlay"
fi
# apt waits for another apt or dpkg to finish, as a user would, rather than
# fail at once: this file takes the place of /etc/apt/apt.conf, which it
# includes where there is one, and apt still reads /etc/apt/apt.conf.d.
apt_config=$base/apt.conf
[ ! -f /etc/apt/apt.conf ] || echo '#include "/etc/apt/apt.conf";' >"$apt_config"
echo 'DPkg::Lock::Timeout "600";' >>"$apt_config"
apt_reason=""
if ! command -v apt >/dev/null || ! command -v dpkg-query >/dev/null; then
    apt_reason="apt is not installed"
elif dpkg-query -W -f '${Status}' "$package_name" 2>/dev/null | grep -q ' installed$'; then
    apt_reason="$package_name is installed on this machine, which the walk's removal would take away"
fi

# run_line LINE TEXT: runs TEXT, README's line LINE, in the clone, as root for
# a sudo line and as the user for the others; its output goes to a log of
# its own, shown when it fails. Whatever asks (apt, before it removes a
# package) is answered yes, as the user at the terminal would.
answers=$work/answers
yes | head -n 100 >"$answers"
run_line() {
    log=$work/line-$1.log
    line_text=$2
    line_status=0
    case $2 in
    "sudo "*)
        (cd "$clone" && env PATH="$standin:$PATH" APT_CONFIG="$apt_config" sh -c "$2" <"$answers") >"$log" 2>&1 ||
            line_status=$?
        ;;
    *)
        set -- env HOME="$home" TMPDIR="$home/tmp" PATH="$home/.local/bin:$PATH" sh -c "$2"
        if [ -n "$user" ]; then
            (cd "$clone" && as_user "$user" "$@" <"$answers") >"$log" 2>&1 || line_status=$?
        else
            (cd "$clone" && "$@" <"$answers") >"$log" 2>&1 || line_status=$?
        fi
        ;;
    esac
    [ "$line_status" -eq 0 ] && return 0
    cat "$log" >&2
    fail "$page:$line: \`$line_text\` ended with exit status $line_status"
}

# expect_installed PREFIX: every file of the build's list is below PREFIX;
# expect_uninstalled PREFIX: none is, nor the project's doc folder, and the
# other folders that held them are still there.
expect_installed() {
    while IFS= read -r file; do
        [ -f "$1/$file" ] || fail "$page:$line: $1/$file is not installed"
    done <<EOF
$(installed_files "$build")
EOF
}

expect_uninstalled() {
    while IFS= read -r file; do
        [ ! -e "$1/$file" ] || fail "$page:$line: $1/$file is still there after the uninstall"
    done <<EOF
$(installed_files "$build")
EOF
    [ ! -e "$1/share/doc/$package_name" ] || fail "$page:$line: $1/share/doc/$package_name is still there"
    # The other folders the install made stay.
    installed_files "$build" | sed -n "s|/[^/]*\$||; \\|^share/doc/$package_name\$|!p" | sort -u >"$work/folders"
    while IFS= read -r folder; do
        [ -d "$1/$folder" ] || fail "$page:$line: $1/$folder went with the uninstall"
    done <"$work/folders"
}

# check_line TEXT: what TEXT says it does, once it has run.
check_line() {
    case $1 in
    *"# with Ninja"*) [ -f "$build/build.ninja" ] || fail "$page:$line: the build made no build.ninja" ;;
    *"# with make"*) [ -f "$build/Makefile" ] || fail "$page:$line: the build made no Makefile" ;;
    esac
    case $1 in
    *"--target uninstall"*)
        expect_uninstalled "$prefix"
        ;;
    *"cmake --install build/release --prefix "*)
        prefix=$(printf '%s\n' "$1" | sed 's/.* --prefix \([^ ]*\).*/\1/')
        case $prefix in "~/"*) prefix=$home/${prefix#"~/"} ;; esac
        expect_installed "$prefix"
        # Into the user's fresh home: exactly those, and the programs work there.
        case $prefix in "$home"/*) expect_install_tree "$build" "$prefix" ;; esac
        ;;
    *"--target package_"*"# "*)
        file=${1##*# }
        [ -f "$build/$file" ] || fail "$page:$line: the target made no $file"
        ;;
    "sudo apt install "*)
        dpkg-query -W -f '${Status}' "$package_name" | grep -q ' installed$' ||
            fail "$page:$line: $package_name is not installed"
        ;;
    "sudo apt remove "*)
        ! dpkg-query -W -f '${Status}' "$package_name" 2>/dev/null | grep -q ' installed$' ||
            fail "$page:$line: $package_name is still installed"
        ;;
    *bin/mutex_sum | *bin/school_records)
        cmp "$work/line-$line.log" "$source_dir/tests/support/expected/${1##*/}" >&2 ||
            fail "$page:$line: ${1##*/} did not print tests/support/expected/${1##*/}"
        ;;
    esac
}

# walk_line BLOCK LINE TEXT: one row, run unless it cannot be run here. A
# block is a sequence, each line working on what the ones before it did: the
# lines after one of root's that was not run are not run either.
walk_line() {
    line=$2
    reason=""
    case $3 in
    "sudo apt "*) reason=${root_reason:-$apt_reason} ;;
    "sudo "*/usr/local*) reason=${root_reason:-$local_reason} ;;
    "sudo "*) reason=$root_reason ;;
    "man "*) command -v man >/dev/null || reason="man is not installed" ;;
    esac
    if [ "$1" = "$block_not_run" ]; then
        reason="it follows $page:$line_not_run in its block, which was not run"
    elif [ -n "$reason" ]; then
        case $3 in
        "sudo "*)
            block_not_run=$1
            line_not_run=$line
            ;;
        esac
    fi
    if [ -n "$reason" ]; then
        echo "# $page:$line not run: $reason"
        skip_later "$page:$line not run: $reason"
        return 0
    fi
    run_line "$line" "$3" && check_line "$3"
}

prefix=""
block_not_run=""
while IFS=$(printf '\t') read -r block number text; do
    test_case "$page:$number: $text" walk_line "$block" "$number" "$text"
done <"$work/steps"

# Root's part must not have left the user's tree with a folder of root's,
# into which the user's next build could not write. (A file of root's there
# the user may replace, as the builds do.)
if [ -n "$user" ] && find "$clone" -type d ! -user nobody | grep -q .; then
    fail "the clone holds folders that are not its owner's after the walk: $(find "$clone" -type d ! -user nobody)"
fi

finish
