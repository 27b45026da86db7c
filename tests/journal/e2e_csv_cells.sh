#!/usr/bin/env bash
# The journal opened by a spreadsheet and read back by a real CSV reader:
# programs whose names begin with each character a spreadsheet takes for a
# formula (= + - @ TAB CR), with a quote, a newline, a comma, bytes that are
# not UTF-8, or a backslash escape of their own are prepared with --prepare.
# Python's csv module reads nclnk-journal.csv back: each name is its cell to
# the exact bytes (a leading ' before a formula's first character, a newline
# inside the quotes, \xHH for a byte that is not UTF-8, \x5C for a backslash
# that would read as such an escape); no cell begins a formula; --journal
# prints each name without the '.
set -euo pipefail
B=${NCLNK_BINARY_DIR:?}
cd "$(mktemp -d "${TMPDIR:-/tmp}/nclnk-csv.XXXXXX")"
trap 'rm -rf "$PWD"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# name (bytes, as printf %b reads them) and its cell as the file holds it.
cases=(
    '=HYPERLINK(1)'      "'=HYPERLINK(1)"
    '+1.nc'              "'+1.nc"
    '-1.nc'              "'-1.nc"
    '@SUM.nc'            "'@SUM.nc"
    '\tTAB.nc'           "'\tTAB.nc"
    '\rCR.nc'            "'\rCR.nc"
    "'quote.nc"          "''quote.nc"
    'two\nlines.nc'      'two\nlines.nc'
    'a,b"c.nc'           'a,b"c.nc'
    'bad\xff\xfe.nc'     'bad\\xFF\\xFE.nc'
    'esc\\x41.nc'        'esc\\x5Cx41.nc'
    'утро.nc'            'утро.nc'
)
: >expected
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    name=$(printf '%b_' "${cases[i]}")
    name=${name%_} # a name may end in a line break
    printf 'N1G1X1\r\nN2X2\r\n' >"$name"
    "$B/nclnk" --prepare "$name" --w 0 --part-size 2K >/dev/null 2>err.txt ||
        fail "${cases[i]}: --prepare failed: $(cat err.txt)"
    printf '%s\0' "${cases[i + 1]}" >>expected
done

python3 - <<'PY' || fail "the CSV reader did not read the names back"
import csv
# The cells of the table above: \t, \r, \n and \\ stand for TAB, CR, LF and \.
def unescape(s):
    return s.replace("\\t", "\t").replace("\\r", "\r").replace("\\n", "\n").replace("\\\\", "\\")
want = [unescape(w) for w in open("expected", encoding="utf-8").read().split("\0")[:-1]]
with open("nclnk-journal.csv", newline="", encoding="utf-8", errors="strict") as f:
    rows = list(csv.reader(f))
assert rows[0][5] == "disk_file", rows[0]
got = [r[5] for r in rows[1:] if r[1] == "prepare"]
assert got == want, "\n".join(f"{g!r} != {w!r}" for g, w in zip(got, want) if g != w) or f"{len(got)} rows, {len(want)} wanted"
for r in rows:
    for cell in r:
        assert not cell or cell[0] not in "=+-@\t\r", f"a cell begins a formula: {cell!r}"
print("read back:", len(got), "names")
PY

out=$("$B/nclnk" --journal 30)
for n in '=HYPERLINK(1)' '+1.nc' '-1.nc' '@SUM.nc' "'quote.nc"; do
    grep -qF -- " $n " <<<"$out" || fail "--journal does not print $n as it is: $out"
done
grep -qF -- "''quote.nc" <<<"$out" && fail "--journal prints the added ': $out"
grep -qF -- "'=HYPERLINK" <<<"$out" && fail "--journal prints the added ': $out"
echo "PASS: every name read back to its exact cell; --journal prints the names without the '"
