#!/usr/bin/env bash
# A controller that never answers (nclnk-sim --no-ack), in a real terminal:
# the directory, a sending with its refresh and a loading in parts each wait
# for the controller without using the processor, one ESC ends each wait,
# the menu comes back, and ESC in the menu bar ends the program with status 0.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}

cd "$(e2e_tmpdir)"
printf 'N1G1X10\r\nN2M30\r\n' >PROG
printf '2\r\n' >cikl
printf '1\r\n' >ciklf
printf 'P1\r\n' >F1
printf 'P2\r\n' >F2

e2e_sim_start --storage cnc --log sim.log --no-ack
e2e_start "$bin/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0
e2e_wait_for "РАБОТА С ЧПУ"

unanswered=0 # commands the emulator has taken and left unanswered
# ESC once the emulator has taken the next command.
esc_after_command() {
    unanswered=$((unanswered + 1))
    e2e_until 10 e2e_logged sim.log "not acknowledged" "$unanswered" ||
        e2e_fail "command $unanswered did not reach the emulator: $(tail -3 sim.log)"
    e2e_send Escape
}
work_menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
proc_menu_shown() { e2e_row_has 4 "ПОДГОТОВКА УП"; }
back_to() { # the menu's test, what ended
    e2e_until 10 "$1" || e2e_fail "the menu did not come back after $2"
}

e2e_send Enter
back_to work_menu_shown "opening the work menu"
e2e_pick 0 0
e2e_field "Имя устройства:" MP0
e2e_until 10 e2e_logged sim.log "DIR MP0: not acknowledged" || e2e_fail "no directory command"
# Waiting for the acknowledgement blocks: a second of it costs no more than
# a few ticks of processor time.
pid=$(e2e_pid)
t0=$(e2e_cpu_ticks "$pid")
sleep 1
t1=$(e2e_cpu_ticks "$pid")
[ $((t1 - t0)) -le 10 ] || e2e_fail "waiting for the controller used $((t1 - t0)) ticks in 1 s"
esc_after_command
back_to work_menu_shown "ESC in the directory"
e2e_pass "directory: ESC ends the wait, $((t1 - t0)) ticks in a second of waiting"

# The sending and the directory refresh after it: one ESC each.
e2e_pick 0 2
e2e_field "Имя файла:" PROG
e2e_field "Имя устройства:" MP1
esc_after_command
esc_after_command
back_to work_menu_shown "ESC in the sending and its refresh"
e2e_logged sim.log "COP out PROG/MP1: not acknowledged" || e2e_fail "no sending command"
e2e_pass "sending: ESC ends it and its directory refresh"

# The loading: one ESC for each of the three commands of its start up to
# "CIKL"; a "CIKL" that the controller did not take stops the loading with a
# report before any part, and "ciklf" is left as it was.
e2e_send Escape
e2e_until 10 e2e_row_has 1 "РАБОТА С ЧПУ" || e2e_fail "the menu bar did not come back"
e2e_until 10 eval '! work_menu_shown' || e2e_fail "the work menu stayed open"
before=$(od -c ciklf)
e2e_send Right Enter
back_to proc_menu_shown "opening the processing menu"
e2e_pick 0 2 4
for _ in 1 2 3; do esc_after_command; done
e2e_wait_for "Загрузка остановлена: CIKL: команда прервана Нажмите ESC"
e2e_send Escape
back_to proc_menu_shown "ESC in the loading"
[ "$(od -c ciklf)" = "$before" ] || e2e_fail "ciklf holds $(od -c ciklf)"
[ "$(grep -c "not acknowledged" sim.log)" = 6 ] || e2e_fail "not 6 unanswered commands"
e2e_pass "loading: ESC ends each of its three transfers; CIKL is reported as not taken"

e2e_send Escape
e2e_until 10 eval '! proc_menu_shown' || e2e_fail "the processing menu stayed open"
sleep 0.2 # two ESC bytes in a row could read as one key sequence
e2e_send Escape
status=$(e2e_wait_exit 30)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
e2e_pass "the program ends with status 0"
