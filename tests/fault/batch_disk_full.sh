#!/usr/bin/env bash
# nclnk --prepare when the disk fills: "F1" a link to /dev/full, a full small
# tmpfs (where this machine lets us mount one), and a file-size limit (ulimit
# -f). Each time: exit status 1, the reason on standard error, no part count
# on standard output, "cikl" and "ciklf" of the earlier preparation kept.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
nclnk=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}/nclnk

tmp=$(e2e_tmpdir)
mnt=
finish() {
    cd /
    [ -n "$mnt" ] && umount "$mnt"
    e2e_cleanup
}
trap finish EXIT

for i in $(seq 1 400); do printf 'N%dG1X%d.5Y-%d.25Z-1F100\r\n' "$i" "$i" "$i"; done >"$tmp/prog.nc"

# A fresh folder with the input and an earlier preparation's count files.
fresh() {
    rm -rf "$1"
    mkdir -p "$1"
    cp "$tmp/prog.nc" "$1/"
    printf '9\r\n' >"$1/cikl"
    printf '4\r\n' >"$1/ciklf"
}
# Runs the preparation in the current folder (through PREFIX, a shell
# snippet run first) and checks what it reports, its output kept outside the
# folder, whose disk may be full. WHY: the reason expected.
expect_failure() { # WHAT PREFIX WHY
    local status=0
    bash -c "$2"' && exec "$0" --prepare prog.nc --w 0 --part-size 8K' "$nclnk" \
        >"$tmp/out.txt" 2>"$tmp/err.txt" || status=$?
    [ "$status" = 153 ] && e2e_fail "$1: killed by SIGXFSZ (status 153) without a message"
    [ "$status" = 1 ] || e2e_fail "$1: exit status $status, not 1; stderr: $(cat "$tmp/err.txt")"
    grep -qF "nclnk: cannot write F1: $3" "$tmp/err.txt" || e2e_fail "$1: stderr holds: $(cat "$tmp/err.txt")"
    grep -q '^parts:' "$tmp/out.txt" && e2e_fail "$1: a part count on standard output: $(tail -1 "$tmp/out.txt")"
    [ "$(cat cikl)" = $'9\r' ] || e2e_fail "$1: cikl holds $(od -c cikl)"
    [ "$(cat ciklf)" = $'4\r' ] || e2e_fail "$1: ciklf holds $(od -c ciklf)"
    e2e_pass "$1: status 1, \"$(cat "$tmp/err.txt")\""
}

fresh "$tmp/full"
cd "$tmp/full"
ln -s /dev/full F1
expect_failure "F1 on /dev/full" true "No space left on device"

mkdir -p "$tmp/mnt"
if mount -t tmpfs -o size=64k nclnk-fault "$tmp/mnt" 2>/dev/null; then
    mnt=$tmp/mnt
    cd "$mnt"
    cp "$tmp/prog.nc" .
    printf '9\r\n' >cikl
    printf '4\r\n' >ciklf
    dd if=/dev/zero of=filler bs=4k 2>/dev/null || true # up to the last block
    expect_failure "a full tmpfs" true "No space left on device"
    cd "$tmp"
    umount "$mnt"
    mnt=
else
    echo "SKIP: a tmpfs cannot be mounted here"
fi

fresh "$tmp/limit"
cd "$tmp/limit"
# Killed by SIGXFSZ, the preparation would end with status 153 and no word.
expect_failure "a file-size limit of 2 KiB" "ulimit -f 2" "File too large"
