#!/usr/bin/env bash
# ser2net goes away in the middle of a sending, in a real terminal: nclnk
# reaches the emulator through ser2net's tcp accepter; once the emulator has
# taken part of the file, ser2net is stopped. The program waits on the
# closed connection without using the processor, ESC ends the operation,
# the screen is whole, the menus work, and ESC ends the program with 0.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}

cd "$(e2e_tmpdir)"
trap 'e2e_ser2net_stop; e2e_sim_stop; e2e_cleanup' EXIT
for i in $(seq 1 3000); do printf 'N%04dG1X%d.5Y-%d\r\n' "$i" "$i" "$i"; done >PROG

e2e_sim_start --storage cnc --log sim.log
e2e_ser2net_start "$E2E_SIM_PTY"
port=$E2E_S2N_PORT

e2e_start "$bin/nclnk" --com1 "tcp://127.0.0.1:$port" --time-scale 0
e2e_wait_for "РАБОТА С ЧПУ"
work_menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
work_menu_hidden() { ! work_menu_shown; }

e2e_send Enter
e2e_until 10 work_menu_shown || e2e_fail "the work menu did not open"
e2e_pick 0 2
e2e_field "Имя файла:" PROG
e2e_field "Имя устройства:" MP1
# The emulator logs what it receives in chunks, " < " and the bytes in hex.
e2e_until 20 e2e_logged sim.log " < " 100 ||
    e2e_fail "the sending did not reach the emulator: $(tail -3 sim.log)"
e2e_ser2net_stop
e2e_logged sim.log "stored" && e2e_fail "the sending ended before ser2net was stopped"

pid=$(e2e_pid)
t0=$(e2e_cpu_ticks "$pid")
sleep 2
t1=$(e2e_cpu_ticks "$pid") || e2e_fail "the program ended"
[ $((t1 - t0)) -le 20 ] || e2e_fail "$((t1 - t0)) ticks of processor time in 2 s on the closed line"
work_menu_shown && e2e_fail "the operation ended without ESC"
# The sending and the directory refresh after it each wait on the line: an
# ESC for each, and one more should the refresh not have begun its wait yet.
escs=0
while ! work_menu_shown && [ "$escs" -lt 3 ]; do
    e2e_send Escape
    escs=$((escs + 1))
    e2e_until 1 work_menu_shown || true
done
work_menu_shown || e2e_fail "no menu after $escs presses of ESC"
e2e_row_has 1 "РАБОТА С ЧПУ" || e2e_fail "the menu bar is gone"
e2e_pass "ser2net stopped mid-sending: $((t1 - t0)) ticks in 2 s of waiting, $escs ESC end it"

e2e_send Escape
e2e_until 10 work_menu_hidden || e2e_fail "ESC did not close the work menu"
sleep 0.2
e2e_send Escape
status=$(e2e_wait_exit 30)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
e2e_pass "the program ends with status 0"
