#!/bin/sh
# HACKING.md holds to the tree it describes, so that what a developer copies
# from it works. This checks, naming the line of HACKING.md that is wrong:
#   - every command it gives, on each line of its ```sh blocks and in each
#     inline code span that starts with one: a script of scripts/ or .ci/
#     exists and takes the options and words given (mutate through its own
#     dry form, --list; a shell script by its usage line and its text), a
#     preset is one of CMakePresets.json's of that kind, `-R PATTERN` names
#     tests this build tree registers, a `--target` is a target of this
#     build tree, a variable set before a command is read by the tests, and a
#     command that only reads (grep) finds what it is said to find;
#   - every file or folder a code span names lies in the sources or in this
#     build tree, and every name (a test, a function, a setting) is
#     registered here as a test or spelled in a file of the sources;
#   - each figure it gives about the machinery equals the value in the one
#     file that sets it (the table under "figures").
#   check_hacking.sh SOURCE_DIR BUILD_DIR
. "$(dirname "$0")/../support/test-lib.sh"
src=$1
build=$2
doc=$src/HACKING.md
tab=$(printf '\t')

# The commands, spans and names are read once; each check below reads these
# lists, "LINE<tab>TEXT".
# Each line of a ```sh block without its comment, and each code span of the
# prose (a span may go on past the end of a line).
awk '
    /^```/ { block = !block; next }
    block { sub(/[ \t]+#.*/, ""); if ($0 != "") print NR "\tblock\t" $0; next }
    {
        text = $0
        if (open) {
            i = index(text, "`")
            if (!i) { span = span " " text; next }
            print start "\tspan\t" span " " substr(text, 1, i - 1)
            open = 0; text = substr(text, i + 1)
        }
        while ((i = index(text, "`")) > 0) {
            text = substr(text, i + 1)
            j = index(text, "`")
            if (!j) { open = 1; start = NR; span = text; break }
            print NR "\tspan\t" substr(text, 1, j - 1)
            text = substr(text, j + 1)
        }
    }' "$doc" >"$work/spans"

# The spans and block lines that are commands, each command of an `&&` on a
# line of its own: a script of scripts/ (by its path or its bare name) or of
# .ci/, or a command whose first word is a tool this project's commands use.
scripts=$(cd "$src/scripts" && find . -maxdepth 1 -type f | sed 's|^\./||' | paste -sd '|' -)
awk -F '\t' -v scripts="$scripts" '
    { is_command = $2 == "block" }
    $2 == "span" {
        first = $3; sub(/ .*/, "", first)
        n = split(scripts, names, "|")
        for (k = 1; k <= n; k++) if (first == names[k]) { $3 = "scripts/" $3; first = $3; sub(/ .*/, "", first) }
        is_command = first ~ /^(scripts|\.ci)\/[^\/]+$/ || ($3 ~ / / && first ~ /^(cmake|ctest|ninja|grep|taskset)$/) ||
            first ~ /^[A-Z_]+=/
    }
    is_command {
        n = split($3, parts, / && /)
        for (k = 1; k <= n; k++) print $1 "\t" parts[k]
    }' OFS='\t' "$work/spans" >"$work/commands"

# ctest_here ARG...: ctest on this tree's tests. ctest writes its log into
# the tree it is run in, even to list them, and the suite's own run keeps
# its log there, which scripts/test-all reads: so it runs on a copy of the
# tree's test files, which name the tests' programs by absolute path.
ctest_here() {
    if [ ! -d "$work/ctest-files" ]; then
        mkdir "$work/ctest-files"
        (cd "$build" && find . -name CTestTestfile.cmake | tar -cf - -T -) | tar -xf - -C "$work/ctest-files"
    fi
    ctest --test-dir "$work/ctest-files" "$@"
}

tests_here() {
    [ -s "$work/tests_here" ] || ctest_here -N | sed -n 's/^ *Test *#[0-9]*: //p' >"$work/tests_here"
}

# presets KIND: the names of the presets of that kind (configure, build,
# test, workflow), as CMake reads them, inheritance and all.
presets() {
    case $1 in
    configure) set -- cmake --list-presets ;;
    build) set -- cmake --build --list-presets ;;
    test) set -- ctest --list-presets ;;
    workflow) set -- cmake --workflow --list-presets ;;
    esac
    (cd "$src" && "$@") | sed -n 's/^ *"\([^"]*\)".*/\1/p'
}

# wrong LINE MESSAGE: notes one wrong command, path or name of HACKING.md.
wrong() {
    echo "HACKING.md:$1: $2" >>"$work/wrong"
}

# is_preset LINE KIND NAME
is_preset() {
    presets "$2" | grep -qxF -- "$3" || wrong "$1" "'$3' is not a $2 preset of CMakePresets.json"
}

# build_tree LINE DIR: DIR is build/PRESET, where a configure preset puts
# its tree.
build_tree() {
    case $2 in
    build/*) is_preset "$1" configure "${2#build/}" ;;
    *) wrong "$1" "'$2' is not a build tree, build/PRESET" ;;
    esac
}

# A script of scripts/ or .ci/ and its arguments. mutate is run in its dry
# form, --list, with a file of its map for the FILE it is given; a shell
# script's options must be in its text, and its words in its usage line's
# [a|b] where it has one.
check_script() {
    line=$1
    script=$2
    shift 2
    [ -x "$src/$script" ] || {
        wrong "$line" "$script is not an executable file of the sources"
        return
    }
    if [ "$script" = scripts/mutate ]; then
        mapped=$(sed -n 's/^ *"\(scripts\/[^"]*\)",*$/\1/p' "$src/scripts/mutate.d/map.json" | head -n 1)
        args=""
        for arg in "$@"; do
            case $arg in FILE | FILE...) arg=$mapped ;; esac
            args="$args $arg"
        done
        # shellcheck disable=SC2086 # the arguments are words without spaces
        (cd "$src" && scripts/mutate $args --list) >"$work/mutate.out" 2>&1 ||
            wrong "$line" "scripts/mutate$args --list fails: $(tail -n 1 "$work/mutate.out")"
        return
    fi
    usage=$(grep -o 'usage: [^"]*' "$src/$script" | head -n 1)
    for arg in "$@"; do
        case $arg in
        -*) grep -qF -- "$arg" "$src/$script" || wrong "$line" "$script takes no option $arg" ;;
        *)
            case $usage in
            *"[$arg|"* | *"|$arg]"* | *"|$arg|"*) ;;
            *"["*"|"*"]"*) wrong "$line" "$script takes no '$arg' ($usage)" ;;
            *[A-Z]*) ;;
            *) wrong "$line" "$script takes no argument '$arg'" ;;
            esac
            ;;
        esac
    done
}

check_cmake() {
    line=$1
    shift
    case $* in
    "--list-presets=all") (cd "$src" && cmake --list-presets=all) >/dev/null 2>&1 ||
        wrong "$line" "cmake --list-presets=all fails" ;;
    "--preset "*) is_preset "$line" configure "$2" ;;
    "--build --preset "*) is_preset "$line" build "$3" ;;
    "--workflow --preset "*) is_preset "$line" workflow "$3" ;;
    "--build "*" --target "*)
        build_tree "$line" "$2"
        [ -s "$work/targets" ] || cmake --build "$build" --target help >"$work/targets" 2>&1
        grep -q "^$4: " "$work/targets" || wrong "$line" "'$4' is not a target of the build tree"
        ;;
    -D*" -P build/"*)
        script=$(echo "$*" | sed 's/.* -P build\/[^/]*\///')
        [ -f "$build/$script" ] || {
            wrong "$line" "the build tree makes no $script"
            return
        }
        # Into a folder that does not exist: the kind is judged first, and
        # then the run stops before it makes anything.
        # Word by word, so that neither path is split where it holds a space.
        words=$#
        for arg; do
            case $arg in
            *"<folder>"*) arg="${arg%%<folder>*}$work/no-such-folder${arg#*<folder>}" ;;
            build/*) arg=$build/$script ;;
            esac
            set -- "$@" "$arg"
        done
        shift "$words"
        cmake "$@" >"$work/cmake.out" 2>&1
        tr -s ' \n' '  ' <"$work/cmake.out" | grep -q "is not a folder: .* Nothing was made" ||
            wrong "$line" "cmake $* is refused: $(grep -v '^ *$' "$work/cmake.out" | head -n 2 | paste -sd ' ' -)"
        ;;
    *) wrong "$line" "no check here knows the command cmake $*" ;;
    esac
}

check_ctest() {
    line=$1
    shift
    case $* in
    -N) ctest_here -N >/dev/null 2>&1 || wrong "$line" "ctest -N fails in a build tree"
        return ;;
    "--preset "*) ;;
    *)
        wrong "$line" "no check here knows the command ctest $*"
        return
        ;;
    esac
    is_preset "$line" test "$2"
    [ "${3-}" != -R ] && return
    tests_here
    # A test that only another preset's tree registers (the release checks)
    # is registered by name in the sources.
    grep -q -- "$4" "$work/tests_here" ||
        grep -rh --include=CMakeLists.txt -e 'add_test(NAME' -e 'add_rejection_test(' "$src/tests" "$src/bench" |
        grep -q -- "$4" || wrong "$line" "-R $4 names no test of this build tree, nor any the sources register"
}

# check_command LINE COMMAND
check_command() {
    line=$1
    set -- $2
    while :; do
        case $1 in
        [A-Z_]*=*)
            variable=${1%%=*}
            grep -rqF "\${$variable" "$src/tests" "$src/scripts" ||
                wrong "$line" "no test or script reads $variable"
            shift
            ;;
        taskset)
            shift 3
            ;;
        *) break ;;
        esac
    done
    case $1 in
    scripts/* | .ci/*) check_script "$line" "$@" ;;
    export) ;;
    cmake)
        shift
        check_cmake "$line" "$@"
        ;;
    ctest)
        shift
        check_ctest "$line" "$@"
        ;;
    ninja)
        [ "${2-}" != -C ] || build_tree "$line" "$3"
        ;;
    grep)
        (cd "$src" && eval "$*") >/dev/null 2>&1 || wrong "$line" "'$*' finds nothing"
        ;;
    *) wrong "$line" "no check here knows the command $*" ;;
    esac
}

commands_run() {
    : >"$work/wrong"
    while IFS=$tab read -r line command; do
        check_command "$line" "$command"
    done <"$work/commands"
    [ ! -s "$work/wrong" ] || {
        cat "$work/wrong" >&2
        fail "HACKING.md gives commands that do not work as it says"
    }
}

# A span is a file or folder when it is one word with a / or a file name's
# ending; <PLACEHOLDER> and * stand for any name. It must lie in the sources
# (from the top, or below a folder, as a table row's folder names it), in
# this build tree (the same path under build/PRESET/, or anywhere for a bare
# name), on the compiler's search path (the C library's files), or, for an
# absolute path, be named by a script. A build tree's file that a later step
# makes (a report, a staging folder) need only be named by the sources that
# make it.
made_later() {
    name=$(basename "$2")
    grep -rqwF --exclude='*.md' --exclude-dir=.git --exclude-dir=build -- "$name" "$src/cmake" "$src/packaging" \
        "$src/bench" "$src/tests" || wrong "$1" "$2 is not in the build tree, and no file of the sources makes $name"
}

paths_exist() {
    : >"$work/wrong"
    awk -F '\t' '$2 == "span" && $3 !~ / / && ($3 ~ /\// || $3 ~ /\.([a-z0-9]+|\*)$/) && $3 !~ /^(scripts|\.ci)\/[^ ]* / { print $1 "\t" $3 }' \
        "$work/spans" | while IFS=$tab read -r line path; do
        pattern=$(printf '%s' "$path" | sed -e 's/<[^>]*>/*/g' -e 's|/$||')
        case $pattern in
        /*)
            grep -rqF -- "$path" "$src/scripts" "$src/.ci" || wrong "$line" "no script names $path"
            continue
            ;;
        build/*/*)
            # shellcheck disable=SC2086 # the pattern is a glob
            set -- "$build"/${pattern#build/*/}
            [ -e "$1" ] || made_later "$line" "$path"
            continue
            ;;
        build/*) set -- "$build" ;;
        */*)
            # shellcheck disable=SC2086
            set -- "$src"/$pattern
            [ -e "$1" ] || set -- "$(find "$src" -path "*/$pattern" -print -quit)"
            ;;
        # git's own folder, which sources out of git (the source package, a
        # copy) do not hold.
        .git) continue ;;
        .*) set -- "$(find "$src" -name "*$pattern" -print -quit)" ;;
        *)
            set -- "$(find "$src" "$build" -name "$pattern" -print -quit 2>/dev/null)"
            [ -n "$1" ] || set -- "$(g++ -print-file-name="$pattern")"
            [ -e "$1" ] || made_later "$line" "$path"
            continue
            ;;
        esac
        [ -e "$1" ] || wrong "$line" "$path is in neither the sources nor the build tree"
    done
    [ ! -s "$work/wrong" ] || {
        cat "$work/wrong" >&2
        fail "HACKING.md names files that are not there"
    }
}

# A span that is one name (a test, a function, a setting, a target) is a
# test of this build tree or a word of some file of the sources that is not
# a document.
names_exist() {
    : >"$work/wrong"
    tests_here
    awk -F '\t' '$2 == "span" && $3 ~ /^[A-Za-z_][A-Za-z0-9_]*(#[0-9]+)?$/ { sub(/#.*/, "", $3); print $1 "\t" $3 }' \
        "$work/spans" | while IFS=$tab read -r line name; do
        grep -qx -- "$name" "$work/tests_here" && continue
        grep -rqw --exclude='*.md' --exclude-dir=.git --exclude-dir=build -- "$name" "$src" ||
            wrong "$line" "'$name' is neither a test of this build tree nor a name in the sources"
    done
    [ ! -s "$work/wrong" ] || {
        cat "$work/wrong" >&2
        fail "HACKING.md names tests or settings that are not there"
    }
}

# read_figure SENTENCE: sets line and value to the first line of HACKING.md
# that holds SENTENCE, a sed expression whose \(...\) is the figure, or else
# where it starts and goes on to the next line, as the prose is wrapped, and
# to the figure.
read_figure() {
    sep=$(printf '\001')
    { awk '{ print NR "\t" $0 }' "$doc" && awk 'NR > 1 { print NR - 1 "\t" previous " " $0 } { previous = $0 }' "$doc"; } |
        sed -n "s$sep^\\([0-9]*\\)\t.*$1.*$sep\\1\t\\2${sep}p" | head -n 1 >"$work/figure"
    line=$(cut -f1 "$work/figure")
    value=$(cut -f2 "$work/figure")
    [ -n "$value" ]
}

# figure WHAT SENTENCE FILE HOME [AFTER]: HACKING.md's SENTENCE, a sed
# expression whose \(...\) is the figure, gives the figure that FILE states
# as HOME, in which %s stands for it; with AFTER, HOME is the line that
# many lines after it, "return FIGURE".
figure() {
    read_figure "$2" || {
        fail "HACKING.md no longer says $1 in the words this check reads: $2"
        return
    }
    # shellcheck disable=SC2059 # HOME is the format
    home=$(printf "$4" "$value")
    if [ -n "${5-}" ]; then
        grep -A "$5" -F -- "$4" "$src/$3" | tail -n 1 | grep -qx " *return $value" ||
            fail "HACKING.md:$line: $1 is $value, but in $3 the line $5 after $4 does not return $value"
        return
    fi
    grep -qF -- "$home" "$src/$3" || fail "HACKING.md:$line: $1 is $value, but $3 does not say $home"
}

# failure_status GENERATOR: the status a failing target that runs in the
# terminal, as the uninstall does, ends the build tool with under GENERATOR;
# the tool, not the target, sets it.
failure_status() {
    tree="$work/$(echo "$1" | tr ' ' _)"
    mkdir -p "$tree/src"
    printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(failing NONE)' \
        'add_custom_target(uninstall COMMAND false USES_TERMINAL)' >"$tree/src/CMakeLists.txt"
    cmake -S "$tree/src" -B "$tree/build" -G "$1" >"$tree/log" 2>&1 || {
        cat "$tree/log" >&2
        return 1
    }
    code=0
    cmake --build "$tree/build" --target uninstall >>"$tree/log" 2>&1 || code=$?
    echo "$code"
}

# generator_status GENERATOR SENTENCE: HACKING.md's SENTENCE, whose \(...\)
# is the status, gives the status of a failing uninstall under GENERATOR.
generator_status() {
    read_figure "$2" || {
        fail "HACKING.md no longer says the status of a failing uninstall under $1 in the words this check reads: $2"
        return
    }
    said=$value
    got=$(failure_status "$1") || {
        fail "a scratch project does not configure with $1"
        return
    }
    [ "$said" = "$got" ] || fail "HACKING.md:$line: a failing uninstall exits $said under $1, it says, but $got"
}

test_case "HACKING.md's commands are the tree's scripts, presets, tests and targets" commands_run
test_case "the files HACKING.md names are there" paths_exist
test_case "the tests and names HACKING.md gives are there" names_exist
test_case "the racer row's tries in the suite" figure "the racer row's tries" \
    'runs \([0-9][0-9]*\) tries in the suite' tests/package/check_uninstall.sh 'race_tries=${RACE_TRIES:-%s}'
test_case "SOURCE_DATE_EPOCH's largest value" figure "SOURCE_DATE_EPOCH's largest value" \
    'digits from 0 to \([0-9][0-9]*\) ' packaging/package.cmake '%s'
test_case "the package's C library" figure "the C library the package depends on" \
    'depends on `libc6 (>= \([0-9.]*\))`' packaging/control.in 'libc6 (>= %s)'
test_case "the mutation time-out's multiple" figure "a fault's time-out, as a multiple of the clean time" \
    '(\([0-9][0-9]*\) times the clean time' scripts/mutate '"--timeout-factor", type=float, default=%s,'
test_case "the mutation time-out's least margin" figure "the least time-out beyond the clean time" \
    'and at least \([0-9][0-9]*\) s more' scripts/mutate '"--timeout-floor", type=float, default=%s,'
test_case "the mutation run's status with a survivor" figure "the status with an unlisted survivor" \
    'The exit status is \([0-9]\) while an unlisted survivor remains' scripts/mutate 'return %s if survived else 0'
test_case "the mutation run's status when it cannot be made" figure "the status of a run that could not be made" \
    '\([0-9]\) when the run could not be made' scripts/mutate 'except Stop as stop:' 2
test_case "a failing uninstall's status under Ninja" generator_status Ninja \
    'a failure exits \([0-9]*\) under Ninja'
if command -v make >/dev/null; then
    test_case "a failing uninstall's status under make" generator_status "Unix Makefiles" \
        'and \([0-9]*\) under make'
else
    skip_later "make is not installed, so its status on a failing uninstall is not checked"
fi
test_case "CI's chroot leg" figure "the suite of CI's chroot leg" \
    '`scripts/test-in-chroot \([a-z]*\)`: the README' .ci/run 'scripts/test-in-chroot %s'
finish
