#!/usr/bin/env bash
# A controller that answers the listing of MP0 badly, over a raw TCP port
# (tests/net/hostile_peer.py), in a real terminal:
# - a line without an end at 1.8 MB/s: the listing ends with the report that
#   the controller's answer is malformed, and the memory stays where it was;
# - a flood of bytes at 4 MB/s from the start: the screen still shows the
#   listing's step at once, and ESC ends the listing (the time it takes is
#   printed; bench/hostile_line.sh holds it to 200 ms);
# - the connection closed at each moment of the first listing line: a lost
#   line, reported, traced and tried again.
set -euo pipefail
E2E_TIMEOUT=${E2E_TIMEOUT:-20}
. "$(dirname "$0")/../e2e/lib.sh"
B=${NCLNK_BINARY_DIR:?}
PEER="$(cd "$(dirname "$0")" && pwd)/hostile_peer.py"

cd "$(e2e_tmpdir)"
PEER_PID=
trap '[ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null; e2e_cleanup' EXIT
work_menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

# Starts the peer in MODE and the program on its port, and asks for the
# listing of MP0; the peer has the command once this returns.
start_listing() {
    rm -f peer.out trace.txt
    python3 "$PEER" "$@" >peer.out &
    PEER_PID=$!
    e2e_until 10 test -s peer.out || e2e_fail "the peer printed no port"
    e2e_start "exec '$B/nclnk' --com1 tcp://127.0.0.1:$(head -n 1 peer.out) --time-scale 0 --trace trace.txt"
    e2e_wait_for "ОБРАБОТКА УП"
    e2e_send Enter
    e2e_until 10 work_menu_shown || e2e_fail "the work menu did not open"
    start_rss=$(rss_kb "$(e2e_pid)")
    e2e_pick 0 0
    e2e_field "Имя устройства:" MP0
    [ "$1" = flood ] && return
    e2e_until 10 grep -q "^command DIR,/MP0,/TY1" peer.out || e2e_fail "no listing asked for: $(cat peer.out)"
}

stop_all() {
    e2e_send Escape
    e2e_until 10 eval '! work_menu_shown' || e2e_fail "ESC did not close the work menu"
    e2e_send Escape
    status=$(e2e_wait_exit 10)
    [ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
    kill "$PEER_PID" 2>/dev/null || true
    wait "$PEER_PID" 2>/dev/null || true
    PEER_PID=
}

start_listing endless
e2e_wait_for "Ответ УЧПУ искажен: слишком длинная строка" 10
pid=$(e2e_pid)
sleep 2 # the peer goes on sending meanwhile
rss=$(rss_kb "$pid")
[ "$rss" -lt $((start_rss + 4096)) ] || e2e_fail "memory grew from $start_rss to $rss kB"
e2e_send Escape
e2e_until 10 work_menu_shown || e2e_fail "the menu did not come back after the report"
e2e_pass "an endless line is a malformed answer; memory $start_rss kB, then $rss kB"
stop_all

start_listing flood
e2e_until 5 grep -q '^sent' peer.out || e2e_fail "the flood did not start"
e2e_wait_for "Чтение каталога MP0" 2
t0=$(date +%s%N)
e2e_send Escape
e2e_until 5 work_menu_shown || e2e_fail "ESC did not end the listing under the flood"
ms=$((($(date +%s%N) - t0) / 1000000))
e2e_pass "under a flood the step shows and ESC ends the listing ($ms ms)"
stop_all

for moment in close-before-ack close-after-ack close-after-line close-after-dc1; do
    start_listing "$moment"
    e2e_wait_for "Связь с УЧПУ потеряна, команда не выполнена" 10
    e2e_until 10 e2e_logged trace.txt "line lost" || e2e_fail "$moment: no loss traced"
    e2e_until 10 e2e_logged trace.txt "reopen failed" || e2e_fail "$moment: no reopen tried"
    e2e_send Escape
    e2e_until 10 work_menu_shown || e2e_fail "$moment: the menu did not come back"
    e2e_pass "$moment: a lost line, reported and tried again"
    stop_all
done
