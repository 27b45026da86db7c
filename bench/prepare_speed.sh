#!/usr/bin/env bash
# Speed of the preparation against two plain stream tools over the same
# programs of about 100 MB each: `tr -s ' \t' '\n'` (splitting into words)
# and `cat` (copying), each writing its output to a file beside the input.
# Two programs: one block a line without spaces, and one as CAM systems
# write them (comments in parentheses, spaces between the addresses, blank
# lines). Both with CR LF. Goals: at least twice as fast as tr and at least
# 0.4 times as fast as cat on each; the processor time (user + system of
# every thread) at most 1.1 times that of the cut on a single thread, which
# at most one writer thread beside the cutting keeps.
#
#   bench/prepare_speed.sh [BUILD_DIR]    (default: build)
#
# Builds nothing: times the cut (BUILD_DIR/bench/bench_prepare_memory FILE W
# 5 engine: the parts, nacht, cikl and ciklf written as nclnk --prepare
# writes them), the single thread (the same with one-thread), and, for
# information, the whole of nclnk --prepare (which also digests the input
# for the journal and draws parts.svg). The best wall time and the median
# processor time of five runs each; the files live in a temporary folder
# under /tmp.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
mb=${NCLNK_BENCH_MB:-100}
. "$here/bench/programs.sh"
for f in "$build/nclnk" "$build/bench/bench_prepare_memory"; do
  [ -x "$f" ] || { echo "$f is not built" >&2; exit 1; }
done

dir=$(mktemp -d /tmp/nclnk-speed-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

echo "generating two programs of about $mb MB in $dir"
plain_program "$mb" > plain.nc
realistic_program "$mb" > real.nc

# Best wall time of five runs of a command, and the median processor time
# (user and system, every thread) of the five: "WALL CPU" in seconds (its
# output files removed between runs). The processor time of any one run
# swings by a tenth from run to run, the fastest's as much as any.
best() {
  local t w u s all=""
  for _ in 1 2 3 4 5; do
    rm -f out.txt F[0-9]* nacht cikl ciklf
    t=$( { TIMEFORMAT='%3R %3U %3S'; time "$@" > /dev/null 2>&1; } 2>&1 | tail -1)
    read -r w u s <<<"$t"
    all+="$w $(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')"$'\n'
  done
  local b c
  b=$(sort -n <<<"$all" | awk 'NF { print $1; exit }')
  c=$(awk 'NF { print $2 }' <<<"$all" | sort -n | sed -n 3p)
  echo "$b $c"
}

status=0
for prog in plain real; do
  cat $prog.nc > /dev/null # into the page cache for every contender alike
  read -r t_cat _ < <(best sh -c "cat $prog.nc > out.txt")
  read -r t_tr _ < <(best sh -c "tr -s ' \t' '\n' < $prog.nc > out.txt")
  read -r t_prep c_prep < <(best "$build/bench/bench_prepare_memory" $prog.nc 10 5 engine)
  read -r _ c_one < <(best "$build/bench/bench_prepare_memory" $prog.nc 10 5 one-thread)
  read -r t_all _ < <(best "$build/nclnk" --prepare $prog.nc --w 10 --part-size 64K)
  "$build/nclnk" --prepare $prog.nc --w 10 --part-size 64K > /dev/null
  parts=$(tr -d '\r' < cikl)
  awk -v name=$prog -v c="$t_cat" -v t="$t_tr" -v p="$t_prep" -v cpu="$c_prep" -v one="$c_one" -v parts="$parts" -v all="$t_all" \
      -v mb="$mb" 'BEGIN {
    if (p <= 0) p = 0.001
    printf "%s program:\n", name
    printf "  cat        %7.3f s\n", c
    printf "  tr -s      %7.3f s\n", t
    printf "  prepare    %7.3f s  (%s parts, %.0f MB/s, processor %.3f s)\n", p, parts, mb / p, cpu
    printf "  nclnk --prepare with journal and parts.svg %7.3f s\n", all
    ok = 1
    printf "  at least twice as fast as tr:    %s (%.2f x tr)\n", (2 * p <= t ? "met" : "NOT MET"), t / p
    if (2 * p > t) ok = 0
    printf "  at least 0.4 x as fast as cat:   %s (%.2f x cat)\n", (c / p >= 0.4 ? "met" : "NOT MET"), c / p
    if (c / p < 0.4) ok = 0
    printf "  processor time within 1.1 x one thread (%.3f s): %s (%.2f x)\n", one, (cpu <= 1.1 * one ? "met" : "NOT MET"), cpu / one
    if (cpu > 1.1 * one) ok = 0
    exit !ok
  }' || status=1
done
exit $status
