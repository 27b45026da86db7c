#!/usr/bin/env bash
# Speed of the whole preparation against two plain stream tools over the
# same programs of about 100 MB each, side by side in one run: `tr -s ' \t'
# '\n'` (splitting into words) and `cat` (copying), each writing its output
# to a file beside the input. Two programs: one block a line without spaces,
# and one as CAM systems write them (comments in parentheses, spaces between
# the addresses, blank lines). Both with CR LF.
#
# Measured, each as a ratio:
#   - nclnk --prepare, the whole command (the parts, nacht, cikl, ciklf, the
#     journal's digest and parts.svg, all from one reading of the input), and
#     nclnk --plot alone, against tr (goal: at least as fast, ratio >= 1);
#   - their processor time (user + system) against their wall time (goal:
#     at most 1.3: the command runs on one thread);
#   - their peak memory at 100 MB and at 1 GB (goal: under 16 MB);
#   - the bytes read from the input against its size, counted with strace
#     over a 10 MB program (goal: at most 1.1).
# The best wall time and the median processor time of five runs each.
#
# For reference, `split -b 58000` writes the same number of files of the
# same size with nothing else to do, and "split + sha256" then takes the
# digest of the input with openssl's SHA-256: the part files and the
# journal's digest, which no preparation on one thread can do without. On a
# folder whose files were just deleted (as here between runs) split alone
# is often about tr's whole run.
#
# One thread: the digest, the one piece of the reading that a thread of its
# own could take off the program's path, was measured on the plain program
# (where it weighs most) at 0.05 s of 0.34 s, about 15 % of the whole
# command's wall time: under the 20 % that would make a second thread worth
# its keeping, so there is none.
#
# SSE2: the masks of the block reader (which also do the byte check and
# the joining of short lines), the byte check's search where the reader
# hands it a piece, and the line count use SSE2 compares; the same code
# without them (the portable loops beside them, -U__SSE2__) made --prepare
# 0.55 / 0.60 s instead of 0.35 / 0.40 s (plain / realistic) and --plot
# 0.32 / 0.38 s instead of 0.18 / 0.23 s: a third to almost half of the
# whole command, so they stay. A scan of each block over the bits of its
# bytes from ':' on (found with SSE2 in the scan, or by more compares in
# the reader's masks) bought 4 % / 2 % (or 4 % / -3 %), under a fifth: it
# is not kept (measured side by side, 2027-01-01).
#
# Why --prepare stays under tr's speed here (measured 2027-01-01, the
# machine shared, tr 0.17 / 0.21 s): split alone takes 0.14-0.16 s and
# split + sha256 0.23 s on either program, above tr's whole run on the
# plain one and about it on the realistic one, before a block is read.
# --prepare 0.35 / 0.38 s, --plot 0.18 / 0.23 s (0.92 / 0.93 x tr's
# speed). Of --plot's time (perf), the scan of the blocks and the motion
# of the picture (most of it the digits of X Y Z) about a fifth each, the
# reading's lines and (realistic) word joining a tenth to a fifth, the
# kernel's copy of the input a tenth with its page lookups, the thinning
# a twentieth.
#
# The picture leaves out a part's line or arc that a later part draws again
# exactly (it lies under the later one): parts.svg of the realistic program
# is 1.5 MB instead of 24 MB, of the plain one 1.6 MB instead of 3.2 MB. One
# round over the record, from the last part back, finds them as it draws
# (0.037 s of the realistic program's --plot, measured 2027-01-01).
#
#   bench/prepare_speed.sh [BUILD_DIR]    (default: build)
#   NCLNK_BENCH_MB=N: programs of N MB; NCLNK_BENCH_GB=0: no 1 GB program
#
# Builds nothing; the files live in a temporary folder under /tmp.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
mb=${NCLNK_BENCH_MB:-100}
gb=${NCLNK_BENCH_GB:-1}
. "$here/bench/programs.sh"
nclnk=$build/nclnk
[ -x "$nclnk" ] || { echo "$nclnk is not built" >&2; exit 1; }
for tool in /usr/bin/time strace openssl; do
  command -v $tool >/dev/null || { echo "needs $tool (scripts/deps installs it)" >&2; exit 1; }
done

dir=$(mktemp -d /tmp/nclnk-speed-XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

echo "generating two programs of about $mb MB in $dir"
plain_program "$mb" > plain.nc
realistic_program "$mb" > real.nc

clean() { rm -f out.txt F[0-9]* nacht cikl ciklf parts.svg ./*.svg nclnk-journal.csv x[a-z][a-z]*; }

# Best wall time of five runs of a command and the median processor time
# (user and system, every thread) of the five: "WALL CPU" in seconds (its
# output files removed between runs).
best() {
  local t w u s all=""
  for _ in 1 2 3 4 5; do
    clean
    t=$( { TIMEFORMAT='%3R %3U %3S'; time "$@" > /dev/null 2>&1; } 2>&1 | tail -1)
    read -r w u s <<<"$t"
    all+="$w $(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')"$'\n'
  done
  local b c
  b=$(sort -n <<<"$all" | awk 'NF { print $1; exit }')
  c=$(awk 'NF { print $2 }' <<<"$all" | sort -n | sed -n 3p)
  echo "$b $c"
}

# Peak resident size in kB of one run.
peak() {
  clean
  /usr/bin/time -f "%M" -o time.txt "$@" > /dev/null 2>&1
  cat time.txt
}

# Bytes the command reads from FILE (read and pread calls on it), as strace sees them.
bytes_read() {
  local file=$1
  shift
  clean
  strace -f -y -qq -e trace=read,pread64,readv,preadv,preadv2 -o trace.txt "$@" > /dev/null 2>&1
  awk -v f="$(readlink -f "$file")" 'index($0, "<" f ">") && / = [0-9]+$/ { n += $NF } END { print n + 0 }' trace.txt
}

status=0
# goal TEXT AWK-CONDITION VAR=VALUE...: prints whether the condition holds.
goal() {
  local text=$1 cond=$2 ok
  shift 2
  ok=$(awk "$@" "BEGIN { print ($cond) ? 1 : 0 }")
  if [ "$ok" = 1 ]; then
    printf '  goal %-40s met\n' "$text:"
  else
    printf '  goal %-40s NOT MET\n' "$text:"
    status=1
  fi
}
for prog in plain real; do
  cat $prog.nc > /dev/null # into the page cache for every contender alike
  read -r t_cat _ < <(best sh -c "cat $prog.nc > out.txt")
  read -r t_tr _ < <(best sh -c "tr -s ' \t' '\n' < $prog.nc > out.txt")
  read -r t_split _ < <(best split -a 3 -b 58000 $prog.nc)
  read -r t_floor _ < <(best sh -c "split -a 3 -b 58000 $prog.nc && openssl dgst -sha256 $prog.nc")
  read -r t_prep c_prep < <(best "$nclnk" --prepare $prog.nc --w 10 --part-size 64K)
  read -r t_plot c_plot < <(best "$nclnk" --plot $prog.nc --part-size 64K -o out.svg)
  m_prep=$(peak "$nclnk" --prepare $prog.nc --w 10 --part-size 64K)
  m_plot=$(peak "$nclnk" --plot $prog.nc --part-size 64K -o out.svg)
  clean
  "$nclnk" --prepare $prog.nc --w 10 --part-size 64K > /dev/null
  parts=$(tr -d '\r' < cikl)
  echo "$prog program ($parts parts at 64K):"
  awk -v c="$t_cat" -v t="$t_tr" -v sp="$t_split" -v fl="$t_floor" -v p="$t_prep" -v pc="$c_prep" -v q="$t_plot" -v qc="$c_plot" \
      -v mp="$m_prep" -v mq="$m_plot" -v mb="$mb" 'BEGIN {
    printf "  cat              %7.3f s\n", c
    printf "  tr -s            %7.3f s\n", t
    printf "  split -b 58000   %7.3f s  (the part files alone)\n", sp
    printf "  split + sha256   %7.3f s  (the part files, then the digest: the floor of one thread)\n", fl
    printf "  nclnk --prepare  %7.3f s  processor %.3f s  peak %.1f MB  (%.0f MB/s)\n", p, pc, mp / 1024, mb / p
    printf "  nclnk --plot     %7.3f s  processor %.3f s  peak %.1f MB\n", q, qc, mq / 1024
    printf "  --prepare against tr: %.2f x tr'"'"'s speed\n", t / p
    printf "  --plot against tr:    %.2f x tr'"'"'s speed\n", t / q
    printf "  --prepare against the floor: %.2f x its speed\n", fl / p
    printf "  processor / wall:     --prepare %.2f, --plot %.2f\n", pc / p, qc / q
  }'
  goal "--prepare at least as fast as tr" "p <= t" -v t="$t_tr" -v p="$t_prep"
  goal "--plot at least as fast as tr" "p <= t" -v t="$t_tr" -v p="$t_plot"
  goal "processor at most 1.3 x wall" "b <= 1.3 * a && d <= 1.3 * c" -v a="$t_prep" -v b="$c_prep" -v c="$t_plot" -v d="$c_plot"
  goal "peak under 16 MB at $mb MB" "a < 16384 && b < 16384" -v a="$m_prep" -v b="$m_plot"
done

# The bytes read, over a program of 10 MB (strace slows every call).
plain_program 10 > small.nc
size=$(stat -c %s small.nc)
r_prep=$(bytes_read small.nc "$nclnk" --prepare small.nc --w 10 --part-size 64K)
r_plot=$(bytes_read small.nc "$nclnk" --plot small.nc --part-size 64K -o out.svg)
awk -v s="$size" -v a="$r_prep" -v b="$r_plot" 'BEGIN {
  printf "bytes read from a %d byte input: --prepare %d (%.2f x), --plot %d (%.2f x)\n", s, a, a / s, b, b / s
}'
goal "bytes read at most 1.1 x the input" "a <= 1.1 * s && b <= 1.1 * s" -v s="$size" -v a="$r_prep" -v b="$r_plot"

if [ "$gb" != 0 ]; then
  echo "generating a program of about 1 GB"
  rm -f plain.nc real.nc small.nc
  plain_program 1000 > big.nc
  m_prep=$(peak "$nclnk" --prepare big.nc --w 10 --part-size 64K)
  m_plot=$(peak "$nclnk" --plot big.nc --part-size 64K -o out.svg)
  awk -v a="$m_prep" -v b="$m_plot" 'BEGIN { printf "1 GB program: peak --prepare %.1f MB, --plot %.1f MB\n", a / 1024, b / 1024 }'
  goal "peak under 16 MB at 1 GB" "a < 16384 && b < 16384" -v a="$m_prep" -v b="$m_plot"
fi
exit $status
