#!/usr/bin/env bash
# The whole program over the network in a real terminal: the emulator serves
# a raw TCP port (nclnk-sim --listen) and nclnk reaches it as COM1 through
# NCLNK_COM1=tcp://127.0.0.1:PORT. A program prepared into three parts is
# loaded to the end; the controller runs each part once, in order. Then a
# port that refuses the connection: the status window says so in Russian,
# naming the port and the address, and the menus still work.
set -euo pipefail
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/../e2e/lib.sh"
B=${NCLNK_BINARY_DIR:?}

cd "$(e2e_tmpdir)"
SIM_PID=
trap '[ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null; e2e_cleanup' EXIT

sim_said() { e2e_logged sim.log "$1"; }

# Malformed addresses are a bad command line: status 2, a message naming the
# fault, nothing drawn.
for bad in tcp:// tcp://host tcp://host:0 tcp://host:99999 'rfc2217://[::1'; do
    set +e
    NCLNK_COM1="$bad" "$B/nclnk" >out.txt 2>err.txt </dev/null
    status=$?
    "$B/nclnk" --com2 "$bad" >/dev/null 2>err2.txt </dev/null
    status2=$?
    set -e
    [ "$status" = 2 ] && [ "$status2" = 2 ] || e2e_fail "$bad: exit status $status/$status2, not 2"
    [ -s out.txt ] && e2e_fail "$bad: something was written to standard output"
    grep -qF "nclnk: NCLNK_COM1: " err.txt && grep -qF "'$bad'" err.txt ||
        e2e_fail "$bad: no clear message: $(cat err.txt)"
    grep -qF "nclnk: --com2: " err2.txt || e2e_fail "$bad: no clear message: $(cat err2.txt)"
done
set +e
"$B/nclnk-sim" --listen 127.0.0.1 >/dev/null 2>err.txt
status=$?
set -e
[ "$status" = 2 ] && grep -qF "no port in '127.0.0.1'" err.txt ||
    e2e_fail "nclnk-sim --listen without a port: status $status, $(cat err.txt)"
e2e_pass "malformed addresses end with status 2 and a message"

printf '0 7 0 ' >nclnk.cnf # COM1, 9600, parts of 2К
{
    printf 'N1G0X0Y0Z5\r\n'
    for i in $(seq 2 170); do
        printf 'N%dG1X%d.5Y-%d.25Z-1F%d\r\n' "$i" $((i % 97)) $((i % 53)) $((100 + i % 7))
    done
} >prog.nc

"$B/nclnk-sim" --listen 127.0.0.1:0 --parent $$ --storage cnc --cycle 0.5 --quiet-ms 300 \
    --log sim.log >sim.out 2>sim.err &
SIM_PID=$!
e2e_until 10 test -s sim.out || e2e_fail "the emulator printed no address: $(cat sim.err)"
addr=$(head -n 1 sim.out)
case $addr in 127.0.0.1:[0-9]*) ;; *) e2e_fail "the emulator listens on '$addr'" ;; esac

e2e_start "NCLNK_COM1=tcp://$addr exec '$B/nclnk' --time-scale 0.01 --trace trace.txt"
e2e_wait_for "ОБРАБОТКА УП"
e2e_until 10 sim_said "connection from 127.0.0.1:" || e2e_fail "nclnk did not connect"

e2e_send Right Enter
e2e_wait_for "ПОДГОТОВКА ВВ"
e2e_send Enter
e2e_field "Имя файла:" prog.nc
e2e_field "координаты W" 0
e2e_until 30 test -s ciklf || e2e_fail "preparation wrote no ciklf"
n=$(tr -dc 0-9 <cikl)
[ "$n" = 3 ] || e2e_fail "the program gave $n parts, not 3"
e2e_wait_for "ПРОДОЛЖЕНИЕ"

e2e_send Down Down Enter # ЗАГРУЗКА
e2e_until 60 sim_said "cycle: part 3 of 3 runs" || e2e_fail "the last part never ran"
e2e_wait_gone "   Загрузка   " # the box, not the end in the status line
e2e_wait_gone "Ожидание"
e2e_holds ciklf $'3\r' || e2e_fail "ciklf holds $(od -c ciklf) at the end, not 3"
cat F1 F2 F3 | tr -d '\r' >expected.nc
cmp expected.nc cnc/executed.nc || e2e_fail "executed.nc is not F1 to F3, each once, in order"
grep -qF "# COM1 tcp://$addr: connected to 127.0.0.1 port ${addr##*:}, raw TCP at 9600" trace.txt ||
    e2e_fail "the trace lacks the connection: $(grep '#' trace.txt | head -3)"
e2e_pass "three parts loaded over tcp://$addr; the controller ran F1 to F3 once each"

proc_menu_shown() { e2e_row_has 4 "ПОДГОТОВКА УП"; }
proc_menu_hidden() { ! proc_menu_shown; }
e2e_until 10 proc_menu_shown || e2e_fail "the processing menu did not come back"
e2e_send Escape
e2e_until 10 proc_menu_hidden || e2e_fail "ESC did not close the processing menu"
sleep 0.2
e2e_send Escape
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
kill "$SIM_PID"
wait "$SIM_PID" 2>/dev/null || true
SIM_PID=

# A refused connection: the emulator is gone, its port is closed.
e2e_start "NCLNK_COM1=tcp://$addr exec '$B/nclnk' --time-scale 0"
e2e_wait_for "COM1 (tcp://$addr) не открыт: соединение отклонено"
e2e_shows "Нажмите ESC" || e2e_fail "no request to press ESC beside the message"
e2e_send Escape
e2e_wait_gone "соединение отклонено"
e2e_send Enter
e2e_until 10 e2e_row_has 4 "КАТАЛОГ" || e2e_fail "the work menu did not open"
e2e_send Escape
e2e_until 10 eval '! e2e_row_has 4 "КАТАЛОГ"' || e2e_fail "ESC did not close the work menu"
sleep 0.2
e2e_send Escape
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
e2e_pass "a refused connection is reported in the status window and the menus work"
