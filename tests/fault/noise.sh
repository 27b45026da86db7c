#!/usr/bin/env bash
# Stray bytes before every reply of the controller (nclnk-sim --noise 3: before
# each acknowledgement, before the first block of a text, before each reply
# line): every operation still completes against the emulator. The listing,
# a sending with and without the overwrite question, a receiving compared
# byte for byte, renaming, creating, deleting with its question, and a whole
# loading in parts run by the emulator's cycle program.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}

cd "$(e2e_tmpdir)"
mkdir -p cnc/MP0 cnc/MP1 cnc/MP2 cnc/MP3 work orig
printf 'N1G90\nN2M30\n' >cnc/MP0/CIKL
printf 'N1\n' >cnc/MP0/CIKLF
e2e_sim_start --storage cnc --log sim.log --noise 3 --cycle 0.3 --quiet-ms 200
log=$PWD/sim.log

expect_dir() { e2e_dir_text | grep -qE -- "$1" || e2e_fail "the directory window lacks /$1/: $(e2e_dir_text)"; }
expect_not_dir() { ! e2e_dir_text | grep -qE -- "$1" || e2e_fail "the directory window still shows /$1/"; }
work_menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
# An operation is over once the emulator has logged TEXT COUNT times and the
# work menu is back on screen.
wait_done() {
    e2e_until 10 e2e_logged "$log" "$1" "$2" ||
        e2e_fail "the emulator did not log \"$1\" $2 times: $(tail -5 "$log")"
    e2e_until 10 work_menu_shown || e2e_fail "the work menu did not come back"
}

cd work
e2e_start "$bin/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Enter
e2e_until 10 work_menu_shown || e2e_fail "the work menu did not open"

e2e_pick 0 0
e2e_field "Имя устройства:" MP0
wait_done "DIR MP0:" 1
expect_dir '^CIKL +12$'
expect_dir '^CIKLF +3$'
# The emulator did send its stray bytes: three of them before an ACK.
grep -qE '> ([0-9A-F]{2} ){3}06' "$log" || e2e_fail "no stray bytes before an acknowledgement in the log"
e2e_pass "directory"

printf 'N1G1X10\r\nN2G0Y5\r\nN3M30\r\n' >PROG1
e2e_pick 0 2
e2e_field "Имя файла:" PROG1
e2e_field "Имя устройства:" MP1
wait_done "DIR MP1:" 1
[ "$(cat ../cnc/MP1/PROG1)" = "$(printf 'N1G1X10\nN2G0Y5\nN3M30')" ] ||
    e2e_fail "MP1/PROG1 holds: $(od -c ../cnc/MP1/PROG1)"
expect_dir '^PROG1 +21$'
e2e_pass "send"

mv PROG1 ../orig/PROG1
e2e_pick 2 1
e2e_field "Имя файла:" PROG1
e2e_field "Имя устройства:" MP1
wait_done "COP in PROG1/MP1:" 1
cmp PROG1 ../orig/PROG1 || e2e_fail "received: $(od -c PROG1)"
e2e_pass "receive, the same bytes"

printf 'N4G4\r\n' >>PROG1
e2e_pick 1 2
e2e_field "Имя файла:" PROG1
e2e_field "Имя устройства:" MP1
e2e_field "ФАЙЛ СУЩЕСТВУЕТ, ПЕРЕЗАПИСАТЬ (Д/Y):" Y
wait_done "DIR MP1:" 3
[ "$(wc -l <../cnc/MP1/PROG1)" = 4 ] || e2e_fail "not overwritten: $(cat ../cnc/MP1/PROG1)"
expect_dir '^PROG1 +26$'
e2e_pass "send with the overwrite question"

e2e_pick 2 4
e2e_field "Имя файла:" PROG1
e2e_field "Имя нового файла:" PROG2
e2e_field "Имя устройства:" MP1
wait_done "DIR MP1:" 4
[ -f ../cnc/MP1/PROG2 ] && [ ! -e ../cnc/MP1/PROG1 ] || e2e_fail "not renamed: $(ls ../cnc/MP1)"
expect_dir '^PROG2 +26$'
expect_not_dir '^PROG1'
e2e_pass "rename"

e2e_pick 4 5
e2e_field "Имя файла:" NEWF
e2e_field "Имя устройства:" MP1
e2e_field "Размер строки:" 80
e2e_field "Количество строк:" 10
wait_done "DIR MP1:" 5
[ -f ../cnc/MP1/NEWF ] || e2e_fail "not created: $(ls ../cnc/MP1)"
expect_dir '^NEWF '
e2e_pass "create"

e2e_pick 5 3
e2e_field "Имя файла:" PROG2
e2e_field "Имя устройства:" MP1
e2e_field "УДАЛИТЬ ФАЙЛ PROG2/MP1 (Y/N):" Y
wait_done "DIR MP1:" 6
[ ! -e ../cnc/MP1/PROG2 ] || e2e_fail "not deleted"
expect_not_dir '^PROG2'
expect_dir '^NEWF '
e2e_pass "delete with its question"

# A loading in parts of 2К, run to its end by the emulator's cycle program.
{
    printf 'N1G0X0Y0Z5\r\n'
    for i in $(seq 2 130); do printf 'N%dG1X%d.5Y-%d.25Z-1F%d\r\n' "$i" "$i" "$i" $((100 + i % 7)); done
} >prog.nc
"$bin/nclnk" --prepare prog.nc --w 0 --part-size 2K >prepare.out
n=$(tr -dc 0-9 <cikl)
[ "$n" -ge 2 ] || e2e_fail "the program gave $n parts, not 2 or more"
e2e_send Escape
e2e_until 10 eval '! work_menu_shown' || e2e_fail "ESC did not close the work menu"
e2e_send Right Enter
e2e_wait_for "ПРОДОЛЖЕНИЕ"
e2e_pick 0 2 4
e2e_until 30 e2e_logged "$log" "cycle: part $n of $n runs" || e2e_fail "the last part never ran"
e2e_until 30 e2e_logged "$log" "DIR MP0:" $((n + 3)) || e2e_fail "the loading did not send its last CIKLF"
e2e_wait_gone "   Загрузка   " # the box, not the end in the status line
e2e_wait_gone "Ожидание"
[ "$(cat ciklf)" = "$n"$'\r' ] || e2e_fail "ciklf holds $(od -c ciklf), not $n"
expected=""
for k in $(seq 1 "$n"); do expected+="F$k "; done
# shellcheck disable=SC2086
cat $expected | tr -d '\r' >expected.nc
cmp expected.nc ../cnc/executed.nc || e2e_fail "executed.nc is not F1 to F$n in order"
e2e_pass "loading of $n parts"

e2e_send Escape
e2e_wait_for "РАБОТА С ЧПУ"
sleep 0.2
e2e_send Escape
status=$(e2e_wait_exit 30)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
e2e_pass "every operation completes through the noise; status 0"
