#!/usr/bin/env python3
"""Checks on a parts picture, for the plot tests.

  svgcheck.py parts FILE.svg N          N part paths, N labels, N legend entries
  svgcheck.py extents FILE.svg X0 X1 Y0 Y1   the drawn points span these (mm)
  svgcheck.py arcs FILE.svg             prints each arc: start, end, radius, flags (mm)
  svgcheck.py note FILE.svg TEXT        a note holding TEXT is shown
  svgcheck.py colours FILE.png X0 Y0 X1 Y1 N   N palette colours in the box, not blank
"""
import re
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

NS = "{http://www.w3.org/2000/svg}"
PALETTE = ["#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00",
           "#56B4E9", "#000000", "#F0E442", "#882255"]


def fail(msg):
    print("FAIL: " + msg, file=sys.stderr)
    sys.exit(1)


def load(path):
    try:
        return ET.parse(path).getroot()
    except ET.ParseError as e:
        fail(f"{path} is not XML: {e}")


def view(root):
    v = root.find(f".//{NS}g[@id='view']")
    if v is None:
        fail("no view group")
    return v


def commands(d):
    """The path as (letter, numbers) pairs, implicit repeats split."""
    out = []
    arity = {"M": 2, "L": 2, "A": 7}
    for letter, args in re.findall(r"([MLA])([^MLA]*)", d):
        nums = [float(n) for n in args.split()]
        k = arity[letter]
        if len(nums) % k:
            fail(f"path {letter} with {len(nums)} numbers")
        for i in range(0, len(nums), k):
            out.append((letter if i == 0 or letter != "M" else "L", nums[i:i + k]))
    return out


def to_mm(v, x, y):
    s = float(v.get("data-scale"))
    return (float(v.get("data-x0")) + (x - float(v.get("data-ox"))) / s,
            float(v.get("data-y1")) - (y - float(v.get("data-oy"))) / s)


def cmd_parts(path, n):
    root = load(path)
    paths = root.findall(f".//{NS}path[@class='part']")
    labels = root.findall(f".//{NS}text[@class='label']")
    entries = root.findall(f".//{NS}text[@class='entry']")
    if not (len(paths) == len(labels) == len(entries) == int(n)):
        fail(f"{len(paths)} part paths, {len(labels)} labels, {len(entries)} entries; want {n}")
    nums = [p.get("data-part") for p in paths]
    if nums != [str(k) for k in range(1, int(n) + 1)]:
        fail(f"part numbers {nums}")
    if [t.text for t in labels] != nums:
        fail(f"labels {[t.text for t in labels]}")


def cmd_extents(path, *want):
    root = load(path)
    v = view(root)
    xs, ys = [], []
    for p in v.findall(f"{NS}path"):
        for letter, nums in commands(p.get("d")):
            x, y = to_mm(v, nums[-2], nums[-1])
            xs.append(x)
            ys.append(y)
    got = (min(xs), max(xs), min(ys), max(ys))
    tol = 0.01 / float(v.get("data-scale")) + 1e-9  # the written rounding, in mm
    for g, w in zip(got, map(float, want)):
        if abs(g - w) > tol:
            fail(f"extents {got}, want {want}")


def cmd_arcs(path):
    root = load(path)
    v = view(root)
    s = float(v.get("data-scale"))
    for p in v.findall(f"{NS}path[@class='part']"):
        pen = None
        for letter, nums in commands(p.get("d")):
            if letter == "A":
                sx, sy = to_mm(v, *pen)
                ex, ey = to_mm(v, nums[5], nums[6])
                print(f"{sx:.3f} {sy:.3f} {ex:.3f} {ey:.3f} r={nums[0] / s:.3f} "
                      f"large={int(nums[3])} sweep={int(nums[4])}")
            pen = (nums[-2], nums[-1])


def cmd_note(path, text):
    root = load(path)
    notes = [t.text or "" for t in root.iter(f"{NS}text") if t.get("class") == "note"]
    if not any(text in n for n in notes):
        fail(f"no note with {text!r}: {notes}")


def cmd_sizes(path):
    """Prints the size of each part the legend lists, one a line."""
    root = load(path)
    for t in root.iter(f"{NS}text"):
        if t.get("class") == "entry":
            print((t.text or "").split()[-2])


def png_pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    if depth != 8 or ctype not in (2, 6):
        fail(f"PNG depth {depth} colour type {ctype}")
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, bpp, rows


def cmd_colours(path, x0, y0, x1, y1, n):
    w, h, bpp, rows = png_pixels(path)
    rgb = [tuple(int(c[i:i + 2], 16) for i in (1, 3, 5)) for c in PALETTE]
    counts = [0] * len(rgb)
    ink = 0
    for y in range(int(y0), min(int(y1), h)):
        row = rows[y]
        for x in range(int(x0), min(int(x1), w)):
            px = row[x * bpp:x * bpp + 3]
            if px[0] < 250 or px[1] < 250 or px[2] < 250:
                ink += 1
            for k, c in enumerate(rgb):
                if abs(px[0] - c[0]) <= 12 and abs(px[1] - c[1]) <= 12 and abs(px[2] - c[2]) <= 12:
                    counts[k] += 1
                    break
    present = [PALETTE[k] for k, c in enumerate(counts) if c >= 20]
    if ink < 500:
        fail(f"the picture is blank ({ink} pixels of ink)")
    if len(present) != int(n):
        fail(f"colours present {present} (counts {counts}), want {n}")


def cmd_once(path, n):
    """No line of a part's path is in another's; n lines in all."""
    root = load(path)
    seen = {}
    for p in root.iter(f"{NS}path"):
        if p.get("class") != "part":
            continue
        pen = None
        for letter, nums in commands(p.get("d")):
            end = (nums[-2], nums[-1])
            if letter in "LA" and pen is not None:
                seg = tuple(sorted((pen, end)))
                owner = seen.setdefault(seg, p.get("data-part"))
                if owner != p.get("data-part"):
                    fail(f"{seg} drawn by parts {owner} and {p.get('data-part')}")
            pen = end
    if len(seen) != int(n):
        fail(f"{len(seen)} lines, want {n}: {sorted(seen)}")


if __name__ == "__main__":
    cmd = {"parts": cmd_parts, "extents": cmd_extents, "arcs": cmd_arcs, "note": cmd_note,
           "colours": cmd_colours, "sizes": cmd_sizes, "once": cmd_once}
    cmd[sys.argv[1]](*sys.argv[2:])
