#!/usr/bin/env bash
# How long the machine waits at each part of a loading in parts, for each
# choice of the setting ПАУЗЫ: nclnk in a real terminal (tmux) loads a
# prepared program of 2К parts at 9600 baud, character delay 0 ms, into
# nclnk-sim on a pseudo-terminal with its cycle program; the wait of a part
# runs from the emulator's signal "%" (the part before has run) to the
# moment the next part starts running (from the emulator's log). It holds
# the loading's pauses, the sending of the part at 9600 baud, the listings
# and the emulator's own second of quiet before a part starts. What the
# shortest choice leaves (about 12 s in the run of this change) is no pause
# of the setting: the 2К of the part on the line (about 2 s), the wait of 3 s
# before the closing "%" of each of the two sendings, F and CIKLF, the
# deletion's 1 s before its answer, and the emulator's quiet second.
# Measured: 59.6 s, 18.6 s and 11.6 s a part.
# Goals: each shorter choice waits less than the one before it, and the
# shortest under a quarter of the wait of the first. Exits 1 when a goal is
# missed.
#
#   bench/loading_pauses.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export NCLNK_BINARY_DIR=$(cd "${1:-build}" && pwd)
E2E_TIMEOUT=240
. "$here/../tests/e2e/lib.sh"

tmp=$(e2e_tmpdir)
# A program of two parts of 2К (about 2000 characters each): one wait.
{
    printf '%%\r\nN1G90G17\r\nN2G0X0Y0Z5\r\n'
    for i in $(seq 3 100); do printf 'N%dG1X%d.125Y-%d.5F200\r\n' "$i" "$i" "$i"; done
    printf 'M30\r\n%%\r\n'
} >"$tmp/prog.nc"

names=("5 с/30 с" "1 с/5 с" "0,2 с/1 с")
waits=()
for k in 0 1 2; do
    run=$tmp/run$k
    mkdir -p "$run/cnc/MP0" "$run/cnc/MP1" "$run/cnc/MP2" "$run/cnc/MP3" "$run/work"
    cd "$run/work"
    cp "$tmp/prog.nc" .
    printf '0 7 0 5 0 %d ' "$k" >nclnk.cnf # 9600 baud, 2К parts, 0 ms a character, no verification
    "$NCLNK_BINARY_DIR/nclnk" --prepare prog.nc --w 0 >/dev/null
    parts=$(tr -dc 0-9 <cikl)
    e2e_sim_start --storage "$run/cnc" --log "$run/sim.log" --cycle 0.5
    e2e_start "$NCLNK_BINARY_DIR/nclnk" --com1 "$E2E_SIM_PTY"
    e2e_wait_for "ОБРАБОТКА УП"
    e2e_send Right Enter
    e2e_until 10 e2e_row_has 4 "ПОДГОТОВКА УП" || e2e_fail "the processing menu did not open"
    e2e_send Down Down Enter
    e2e_until "$E2E_TIMEOUT" e2e_logged "$run/sim.log" "the last of $parts: no signal" ||
        e2e_fail "the loading did not end: $(tail -3 "$run/sim.log")"
    # The loading's last listing, then the menu again: ESC twice ends the program.
    e2e_until 60 e2e_row_has 4 "ПОДГОТОВКА УП" || e2e_fail "the processing menu did not come back"
    e2e_send Escape
    e2e_until 10 eval '! e2e_row_has 4 "ПОДГОТОВКА УП"' || e2e_fail "ESC did not close the menu"
    sleep 0.3 # two ESC bytes in a row could read as one key sequence
    e2e_send Escape
    e2e_wait_exit 10 >/dev/null
    e2e_sim_stop
    # Each signal's time and the time the next part started, in seconds.
    w=$(awk '/\* cycle: signal/ { s = $1 }
             /\* cycle: part [0-9]+ of [0-9]+ runs/ && s != "" { sum += $1 - s; n++; s = "" }
             END { if (n) printf "%.1f %d", sum / n, n; else print "0 0" }' "$run/sim.log")
    read -r mean n <<<"$w"
    [ "$n" -ge 1 ] || e2e_fail "no wait measured for ${names[$k]}: $(grep cycle "$run/sim.log")"
    printf 'ПАУЗЫ %-10s the machine waits %5.1f s a part (%d waits of %d parts)\n' \
        "${names[$k]}" "$mean" "$n" "$parts"
    waits+=("$mean")
done

status=0
awk -v a="${waits[0]}" -v b="${waits[1]}" -v c="${waits[2]}" \
    'BEGIN { exit !(a > b && b > c) }' || { echo "goal missed: the shorter choices do not wait less"; status=1; }
awk -v a="${waits[0]}" -v c="${waits[2]}" 'BEGIN { exit !(c < a / 4) }' ||
    { echo "goal missed: the shortest choice waits ${waits[2]} s, not under a quarter of ${waits[0]} s"; status=1; }
[ "$status" = 0 ] && echo "goals met: ${waits[0]} s > ${waits[1]} s > ${waits[2]} s, the last under a quarter of the first"
exit $status
