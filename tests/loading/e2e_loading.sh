#!/usr/bin/env bash
# A whole loading in parts in a real terminal against the controller emulator
# and its cycle program: a program prepared into parts of 2К from the menu,
# loaded with "ЗАГРУЗКА", stopped with ESC while the PC waits after the second
# part, continued with "ПРОДОЛЖЕНИЕ" to the end. The emulator then has run
# every part once, in order, and its "CIKLF" names the last one. Another
# program prepared then is not continued on the first one's last part.
set -euo pipefail
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/../e2e/lib.sh"
B=${NCLNK_BINARY_DIR:?}

cd "$(e2e_tmpdir)"
trap 'e2e_sim_stop; e2e_cleanup' EXIT

sim_said() { e2e_logged sim.log "$1"; }

printf '0 7 0 ' >nclnk.cnf # COM1, 9600, parts of 2К
{
    printf 'N1G0X0Y0Z5\r\n'
    for i in $(seq 2 600); do
        printf 'N%dG1X%d.5Y-%d.25Z-1F%d\r\n' "$i" $((i % 97)) $((i % 53)) $((100 + i % 7))
    done
} >prog.nc

# The cycle time is the margin for ESC to arrive while the second part runs.
e2e_sim_start --storage cnc --cycle 3 --quiet-ms 300 --log sim.log

e2e_start "$B/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0.01
e2e_wait_for "ОБРАБОТКА УП"

# Preparation from the processing menu.
e2e_send Right Enter
e2e_wait_for "ПОДГОТОВКА ВВ"
e2e_send Enter
e2e_wait_for "Имя файла:"
e2e_type prog.nc
e2e_send Enter
e2e_wait_for "координаты W"
e2e_type 0
e2e_send Enter
e2e_until 30 test -s ciklf || e2e_fail "preparation wrote no ciklf"
n=$(tr -dc 0-9 <cikl)
[ "$n" -ge 5 ] || e2e_fail "the program gave $n parts, not 5 or more"
e2e_wait_for "ПРОДОЛЖЕНИЕ" # the menu is back: the preparation has ended

# The loading, stopped while the second part runs on the controller.
e2e_send Down Down Enter
e2e_until 60 sim_said "cycle: part 2 of $n runs" || e2e_fail "the second part never ran"
e2e_wait_for "Ожидание"
e2e_send Escape
e2e_wait_gone "Ожидание"
e2e_holds ciklf $'2\r' || e2e_fail "ciklf holds $(od -c ciklf) after ESC, not 2"
e2e_shows "Подайте команду SPG,START/MP3 и кнопку <ПУСК>" || e2e_fail "the prompt is gone"
e2e_shows "ПРОДОЛЖЕНИЕ" || e2e_fail "the processing menu is not shown again"
sim_said "cycle: part 3 of" && e2e_fail "a third part ran although the loading was stopped"
e2e_pass "loading stopped with ESC after part 2 of $n"

# The continuation, to the end.
e2e_send Down Enter
e2e_until $((n * 15)) sim_said "cycle: part $n of $n runs" || e2e_fail "the last part never ran"
e2e_wait_gone "   Загрузка   " # the box, not the end in the status line
e2e_wait_gone "Ожидание"
e2e_holds ciklf "$n"$'\r' || e2e_fail "ciklf holds $(od -c ciklf) at the end, not $n"
e2e_holds cnc/MP0/CIKLF "$n" || e2e_fail "the controller's CIKLF holds $(cat cnc/MP0/CIKLF), not $n"

expected=""
for k in $(seq 1 "$n"); do expected+="F$k "; done
# shellcheck disable=SC2086
cat $expected | tr -d '\r' >expected.nc
cmp expected.nc cnc/executed.nc || e2e_fail "executed.nc is not F1 to F$n, each once, in order"
for k in $(seq 1 "$n"); do
    [ "$(grep -cF "cycle: part $k of $n runs" sim.log)" = 1 ] || e2e_fail "part $k did not run exactly once"
done
e2e_pass "continued to part $n; the controller ran F1 to F$n once each, in order"

# Another program prepared in the folder: its continuation finds the last
# part of the first one on the controller, sends nothing and says so.
{
    printf 'N1G0X0Y0Z9\r\n'
    for i in $(seq 2 300); do printf 'N%dG1X%d.75Y%d.5F90\r\n' "$i" $((i % 89)) $((i % 41)); done
} >other.nc
"$B/nclnk" --prepare other.nc --w 0 --part-size 2K >/dev/null || e2e_fail "the other program was not prepared"
mark=$(stat -c %s sim.log)
e2e_send Enter # the menu is still on "ПРОДОЛЖЕНИЕ"
e2e_wait_for "В MP2 не часть этой УП; CIKLF УЧПУ $n, ПК 1; ЗАГРУЗКА - с части 1 Нажмите ESC"
tail -c +"$((mark + 1))" sim.log | grep -qF "COP out" && e2e_fail "the refused continuation sent a file"
e2e_send Escape
e2e_wait_gone "ЗАГРУЗКА - с части 1"
e2e_pass "another program's continuation is refused with nothing sent"

e2e_send Escape
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Escape
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
e2e_pass "the program ends with status 0"
