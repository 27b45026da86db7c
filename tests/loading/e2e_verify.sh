#!/usr/bin/env bash
# "ПРОВЕРКА ЧАСТЕЙ" on (the fifth value of nclnk.cnf), in a real terminal,
# against an emulator that stores the second sending of "F" with one byte
# changed: the loading reads the part back, finds the difference, sends it
# once more, and the controller runs every part as prepared; the journal's
# row of that part says it was compared after a second sending.
set -euo pipefail
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/../e2e/lib.sh"
B=${NCLNK_BINARY_DIR:?}

cd "$(e2e_tmpdir)"
trap 'e2e_sim_stop; e2e_cleanup' EXIT

printf '0 7 0 0 1 ' >nclnk.cnf # parts of 2К, verification on
{
    printf 'N1G0X0Y0Z5\r\n'
    for i in $(seq 2 200); do
        printf 'N%dG1X%d.5Y-%d.25Z-1F%d\r\n' "$i" $((i % 97)) $((i % 53)) $((100 + i % 7))
    done
} >prog.nc
"$B/nclnk" --prepare prog.nc --w 0 --part-size 2K >/dev/null
n=$(tr -dc 0-9 <cikl)
[ "$n" -ge 3 ] || e2e_fail "the program gave $n parts, not 3 or more"

e2e_sim_start --storage cnc --cycle 0.3 --quiet-ms 200 --log sim.log --corrupt F:2
e2e_start "$B/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0.005
e2e_wait_for "ОБРАБОТКА УП"
e2e_send Right Enter
e2e_wait_for "ПРОДОЛЖЕНИЕ"
e2e_send Down Down Enter
e2e_until $((n * 15)) grep -qF "cycle: part $n of $n runs" sim.log || e2e_fail "the last part never ran"
e2e_wait_gone "   Загрузка   " # the box, not the end in the status line
grep -qF "fault: sending 2 of F stored with a byte changed" sim.log || e2e_fail "no byte was changed"
[ "$(grep -c "COP out F/MP2" sim.log)" = $((n + 1)) ] || e2e_fail "not $((n + 1)) sendings of F"
for k in $(seq 1 "$n"); do cat "F$k"; done | tr -d '\r' >expected.nc
cmp expected.nc cnc/executed.nc || e2e_fail "the controller did not run the parts as prepared"
grep -F ',load_part,' nclnk-journal.csv | grep -F ',F2,' |
    grep -qF 'сверена с УЧПУ после повторной передачи' || e2e_fail "the journal's row of F2 does not say it was sent again"
[ "$(grep -F ',load_part,' nclnk-journal.csv | grep -cF 'сверена с УЧПУ')" = "$n" ] ||
    e2e_fail "not every part's row says it was compared"
e2e_pass "the changed part was sent again; the controller ran F1 to F$n as prepared"

e2e_send Escape
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "the program did not end with status 0"
[ "$(cat nclnk.cnf)" = "0 7 0 0 1 0 " ] || e2e_fail "nclnk.cnf holds '$(cat nclnk.cnf)'"
e2e_pass "the fifth setting stays in nclnk.cnf"
