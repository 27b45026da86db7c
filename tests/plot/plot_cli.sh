#!/usr/bin/env bash
# The parts picture as a user gets it: parts.svg from --prepare, a picture
# from --plot, both read as XML and shown by a real browser (headless
# Chromium) whose screenshot must show the parts' colours.
set -euo pipefail
nclnk="$NCLNK_BINARY_DIR/nclnk"
check="python3 $NCLNK_SOURCE_DIR/tests/plot/svgcheck.py"
[ -x "$nclnk" ] || { echo "no $nclnk" >&2; exit 1; }
dir=$(mktemp -d)
# The browser's profile and temporary files hold its sockets, whose paths
# must stay short: they go under /tmp whatever TMPDIR is.
profile=$(mktemp -d /tmp/nclnk-chromium.XXXXXX)
trap 'rm -rf "$dir" "$profile"' EXIT
cd "$dir"

fail() { echo "FAIL: $*" >&2; exit 1; }

# A screenshot of an SVG at its own size (A4 landscape: 1123 x 794 pixels),
# in a browser profile of its own.
shot() {
  TMPDIR=$profile timeout 120 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --user-data-dir="$profile" --window-size=1123,794 --screenshot="$2" "file://$dir/$1" \
    >/dev/null 2>&1 || fail "chromium on $1"
  [ -s "$2" ] || fail "no screenshot of $1"
}
# The top view's frame on the page.
view_box=(64 44 780 592)

cp "$NCLNK_SOURCE_DIR/tests/prepare/data/3d_chips.ngc" .

# The bundled program prepared at 2K: eight parts, eight colours.
out=$("$nclnk" --prepare 3d_chips.ngc --w 10 --part-size 2K)
[ "$out" = "parts: 8 (F1 to F8, nacht, cikl, ciklf, parts.svg)" ] || fail "prepare: $out"
$check parts parts.svg 8
shot parts.svg 2k.png
$check colours 2k.png "${view_box[@]}" 8

# Drawn without cutting, the legend gives the sizes of the parts the
# preparation writes, whatever the W value (its text is in the parts).
for w in 10 -12345.5; do
  mkdir "sizes$w" && cp 3d_chips.ngc "sizes$w/" && cd "sizes$w"
  "$nclnk" --plot 3d_chips.ngc --w "$w" --part-size 2K -o picture.svg >/dev/null
  "$nclnk" --prepare 3d_chips.ngc --w "$w" --part-size 2K >/dev/null
  want=$(for k in 1 2 3 4 5 6 7 8; do stat -c %s "F$k"; done)
  got=$($check sizes picture.svg)
  [ "$got" = "$want" ] || fail "sizes at W $w: $got, files: $want"
  cd ..
done
[ "$(cat sizes10/F1 | wc -c)" != "$(cat sizes-12345.5/F1 | wc -c)" ] || fail "W changes no size"

# Drawn without cutting at 8K: three parts, three colours, no part written.
mkdir plot8 && cp 3d_chips.ngc plot8/ && cd plot8
out=$("$nclnk" --plot 3d_chips.ngc --part-size 8K)
[ "$out" = "3d_chips.svg" ] || fail "plot output name: $out"
[ "$(ls)" = $'3d_chips.ngc\n3d_chips.svg' ] || fail "plot wrote: $(ls)"
cd ..
cp plot8/3d_chips.svg 8k.svg
$check parts 8k.svg 3
shot 8k.svg 8k.png
$check colours 8k.png "${view_box[@]}" 3
# The program's own extents (X 40.5..53, Y -56.128..54.25 here) are drawn.
$check extents 8k.svg 40.5 53 -56.128 54.25

# Lines, increments and arcs: the drawn extents, and the arcs' geometry.
printf '%%\r\nN1G90G0X-5Y-5Z2\r\nN2G1Z-1F100\r\nN3G91X10Y2\r\nN4Y3\r\nN5G90X20Y0\r\n' > shapes.nc
printf 'N6G0X0Y10\r\nN7G1X0Y10\r\nN8G2X10Y0I0J-10\r\nN9G0X35Y0\r\nN10G1X35\r\nN11G3X35Y0I-5J0\r\nM30\r\n' >> shapes.nc
"$nclnk" --plot shapes.nc -o shapes.svg >/dev/null
$check parts shapes.svg 1
# G91: -5+10 = 5, -5+2+3 = 0; the full circle reaches X 25..35, Y -5..5.
$check extents shapes.svg -5 35 -5 10
arcs=$($check arcs shapes.svg)
expect='0.000 10.000 10.000 0.000 r=10.000 large=0 sweep=1
35.000 0.000 25.000 0.000 r=5.000 large=0 sweep=0
25.000 0.000 35.000 0.000 r=5.000 large=0 sweep=0'
[ "$arcs" = "$expect" ] || fail "arcs: $arcs"

# A square gone round again and again over five parts: each side is drawn
# once, by the last part that goes over it (the earlier copies lie under
# it), and every part keeps its path.
{
  printf '%%\r\nN1G90G0X0Y0Z2\r\nN2G1Z-1F100\r\n'
  for _ in $(seq 300); do printf 'G1X10Y0\r\nG1X10Y10\r\nG1X0Y10\r\nG1X0Y0\r\n'; done
  printf 'M30\r\n'
} > square.nc
"$nclnk" --plot square.nc --part-size 2K -o square.svg >/dev/null
$check parts square.svg 5
$check once square.svg 4
$check extents square.svg 0 10 0 10

# Files that hold no motion: a readable picture with a note, exit 0.
printf '%%\r\nN1M3S1000\r\nN2(NOTHING)\r\nM30\r\n' > still.nc
: > empty.nc
# Random bytes without Ctrl-Z, which would end the text where it falls
# (before any control byte once in some 28 runs), and in lines short
# enough to be blocks.
head -c 20000 /dev/urandom | tr -d 'GXYZ\032' | fold -b -w 200 > binary.bin
for f in still.nc empty.nc binary.bin; do
  "$nclnk" --plot "$f" -o "$f.svg" >/dev/null || fail "--plot $f: status $?"
  $check note "$f.svg" "" # parses
done
$check note still.nc.svg "Нет перемещений"
$check note empty.nc.svg "Программа пуста"
$check note binary.bin.svg "двоичный"
shot still.nc.svg still.png

# Huge coordinates: left out with a note, the picture still spans the rest.
printf 'G0X0Y0\r\nG1X10Y10\r\nG1X%s\r\nG1Y99999999\r\n' "$(head -c 400 /dev/zero | tr '\0' 9)" > huge.nc
"$nclnk" --plot huge.nc -o huge.svg >/dev/null
$check note huge.svg "вне"
$check extents huge.svg 0 10 0 10

# A missing file: a clear error, exit 1, nothing written.
set +e
"$nclnk" --plot missing.nc 2>err.txt >out.txt
status=$?
set -e
[ "$status" = 1 ] || fail "missing: status $status"
grep -q 'cannot open missing.nc' err.txt || fail "missing: $(cat err.txt)"
[ ! -e missing.svg ] || fail "missing.svg written"
# The output never overwrites the input.
cp shapes.nc self.svg
set +e
"$nclnk" --plot self.svg 2>err.txt >/dev/null
status=$?
set -e
[ "$status" = 1 ] && grep -q 'input file itself' err.txt || fail "self: $status $(cat err.txt)"
cmp -s self.svg shapes.nc || fail "input overwritten"

# A picture that cannot be written is told, and the preparation still succeeds.
mkdir blocked && cp 3d_chips.ngc blocked/ && cd blocked && mkdir parts.svg
out=$("$nclnk" --prepare 3d_chips.ngc --w 10 --part-size 8K 2>err.txt) || fail "prepare failed"
[ "$out" = "parts: 3 (F1 to F3, nacht, cikl, ciklf)" ] || fail "blocked: $out"
grep -q 'cannot write parts.svg' err.txt || fail "blocked: $(cat err.txt)"
[ -s F3 ] && [ "$(cat cikl)" = $'3\r' ] || fail "blocked parts"
echo ok
