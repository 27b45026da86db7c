#!/usr/bin/env bash
# Speed of the preparation against two plain stream tools over the same
# program of about 100 MB: `tr -s ' \t' '\n'` (splitting into words) and
# `cat` (copying), each writing its output to a file beside the input.
# Goals: at least as fast as tr, at least half as fast as cat.
#
#   bench/prepare_speed.sh [BUILD_DIR]    (default: build)
#
# Builds nothing: runs BUILD_DIR/nclnk --prepare when it exists, else
# BUILD_DIR/bench/bench_prepare_memory FILE W INDEX, which does the same.
# Best of three runs each; the file lives in a temporary folder under /tmp.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
mb=${NCLNK_BENCH_MB:-100}

if [ -x "$build/nclnk" ] && "$build/nclnk" --help 2>/dev/null | grep -q -- --prepare; then
  prep=("$build/nclnk" --prepare prog.nc --w 10 --part-size 64K)
elif [ -x "$build/bench/bench_prepare_memory" ]; then
  prep=("$build/bench/bench_prepare_memory" prog.nc 10 5)
else
  echo "neither $build/nclnk nor $build/bench/bench_prepare_memory is built" >&2
  exit 1
fi

dir=$(mktemp -d /tmp/nclnk-speed-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

echo "generating a program of about $mb MB in $dir"
awk -v target=$((mb * 1000 * 1000)) 'BEGIN {
  printf "%%\r\nN1G90G17\r\nN2G0X0Y0Z5\r\n"; n = 3; size = 0
  while (size < target) {
    k = n % 100
    x = (n % 1000) * 0.125; y = (n % 777) * -0.25; z = (n % 50) * 0.01
    if (k == 0) line = sprintf("N%dG0X%.3fY%.3fZ5\r\n", n, x, y)
    else if (k == 1) line = sprintf("N%dG1Z%.3fF150\r\n", n, -z)
    else if (k == 2) line = sprintf("N%dG2X%.3fY%.3fI1.5J-2F300\r\n", n, x, y)
    else if (k == 3) line = sprintf("N%dM08 S1200 T1\r\n", n)
    else line = sprintf("N%dG1X%.3fY%.3fZ%.3fA%.1fF%d\r\n", n, x, y, z, n % 360, 200 + (n % 7) * 50)
    printf "%s", line; size += length(line); n++
  }
  printf "M30\r\n%%\r\n"
}' > prog.nc
ls -l prog.nc | awk '{ printf "input: %d bytes\n", $5 }'

now() { date +%s.%N; }
# Best wall time of three runs of a command (its output files removed between runs).
best() {
  local b=""
  for _ in 1 2 3; do
    rm -f out.txt F[0-9]* nacht cikl ciklf
    local s e
    s=$(now)
    "$@"
    e=$(now)
    b=$(awk -v s="$s" -v e="$e" -v b="$b" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
  done
  echo "$b"
}

cat prog.nc > /dev/null # into the page cache for every contender alike
t_cat=$(best sh -c 'cat prog.nc > out.txt')
t_tr=$(best sh -c "tr -s ' \t' '\n' < prog.nc > out.txt")
t_prep=$(best sh -c '"$@" > /dev/null 2>&1' sh "${prep[@]}")
parts=$(cat cikl | tr -d '\r')

awk -v c="$t_cat" -v t="$t_tr" -v p="$t_prep" -v parts="$parts" -v mb="$mb" 'BEGIN {
  printf "cat        %7.3f s\n", c
  printf "tr -s      %7.3f s\n", t
  printf "prepare    %7.3f s  (%s parts, %.0f MB/s)\n", p, parts, mb / p
  printf "at least as fast as tr:      %s (%.2f x tr)\n", (p <= t ? "met" : "NOT MET"), t / p
  printf "at least half as fast as cat: %s (%.2f x cat)\n", (p <= 2 * c ? "met" : "NOT MET"), c / p
}'
