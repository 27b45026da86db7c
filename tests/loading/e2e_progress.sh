#!/usr/bin/env bash
# The progress line of a loading in a real terminal, against the controller
# emulator, with the pauses at a fifth of their length: the start's pauses and
# the 30-second pause count down in the status line while they run, after
# the part of the whole; the prompt stands there while the controller has
# the turn, and at the end the count of the parts loaded.
set -euo pipefail
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/../e2e/lib.sh"
B=${NCLNK_BINARY_DIR:?}

cd "$(e2e_tmpdir)"
trap 'e2e_sim_stop; e2e_cleanup' EXIT

printf '2\r\n' >cikl
printf '1\r\n' >ciklf
printf 'N1G1X1\r\n' >F1
printf 'N2G1X2\r\n' >F2
PROMPT="Подайте команду SPG,START/MP3 и кнопку <ПУСК>"
status_row() { e2e_row 21; }

e2e_sim_start --storage cnc --cycle 1 --quiet-ms 300 --log sim.log
e2e_start "$B/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0.2
e2e_wait_for "ОБРАБОТКА УП"
e2e_send Right Enter
e2e_until 10 e2e_row_has 4 "ПОДГОТОВКА УП" || e2e_fail "the processing menu did not open"
e2e_pick 0 2 4

# A pause of the start: a second of real time, counted down as it runs.
e2e_wait_for 'Пауза 5 с после "Чтение каталога MP0": осталось'
e2e_pass "the start's pauses are shown"

e2e_wait_for "$PROMPT"
e2e_pass "the prompt stands in the status line while the controller has the turn"

# The 30-second pause, six seconds of real time: the line moves, after the
# part of the whole and the time the rest of the loading takes.
e2e_wait_for "Пауза 30 с перед загрузкой части 2: осталось"
e2e_row_has 21 "Часть 2 из 2, ещё ~" || e2e_fail "no part of the whole before the pause: $(status_row)"
first=$(status_row)
moved() {
    local now
    now=$(status_row)
    [[ "$now" == *"Пауза 30 с перед загрузкой части 2: осталось"* ]] && [ "$now" != "$first" ]
}
e2e_until 5 moved || e2e_fail "the 30-second pause stood still at: $first"
e2e_pass "the 30-second pause counts down: \"$(echo "$first" | sed 's/^ *║\? *//;s/ *║\? *$//')\" moved on"

e2e_until 60 eval '[ "$(tr -dc 0-9 <ciklf)" = 2 ]' || e2e_fail "part 2 was never placed"
e2e_wait_gone "   Загрузка   "
e2e_until 10 e2e_row_has 21 "Загрузка завершена: 2 части" ||
    e2e_fail "the end is not said in the status line: $(status_row)"
e2e_shows "Пауза" && e2e_fail "a pause is still shown after the loading"
e2e_pass "the loading ends with its count of parts in the status line"

e2e_send Escape
e2e_until 10 eval '! e2e_row_has 4 "ПОДГОТОВКА УП"' || e2e_fail "the processing menu stayed open"
sleep 0.2 # two ESC bytes in a row could read as one key sequence
e2e_send Escape
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
e2e_pass "the program ends with status 0"
