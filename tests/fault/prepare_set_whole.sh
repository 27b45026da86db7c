#!/usr/bin/env bash
# A preparation that stops on the way never leaves a mixed set of parts: in
# a small tmpfs holding an earlier set (9 parts, ciklf at 4, as a loading in
# progress left it), a new program of 13 parts is prepared with the disk
# filled at each point from the first part to the last file (every 4 KB
# page of free space from none to enough); then with a file-size limit
# (ulimit -f) and with a program holding a NUL byte. After each, a loading
# takes the folder whole or refuses it: either "cikl" is missing (a loading
# then refuses: "Файл не открыт"), or "cikl", "ciklf", "nacht" and F1 to
# F<cikl> all come from one preparation, the earlier one or the new one.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
nclnk=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}/nclnk

tmp=$(e2e_tmpdir)
mnt=$tmp/mnt
mounted=
finish() {
    cd /
    [ -n "$mounted" ] && umount "$mnt"
    e2e_cleanup
}
trap finish EXIT
mkdir -p "$mnt"
if ! mount -t tmpfs -o size=512k nclnk-set "$mnt" 2>/dev/null; then
    echo "SKIP: no tmpfs can be mounted here (needs root)"
    exit 0
fi
mounted=1

for i in $(seq 1 1500); do printf 'N%dG1X%d.5\r\n' "$i" "$i"; done >"$tmp/old.nc"
for i in $(seq 1 1500); do printf 'N%dG1Y%d.25Z-1\r\n' "$i" "$i"; done >"$tmp/new.nc"
# The earlier set, once, kept outside the mount.
mkdir "$tmp/old"
(cd "$tmp/old" && cp "$tmp/old.nc" . && "$nclnk" --prepare old.nc --w 0 --part-size 2K >/dev/null &&
    printf '4\r\n' >ciklf && rm old.nc)
old_parts=$(tr -d '\r' <"$tmp/old/cikl")

# Which preparation a part holds: old (X values), new (Y values), else "?";
# "nacht": the new program's X stays 0.
origin() {
    if grep -q 'Y[0-9]' "$1"; then echo new; elif grep -q 'X[0-9]' "$1"; then echo old; else echo '?'; fi
}
nacht_origin() {
    if [ ! -s nacht ]; then echo '?'; elif grep -q '^N[0-9]*X0\.0000' nacht; then echo new; else echo old; fi
}
# The folder is taken whole or refused; prints what it holds.
check_set() { # WHAT
    if [ ! -e cikl ]; then
        echo "refused"
        return
    fi
    local n set
    n=$(tr -d '\r' <cikl)
    case $n in '' | *[!0-9]*) e2e_fail "$1: cikl holds $(od -c cikl)" ;; esac
    if [ "$n" = "$old_parts" ] && [ "$(tr -d '\r' <ciklf)" = 4 ]; then set=old; else set=new; fi
    [ "$set" = new ] && [ "$(tr -d '\r' <ciklf)" != 1 ] && e2e_fail "$1: a new cikl ($n) beside ciklf $(cat ciklf)"
    for k in $(seq 1 "$n"); do
        [ -f "F$k" ] || e2e_fail "$1: cikl says $n parts, F$k is missing"
        [ "$(origin "F$k")" = "$set" ] || e2e_fail "$1: F$k is not of the $set set beside cikl $n"
    done
    [ "$(nacht_origin)" = "$set" ] || e2e_fail "$1: nacht is not of the $set set"
    ls -a | grep -qi 'stage' && e2e_fail "$1: staging files left: $(ls -a)"
    echo "$set"
}
fresh() {
    rm -rf "$mnt"/* "$mnt"/.[!.]* 2>/dev/null || true
    cp "$tmp"/old/* "$mnt/"
    cp "$tmp/new.nc" "$mnt/"
}

cd "$mnt"
seen=" "
for pages in $(seq 0 40); do
    fresh
    # Fill up, then free the pages this round leaves.
    dd if=/dev/zero of=filler bs=4k 2>/dev/null || true
    if [ "$pages" -gt 0 ]; then
        size=$(stat -c %s filler)
        truncate -s $((size > pages * 4096 ? size - pages * 4096 : 0)) filler
    fi
    status=0
    "$nclnk" --prepare new.nc --w 0 --part-size 2K >"$tmp/out.txt" 2>"$tmp/err.txt" || status=$?
    rm -f filler
    got=$(check_set "$pages free pages")
    case "$status/$got" in
    0/new) ;;
    1/old | 1/refused) grep -q '^nclnk: ' "$tmp/err.txt" || e2e_fail "$pages pages: status 1 without a reason" ;;
    *) e2e_fail "$pages free pages: status $status and the $got set; stderr: $(cat "$tmp/err.txt")" ;;
    esac
    case $seen in *" $got "*) ;; *) seen="$seen$got " ;; esac
    [ "$got" = new ] && break
done
[ "$got" = new ] || e2e_fail "40 free pages were not enough for the new set"
case $seen in *" old "*) ;; *) e2e_fail "no round kept the old set: $seen" ;; esac
e2e_pass "the disk filled at each page from none to $pages: the sets seen were$seen"

# A write limit: the first part cannot be written.
fresh
status=0
bash -c 'ulimit -f 2 && trap "" XFSZ && exec "$0" --prepare new.nc --w 0 --part-size 2K' "$nclnk" \
    >"$tmp/out.txt" 2>"$tmp/err.txt" || status=$?
[ "$status" = 1 ] || e2e_fail "ulimit -f: status $status; $(cat "$tmp/err.txt")"
[ "$(check_set "ulimit -f")" = old ] || e2e_fail "ulimit -f: the old set is not whole"
e2e_pass "a write limit keeps the old set whole: $(cat "$tmp/err.txt")"

# A NUL byte in the 1400th line of a program that runs over several parts.
fresh
{ head -n 1399 "$tmp/new.nc"; printf 'N1400G1\0Y1\r\n'; } >new.nc
status=0
"$nclnk" --prepare new.nc --w 0 --part-size 2K >"$tmp/out.txt" 2>"$tmp/err.txt" || status=$?
[ "$status" = 1 ] || e2e_fail "NUL: status $status"
grep -q 'line 1400' "$tmp/err.txt" || e2e_fail "NUL: the report names no line: $(cat "$tmp/err.txt")"
[ "$(check_set NUL)" = old ] || e2e_fail "NUL: the old set is not whole"
e2e_pass "a NUL byte keeps the old set whole: $(cat "$tmp/err.txt")"
