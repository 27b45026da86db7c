#!/usr/bin/env bash
# nclnk --prepare as a user runs it: the files, one line of what it wrote on
# standard output (the cut coordinates before it with --verbose), the exit
# status, a failure on standard error.
set -euo pipefail
nclnk="$NCLNK_BINARY_DIR/nclnk"
[ -x "$nclnk" ] || { echo "no $nclnk" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

fail() { echo "FAIL: $*" >&2; exit 1; }

{
  printf '%%\r\nN1G90\r\nN2G1Z5A1.5B-2F200\r\n'
  printf 'M%s\r\n' "$(head -c 982 /dev/zero | tr '\0' 0)" "$(head -c 983 /dev/zero | tr '\0' 0)"
  printf 'N120G1X15.5Y-2F300\r\nN130X20\r\nM30\r\n%%\r\n'
} > prog.nc

wrote='parts: 2 (F1 to F2, nacht, cikl, ciklf, parts.svg)'
out=$("$nclnk" --prepare prog.nc --w 10 --part-size 2K)
[ "$out" = "$wrote" ] || fail "quiet: $out"
out=$("$nclnk" --prepare prog.nc --w 10 --part-size 2K --verbose)
expect=$'TX=15.500000 TY=-2.000000 TZ=0.000000 \nX=15.500000 Y=-2.000000 Z=5.000000 \n'"$wrote"
[ "$out" = "$expect" ] || fail "listing: $out"
[ "$(cat F2)" = $'N1W10.000\r\nN120G1X15.5Y-2F300\r\nN130X20\r\nM30\r\n%\r' ] || fail "F2: $(od -c F2)"
[ "$(cat nacht)" = $'N2X15.5000Y-2.0000Z5.0000A1.5000B-2.0000F300\r' ] || fail "nacht: $(cat nacht)"
[ "$(cat cikl)" = $'2\r' ] || fail "cikl"
[ "$(cat ciklf)" = $'1\r' ] || fail "ciklf"
tail -c 39 F1 | cmp -s - <(printf 'N120G9X15.5000Y-2.0000F300\r\nN1W11.000\r\n') || fail "F1 closing blocks"

# The configured part size (64K here) when the option is absent.
printf '0 7 5 ' > nclnk.cnf
out=$("$nclnk" --prepare prog.nc --w 10)
[ "$out" = "parts: 1 (F1, nacht, cikl, ciklf, parts.svg)" ] || fail "configured size: $out"

# A missing input: exit 1, a reason on stderr, nothing on stdout.
set +e
out=$("$nclnk" --prepare missing.nc --w 10 2>err.txt)
status=$?
set -e
[ "$status" = 1 ] || fail "status $status"
[ -z "$out" ] || fail "stdout: $out"
grep -q 'cannot open missing.nc' err.txt || fail "stderr: $(cat err.txt)"
echo ok
