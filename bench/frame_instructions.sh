#!/bin/bash
# Instructions per steady frame of a scene benchmark, counted by callgrind
# with the drawing on one thread: the difference between its runs of exactly
# 8 and 24 frames, over 16, so the set-up and the first frames (which build
# the kept coverage and the backdrop) drop out. Repeatable where wall-clock
# timings are not; it counts the work, not how two threads share it out.
#   bench/frame_instructions.sh [BM_SceneFrameMixed50]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
name=${1:-BM_SceneFrameMixed50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in 8 24; do
  TOOTHWRIGHT_DRAW_THREADS=1 valgrind --tool=callgrind --callgrind-out-file="$work/$n.out" \
    "$top/build/tw_bench" --benchmark_filter="^$name/iterations:$n\$" >/dev/null 2>&1
  callgrind_annotate "$work/$n.out" 2>/dev/null | awk '/PROGRAM TOTALS/ {print $1; exit}' | tr -d ,
done | awk 'NR==1 {a=$1} NR==2 {printf "steady frame: %.1f M instructions\n", ($1-a)/16/1e6}'
