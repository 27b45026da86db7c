#!/usr/bin/env bash
# Drawing the picture of a program of about 100 MB (the program of
# prepare_speed.sh): wall time and peak memory of `nclnk --plot`, and the
# size of the SVG it writes.
# Goals: under 2 s, under 64 MB of peak memory, an SVG under 5 MB.
# For information, also the realistic program of prepare_speed.sh at 2K
# (some 40,000 parts, points no thinning drops): its SVG is large, but the
# picture is written as it is drawn and the parts' records go to a
# temporary file, so the peak memory grows with neither.
#
#   bench/plot_speed.sh [BUILD_DIR]    (default: build)
#
# Builds nothing; best of three runs; the files live in a temporary folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
mb=${NCLNK_BENCH_MB:-100}
. "$here/bench/programs.sh"
[ -x "$build/nclnk" ] || { echo "no $build/nclnk" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

dir=$(mktemp -d /tmp/nclnk-plot-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

echo "generating a program of about $mb MB in $dir"
plain_program "$mb" > prog.nc
ls -l prog.nc | awk '{ printf "input: %d bytes\n", $5 }'
cat prog.nc > /dev/null # into the page cache

best_t="" best_m=""
for _ in 1 2 3; do
  rm -f prog.svg
  /usr/bin/time -f "%e %M" -o time.txt "$build/nclnk" --plot prog.nc --part-size 64K > /dev/null
  read -r t m < time.txt
  best_t=$(awk -v t="$t" -v b="$best_t" 'BEGIN { print (b == "" || t < b) ? t : b }')
  best_m=$(awk -v m="$m" -v b="$best_m" 'BEGIN { print (b == "" || m < b) ? m : b }')
done
size=$(stat -c %s prog.svg)
realistic_program "$mb" > real.nc
/usr/bin/time -f "%e %M" -o time.txt "$build/nclnk" --plot real.nc --part-size 2K > /dev/null
read -r rt rm < time.txt
awk -v t="$rt" -v m="$rm" -v s="$(stat -c %s real.svg)" -v p="$(grep -c 'class="part"' real.svg)" 'BEGIN {
  printf "realistic at 2K: %.3f s   peak %.1f MB   svg %.2f MB   %d part paths\n", t, m / 1024, s / 1e6, p
}'
awk -v t="$best_t" -v m="$best_m" -v s="$size" 'BEGIN {
  printf "plot       %7.3f s   peak %.1f MB   svg %.2f MB\n", t, m / 1024, s / 1e6
  printf "under 2 s:     %s\n", (t < 2 ? "met" : "NOT MET")
  printf "under 64 MB:   %s\n", (m < 64 * 1024 ? "met" : "NOT MET")
  printf "svg under 5 MB: %s\n", (s < 5e6 ? "met" : "NOT MET")
  exit !(t < 2 && m < 64 * 1024 && s < 5e6)
}'
