#!/bin/sh
# Runs the studies of plan.md, in the order and with the seeds they first
# ran with (each block's orders are now drawn as the bench draws them, so
# they are not those of the published runs), from the release-dev tree BUILD (its bench entries and
# bench/studies built), saving each study's rounds and figures under OUT,
# and prints each one's table.
#   run.sh BUILD OUT
# The figures differ from run to run and with the load: that is what the
# studies are about.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
program=$build/bin/mutex_sum
ping_pong=$build/bench/studies/ping_pong

# copy_as NAME: a copy of the program under OUT, its path as long as the
# program's, for the study of files.
copy_as() {
    path=$out/$1
    while [ ${#path} -lt ${#program} ]; do path=${path}f; done
    [ ${#path} -eq ${#program} ] || { echo "run.sh: $out is too long a path for a copy beside $program" >&2; exit 1; }
    cp "$program" "$path"
    echo "$path"
}

# study NAME SEED PAIRS ROUNDS_ARGUMENTS...: runs rounds.py into OUT/NAME.json
# and compute.py with the pairs PAIRS (a space-separated list of A/B).
study() {
    name=$1 seed=$2 pairs=$3
    shift 3
    python3 -B "$here/rounds.py" --launcher "$build/bench/launch" --out "$out" --name "$name" --seed "$seed" "$@"
    set --
    for pair in $pairs; do set -- "$@" --pair "$pair"; done
    case $name in placement* | two_cpus | files) set -- "$@" --near-below 300 ;; esac
    python3 -B "$here/compute.py" "$out/$name.json" "$@" >"$out/$name.figures.json"
    python3 -B "$here/table.py" "$out/$name.figures.json"
}

copy=$build/bench/mutex_sum_copy
plain=$build/bench/mutex_sum_plain_c
placed=$build/bench/studies/plain_c_placed
layout="--program mutex_sum=$program --program copy=$copy --program plain_c=$plain
    --program two_lines=$build/bench/mutex_sum_two_lines --program loops_unaligned=$build/bench/mutex_sum_loops_unaligned
    --cell 1=14 --cell 2=13,14 --cell 4=11-14 --cell all=0-14"
trio="--program mutex_sum=$program --program copy=$copy --program plain_c=$plain"
# $layout and $trio are left unquoted: they are lists that split at spaces.
study contention_layout 20270103 "copy/mutex_sum plain_c/mutex_sum two_lines/mutex_sum loops_unaligned/mutex_sum" \
    --blocks 8 --rounds 40 $layout
study placement 20270103 "copy/mutex_sum plain_c/mutex_sum" \
    --blocks 8 --rounds 40 --probe --pick-pairs --ping-pong "$ping_pong" $trio
study placement2 20270103 "copy/mutex_sum plain_c/mutex_sum plain_c_placed/plain_c plain_c_placed/mutex_sum" \
    --blocks 16 --rounds 20 --probe --pick-pairs --ping-pong "$ping_pong" $trio --program plain_c_placed="$placed"
study load 20270103 "copy/mutex_sum plain_c/mutex_sum hog:mutex_sum/quiet:mutex_sum hog:plain_c/quiet:plain_c hog:copy/quiet:copy" \
    --blocks 6 --rounds 40 $trio --cell quiet=13,14 --cell hog=13,14+hog:14
study futex 20270103 "copy/mutex_sum plain_c/mutex_sum two_lines/mutex_sum" \
    --blocks 4 --rounds 20 --perf $trio --program two_lines="$build/bench/mutex_sum_two_lines" \
    --cell 1=14 --cell 2=13,14 --cell 4=11-14 --cell all=0-14
study contention_layout2 20270104 "copy/mutex_sum plain_c/mutex_sum two_lines/mutex_sum loops_unaligned/mutex_sum" \
    --blocks 8 --rounds 40 $layout
study two_cpus 20270105 "copy/mutex_sum plain_c/mutex_sum" \
    --blocks 16 --rounds 40 --probe --ping-pong "$ping_pong" $trio --cell 2=13,14
study placement3 20270106 "copy/mutex_sum plain_c/mutex_sum plain_c_placed/plain_c plain_c_placed/mutex_sum" \
    --blocks 16 --rounds 30 --probe --pick-pairs --ping-pong "$ping_pong" $trio --program plain_c_placed="$placed"
fixed=$(copy_as fixed)
fresh=$(copy_as fresh)
study files 20270107 "fixed/mutex_sum fresh/mutex_sum fresh/fixed" \
    --blocks 16 --rounds 30 --probe --pick-pairs --ping-pong "$ping_pong" \
    --program mutex_sum="$program" --program fixed="$fixed" --program fresh="$fresh" --fresh fresh="$program"
study contention_layout3 20270108 "copy/mutex_sum plain_c/mutex_sum two_lines/mutex_sum loops_unaligned/mutex_sum" \
    --blocks 8 --rounds 40 $layout
study contention_layout4 20270109 "copy/mutex_sum plain_c/mutex_sum two_lines/mutex_sum loops_unaligned/mutex_sum" \
    --blocks 8 --rounds 40 $layout
