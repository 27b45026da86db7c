#!/usr/bin/env bash
# The program against a controller that answers badly, over a raw TCP port
# (tests/net/hostile_peer.py), in a real terminal (tmux):
# - a line without an end at 1.8 MB/s after the listing's "%": resident
#   memory sampled every second for 20 s from the request on.
#   Goal: it grows by under 1 MB.
# - a flood of printable bytes at 4 MB/s from the connection on, the listing
#   of MP0 asked for meanwhile: the time from ESC to the work menu shown
#   again, five times. Goal: each under 200 ms (tmux's own round trip
#   included).
#
#   bench/hostile_line.sh [BUILD_DIR]    (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
[ -x "$build/nclnk" ] || { echo "no $build/nclnk" >&2; exit 1; }
. "$here/tests/e2e/lib.sh"
PEER=$here/tests/net/hostile_peer.py
cd "$(e2e_tmpdir)"
PEER_PID=
trap '[ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null; e2e_cleanup' EXIT
work_menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
status=0

start() { # MODE
    rm -f peer.out
    python3 "$PEER" "$1" >peer.out &
    PEER_PID=$!
    e2e_until 10 test -s peer.out || { echo "the peer printed no port" >&2; exit 1; }
    e2e_start "exec '$build/nclnk' --com1 tcp://127.0.0.1:$(head -n 1 peer.out) --time-scale 0"
    e2e_wait_for "ОБРАБОТКА УП"
    e2e_send Enter
    e2e_until 10 work_menu_shown
}
stop() {
    _e2e_tmux kill-server 2>/dev/null || true
    kill "$PEER_PID" 2>/dev/null || true
    wait "$PEER_PID" 2>/dev/null || true
    PEER_PID=
}

start endless
pid=$(e2e_pid)
first=$(rss_kb "$pid")
e2e_pick 0 0
e2e_field "Имя устройства:" MP0
peak=$first
for i in $(seq 1 20); do
    sleep 1
    r=$(rss_kb "$pid")
    [ "$r" -gt "$peak" ] && peak=$r
done
sent=$(grep -E '^(sent|closed after)' peer.out | tail -n 1 | awk '{print $NF}')
grow=$((peak - first))
echo "endless line: ${sent:-0} bytes offered in 20 s; resident memory ${first} kB, peak ${peak} kB (+${grow} kB)"
if [ "$grow" -lt 1024 ]; then echo "goal met: under 1 MB of growth"; else echo "goal NOT met: 1 MB of growth or more"; status=1; fi
stop

start flood
worst=0
for i in 1 2 3 4 5; do
    e2e_pick 0 0
    e2e_field "Имя устройства:" MP0
    e2e_until 5 eval '! work_menu_shown'
    sleep 0.5
    t0=$(date +%s%N)
    e2e_send Escape
    e2e_until 5 work_menu_shown || { echo "ESC did not end the listing" >&2; status=1; break; }
    ms=$((($(date +%s%N) - t0) / 1000000))
    echo "flood: ESC answered in $ms ms"
    [ "$ms" -gt "$worst" ] && worst=$ms
done
rate=$(grep '^sent' peer.out | awk 'NR == 1 {a = $2} {b = $2; n = NR} END {if (n > 1) printf "%.1f", (b - a) / (n - 1) / 1e6}')
echo "flood: ${rate:-?} MB/s offered; slowest ESC $worst ms"
if [ "$worst" -lt 200 ]; then echo "goal met: ESC under 200 ms"; else echo "goal NOT met: ESC took 200 ms or more"; status=1; fi
stop
exit $status
