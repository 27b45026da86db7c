#!/usr/bin/env bash
# A device server that restarts, in a real terminal: COM1 is
# tcp://127.0.0.1:PORT served by nclnk-sim --listen. The emulator is stopped:
# the program notices the closed connection, says so, and tries the address
# again once a second. Meanwhile a host that takes no connection at all (a
# listener whose queue is full, so the attempts wait for their whole time
# limit) stands at the address: the screen still answers each key at once.
# Then the emulator starts again on the same port: the program says the link
# is back, and a listing shows the files. The trace holds the loss, each
# reason once (refused, no answer), and the return.
set -euo pipefail
E2E_TIMEOUT=${E2E_TIMEOUT:-20}
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib.sh"
B=${NCLNK_BINARY_DIR:?}

cd "$(e2e_tmpdir)"
SIM_PID= HOLD_PID=
trap '[ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null; [ -n "$HOLD_PID" ] && kill "$HOLD_PID" 2>/dev/null; e2e_cleanup' EXIT
lost_storage

start_sim() { # ADDRESS
    rm -f sim.out
    "$B/nclnk-sim" --listen "$1" --parent $$ --storage cnc --log sim.log >sim.out 2>sim.err &
    SIM_PID=$!
    e2e_until 10 test -s sim.out || e2e_fail "the emulator printed no address: $(cat sim.err)"
}


start_sim 127.0.0.1:0
addr=$(head -n 1 sim.out)
case $addr in 127.0.0.1:[0-9]*) ;; *) e2e_fail "the emulator listens on '$addr'" ;; esac
e2e_start "NCLNK_COM1=tcp://$addr exec '$B/nclnk' --time-scale 0 --trace trace.txt"
e2e_wait_for "ОБРАБОТКА УП"
listing 1
e2e_pass "the line works over tcp://$addr"

kill -TERM "$SIM_PID"
wait "$SIM_PID" || true
SIM_PID=
e2e_wait_for "связь потеряна, ожидание её возврата" 5
e2e_shows "COM1 (tcp://$addr)" || e2e_fail "the loss does not name the port and its address"
e2e_pass "the closed connection is noticed and shown"
e2e_until 5 eval '[ "$(traced_n "reopen failed")" -ge 1 ]' || e2e_fail "no failed reopen traced"

# A host that answers nothing: a listener at the address whose queue is full.
cat >hold.py <<'PY'
import socket, sys, time
host, port = sys.argv[1].rsplit(":", 1)
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((host, int(port)))
s.listen(0)
fill = []
for _ in range(3):
    c = socket.socket()
    c.setblocking(False)
    try:
        c.connect((host, int(port)))
    except BlockingIOError:
        pass
    fill.append(c)
print("ready", flush=True)
time.sleep(600)
PY
python3 hold.py "$addr" >hold.out &
HOLD_PID=$!
e2e_until 10 grep -q ready hold.out || e2e_fail "the silent listener did not start"
# Each key is answered within a second, while every attempt waits 3 s.
slowest=0
for i in 1 2 3 4; do
    t0=$(date +%s%N)
    e2e_send Enter
    e2e_until 3 work_menu_shown || e2e_fail "the menu did not open while the host is silent"
    t1=$(date +%s%N)
    e2e_send Escape
    e2e_until 3 work_menu_hidden || e2e_fail "the menu did not close while the host is silent"
    t2=$(date +%s%N)
    for d in $(((t1 - t0) / 1000000)) $(((t2 - t1) / 1000000)); do
        [ "$d" -gt "$slowest" ] && slowest=$d
    done
    sleep 0.6
done
[ "$slowest" -lt 1000 ] || e2e_fail "a key took $slowest ms while the address did not answer"
e2e_until 10 eval 'grep "reopen failed" trace.txt | grep -q "timed out"' ||
    e2e_fail "no attempt timed out: $(grep 'reopen failed' trace.txt)"
e2e_pass "keys answered within $slowest ms while the address answers nothing"

kill "$HOLD_PID"
wait "$HOLD_PID" 2>/dev/null || true
HOLD_PID=
start_sim "$addr"
e2e_wait_for "связь восстановлена" 10
e2e_pass "the restarted emulator is reached again"
listing 2
e2e_pass "a listing after the return shows the emulator's files"

[ "$(traced_n 'line lost')" = 1 ] && [ "$(traced_n 'line back')" = 1 ] ||
    e2e_fail "not one loss and one return traced: $(grep '#' trace.txt)"
grep 'reopen failed' trace.txt | grep -q 'refused' ||
    e2e_fail "the refusal is not traced: $(grep 'reopen failed' trace.txt)"
n=$(traced_n 'reopen failed')
[ "$n" -le 3 ] || e2e_fail "$n failed reopens traced, not one per reason: $(grep 'reopen failed' trace.txt)"
e2e_pass "the trace holds the loss, each reason once, and the return"

# Lost again, the silent host at the address, and ESC while an attempt
# waits for it: the program ends at once, not when the attempt gives up.
kill -TERM "$SIM_PID"
wait "$SIM_PID" || true
SIM_PID=
e2e_wait_for "связь потеряна, ожидание её возврата" 5
python3 hold.py "$addr" >hold.out &
HOLD_PID=$!
e2e_until 10 grep -q ready hold.out || e2e_fail "the silent listener did not start"
sleep 1.5
t0=$(date +%s%N)
e2e_send Escape
status=$(e2e_wait_exit 30)
ms=$((($(date +%s%N) - t0) / 1000000))
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
[ "$ms" -lt 1500 ] || e2e_fail "the end took $ms ms while an attempt waited"
e2e_pass "the program ends with status 0 in $ms ms while an attempt waits"
