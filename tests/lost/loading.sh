#!/usr/bin/env bash
# A loading of five parts in a real terminal against the emulator's cycle
# program, with COM1 a link kept by the emulator (nclnk-sim --pty --link),
# and the line unplugged and plugged in again twice: once while the program
# waits for the signal after part 2, once in the middle of the sending of
# part 4. The loading goes on by itself: the controller runs F1 to F5 each
# exactly once and in order, CIKLF ends at 5 on both sides, and no key is
# pressed after the start.
set -euo pipefail
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib.sh"
B=${NCLNK_BINARY_DIR:?}

cd "$(e2e_tmpdir)"
trap 'e2e_sim_stop; e2e_cleanup' EXIT
sim_said() { e2e_logged sim.log "$1" "${2:-1}"; }
proc_menu_shown() { e2e_row_has 4 "ПОДГОТОВКА УП"; }
five_parts

# Each part takes about 2 s to send (30 ms a character at this time scale is
# 1.5 ms) and 3 s to run.
e2e_sim_start --storage cnc --cycle 3 --quiet-ms 300 --log sim.log --link "$PWD/line"
e2e_start "$B/nclnk" --com1 "$PWD/line" --time-scale 0.05 --trace trace.txt
e2e_wait_for "ОБРАБОТКА УП"
e2e_send Right Enter
e2e_until 10 proc_menu_shown || e2e_fail "the processing menu did not open"
e2e_pick 0 2 4 # ЗАГРУЗКА: the last key of the run

# Lost while the program waits for the signal after part 2.
e2e_until 60 sim_said "cycle: part 2 of 5 runs" || e2e_fail "the second part never ran"
e2e_wait_for "Ожидание"
kill -USR1 "$E2E_SIM_PID"
e2e_wait_for "связь потеряна" 5
sleep 0.3
kill -USR2 "$E2E_SIM_PID"
e2e_wait_for "связь восстановлена" 5
e2e_pass "lost and back while the loading waits for the signal"

# Lost in the middle of the sending of part 4 (the fourth F the emulator takes).
e2e_until 60 sim_said "COP out F/MP2: new file" 4 || e2e_fail "part 4 was never sent"
sleep 0.8
kill -USR1 "$E2E_SIM_PID"
e2e_until 5 sim_said "exchange given up: the line went down" ||
    e2e_fail "the loss met no exchange: $(tail -5 sim.log)"
e2e_wait_for "связь потеряна" 5
sleep 0.3
kill -USR2 "$E2E_SIM_PID"
e2e_pass "lost and back in the middle of a sending"

five_parts_ran 2
