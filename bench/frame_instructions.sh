#!/bin/bash
# Instructions per steady frame of a scene benchmark, counted by callgrind:
# the slope between a short and a long run, so the first frames (which build
# the kept coverage and the backdrop) drop out. Repeatable where wall-clock
# timings are not.
#   bench/frame_instructions.sh ['SceneFrameMixed50$']
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-'SceneFrameMixed50$'}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in 4 12; do
  valgrind --tool=callgrind --callgrind-out-file="$work/$t.out" \
    "$top/build/tw_bench" --benchmark_filter="$filter" --benchmark_min_time=$t >/dev/null 2>&1
done
for t in 4 12; do
  # The benchmark loop's line for Scene::draw: its inclusive count and calls.
  callgrind_annotate --inclusive=yes --tree=caller "$work/$t.out" 2>/dev/null |
    awk '/< .*frameBench/ {line=$0} /\* .*Scene::draw\(/ {print line; exit}' |
    sed -E 's/^ *([0-9,]+) .*\(([0-9]+)x\).*/\1 \2/' | tr -d ,
done | awk 'NR==1 {a=$1; n=$2} NR==2 {printf "steady frame: %.1f M instructions (%d vs %d frames)\n", ($1-a)/($2-n)/1e6, n, $2}'
