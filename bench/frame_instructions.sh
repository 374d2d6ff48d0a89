#!/bin/bash
# Instructions per steady frame of a scene benchmark, counted by callgrind
# with the drawing on one thread: the slope between a short and a long run, so
# the first frames (which build the kept coverage and the backdrop) drop out.
# Repeatable where wall-clock timings are not; it counts the work, not how two
# threads share it out.
#   bench/frame_instructions.sh ['SceneFrameMixed50$']
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-'SceneFrameMixed50$'}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in 4 12; do
  TOOTHWRIGHT_DRAW_THREADS=1 valgrind --tool=callgrind --callgrind-out-file="$work/$t.out" \
    "$top/build/tw_bench" --benchmark_filter="$filter" --benchmark_min_time=$t >/dev/null 2>&1
done
for t in 4 12; do
  # Instructions (drawing on one thread, so no waiting is counted), and the
  # frames drawn: the benchmark loop's calls of Scene::draw.
  total=$(callgrind_annotate "$work/$t.out" 2>/dev/null | awk '/PROGRAM TOTALS/ {print $1; exit}' | tr -d ,)
  frames=$(callgrind_annotate --inclusive=yes --tree=caller "$work/$t.out" 2>/dev/null |
    awk '/< .*frameBench/ {line=$0} /\* .*Scene::draw\(/ {print line; exit}' |
    sed -E 's/.*\(([0-9]+)x\).*/\1/')
  echo "$total $frames"
done | awk 'NR==1 {a=$1; n=$2} NR==2 {printf "steady frame: %.1f M instructions (%d vs %d frames)\n", ($1-a)/($2-n)/1e6, n, $2}'
