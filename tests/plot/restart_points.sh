#!/usr/bin/env bash
# What the parts picture gives the operator who chooses a restart: the bundled
# real program prepared at 2K, its parts.svg read as XML. Each part's number
# stands along the Z strip, the legend lists the restart point nacht records
# for each part after the first, each part's path tells the block numbers it
# draws under the pointer, and no comment is taken for a block number.
set -euo pipefail
nclnk="$NCLNK_BINARY_DIR/nclnk"
[ -x "$nclnk" ] || { echo "no $nclnk" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

cp "$NCLNK_SOURCE_DIR/tests/prepare/data/3d_chips.ngc" .
out=$("$nclnk" --prepare 3d_chips.ngc --w 10 --part-size 2K)
[ "$out" = "parts: 8 (F1 to F8, nacht, cikl, ciklf, parts.svg)" ] || { echo "FAIL: prepare: $out" >&2; exit 1; }

python3 - parts.svg nacht <<'EOF'
import re
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"
svg, nacht = sys.argv[1], sys.argv[2]
root = ET.parse(svg).getroot()


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def short(v):
    t = f"{float(v):.3f}".rstrip("0").rstrip(".")
    return "0" if t == "-0" else t


# The restart points as nacht has them: N<part>X..Y..Z..A..B..F<feed>.
points = {}
for line in open(nacht, encoding="ascii").read().splitlines():
    m = re.fullmatch(r"N(\d+)X(\S+?)Y(\S+?)Z(\S+?)A(\S+?)B(\S+?)F(\S*)", line)
    if not m:
        continue
    k, x, y, z, a, b, f = m.groups()
    t = f"X{short(x)} Y{short(y)} Z{short(z)}"
    for letter, v in (("A", a), ("B", b)):
        if float(v) != 0:
            t += f" {letter}{short(v)}"
    points[int(k)] = t + (f" F{f}" if f else "")
if sorted(points) != list(range(2, 9)):
    fail(f"nacht holds the parts {sorted(points)}")

strip = root.find(f".//{NS}g[@id='strip']")
marks = [t.text for t in strip.iter(f"{NS}text") if t.get("class") == "strip-part"]
if marks != [str(k) for k in range(1, 9)]:
    fail(f"the Z strip marks the parts {marks}")

entries = [t for t in root.iter(f"{NS}text") if t.get("class") == "entry"]
if len(entries) != 8:
    fail(f"{len(entries)} legend entries")
for k, e in enumerate(entries, 1):
    shown = "".join(s.text or "" for s in e if s.get("class") == "restart").strip()
    if shown != points.get(k, ""):
        fail(f"legend entry {k} shows the restart point {shown!r}, nacht: {points.get(k, '')!r}")
first = entries[0].text or ""
if "(" in first or not first.split()[1].startswith("N05–N"):
    fail(f"the first legend entry reads {first!r}")

paths = root.findall(f".//{NS}path[@class='part']")
for p in paths:
    titles = [t.text or "" for t in p.iter(f"{NS}title")]
    if not titles or not all(re.search(r"N\d+–N\d+", t) for t in titles):
        fail(f"part {p.get('data-part')}'s path tells no block numbers: {titles}")
print("PASS: part numbers on the Z strip, restart points in the legend, block numbers on the paths")
EOF
