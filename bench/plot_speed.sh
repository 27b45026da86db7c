#!/usr/bin/env bash
# Drawing the picture of a program of about 100 MB (the program of
# prepare_speed.sh): wall time and peak memory of `nclnk --plot`, and the
# size of the SVG it writes.
# Goals: under 2 s, under 64 MB of peak memory, an SVG under 5 MB.
#
#   bench/plot_speed.sh [BUILD_DIR]    (default: build)
#
# Builds nothing; best of three runs; the files live in a temporary folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
mb=${NCLNK_BENCH_MB:-100}
[ -x "$build/nclnk" ] || { echo "no $build/nclnk" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

dir=$(mktemp -d /tmp/nclnk-plot-XXXXXX)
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
awk -v t="$best_t" -v m="$best_m" -v s="$size" 'BEGIN {
  printf "plot       %7.3f s   peak %.1f MB   svg %.2f MB\n", t, m / 1024, s / 1e6
  printf "under 2 s:     %s\n", (t < 2 ? "met" : "NOT MET")
  printf "under 64 MB:   %s\n", (m < 64 * 1024 ? "met" : "NOT MET")
  printf "svg under 5 MB: %s\n", (s < 5e6 ? "met" : "NOT MET")
  exit !(t < 2 && m < 64 * 1024 && s < 5e6)
}'
