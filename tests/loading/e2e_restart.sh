#!/usr/bin/env bash
# The restart at a block in a real terminal against the controller emulator:
# a program with modal settings prepared into parts of 2К, loaded up to part
# 2 and stopped with ESC (a broken tool), a restart program written from the
# screen for a block in the middle of part 2, and "ПРОДОЛЖЕНИЕ" to the end.
# The emulator then has run F1, F2, the restart program in the place of part
# 2, and F3 to the last part, each once, in order.
set -euo pipefail
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/../e2e/lib.sh"
B=${NCLNK_BINARY_DIR:?}

cd "$(e2e_tmpdir)"
trap 'e2e_sim_stop; e2e_cleanup' EXIT

sim_said() { e2e_logged sim.log "$1"; }

printf '0 7 0 ' >nclnk.cnf # COM1, 9600, parts of 2К
{
    printf 'N10G21G17G90G54\r\nN20T1M6\r\nN30S1000M3\r\nN40M8\r\nN50G0X0Y0Z5\r\n'
    for i in $(seq 6 600); do
        printf 'N%dG1X%d.5Y-%d.25Z-1F%d\r\n' "$((i * 10))" $((i % 97)) $((i % 53)) $((100 + i % 7))
    done
} >prog.nc
"$B/nclnk" --prepare prog.nc --w 0 >/dev/null || e2e_fail "the preparation failed"
n=$(tr -dc 0-9 <cikl)
[ "$n" -ge 4 ] || e2e_fail "the program gave $n parts, not 4 or more"
# A block in the middle of part 2 (its first line is the cut's W block).
block=$(sed -n 6p F2 | tr -d '\r')
number=${block%%G*}

e2e_sim_start --storage cnc --cycle 3 --quiet-ms 300 --log sim.log
e2e_start "$B/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0.01
e2e_wait_for "ОБРАБОТКА УП"

# The loading, stopped while the second part runs.
e2e_send Right Enter
e2e_wait_for "ПОДГОТОВКА ВВ"
e2e_send Down Down Enter
e2e_until 60 sim_said "cycle: part 2 of $n runs" || e2e_fail "the second part never ran"
e2e_wait_for "Ожидание"
e2e_send Escape
e2e_wait_gone "Ожидание"
e2e_pass "loading stopped with ESC while part 2 of $n runs"

# The restart program for the block, from the screen.
e2e_send Up Enter
e2e_field "Введите номер части:" "$number"
e2e_wait_for "Часть 2, строка"
row=$(e2e_row 21)
grep -qF "$number, из X" <<<"$row" || e2e_fail "the status line shows '$row'"
e2e_shows "ESC-отмена" || e2e_fail "the status line does not offer ESC"
e2e_send Enter
e2e_field "Работа от 0 станка Y/N:" N
e2e_field "Введите подход по координатам в точку:" XYZ
e2e_field "Введите значение координаты W:" 0
e2e_until 30 test -s nclnk-restart || e2e_fail "no restart was recorded"
e2e_wait_for "ПРОДОЛЖЕНИЕ" # the menu is back: the listing's pause has ended
tr -d '\r' <prodol | grep -qxF "$block" || e2e_fail "prodol does not hold $block"
e2e_pass "prodol written for $number of part 2"

# The continuation: the restart program at once, then part 3 at the signal.
e2e_send Down Down Enter
e2e_until 20 sim_said "cycle: part 2 of $n runs, $(tr -d '\r' <prodol | wc -l) lines" ||
    e2e_fail "the restart program never ran in the place of part 2"
e2e_until $((n * 15)) sim_said "cycle: part $n of $n runs" || e2e_fail "the last part never ran"
e2e_wait_gone "Загрузка"
e2e_wait_gone "Ожидание"
expected="F1 F2 prodol"
for k in $(seq 3 "$n"); do expected+=" F$k"; done
# shellcheck disable=SC2086
cat $expected | tr -d '\r' >expected.nc
cmp expected.nc cnc/executed.nc || e2e_fail "executed.nc is not $expected, each once, in order"
[ "$(tr -dc 0-9 <ciklf)" = "$n" ] || e2e_fail "ciklf holds $(od -c ciklf) at the end, not $n"
grep -F restart nclnk-journal.csv | grep -qF "$(sha256sum prodol | cut -d' ' -f1)" ||
    e2e_fail "the journal has no restart row with the digest of prodol"
grep -F continue_part nclnk-journal.csv | grep -qF prodol ||
    e2e_fail "the journal does not record prodol placed"
e2e_pass "continued: the controller ran F1, F2, prodol, F3 to F$n once each, in order"

e2e_send Escape
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Escape
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
