#!/usr/bin/env bash
# The controller work menu end to end: nclnk in a real terminal, talking over
# a pseudo-terminal to the controller emulator, every pause scaled to nothing.
# Each operation is followed by the listing it leaves in the directory window
# and by what the emulator's storage and the working directory hold.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"

bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}
tmp=$(e2e_tmpdir)
cnc=$tmp/cnc
work=$tmp/work
mkdir -p "$cnc/MP0" "$cnc/MP1" "$cnc/MP2" "$cnc/MP3" "$work" "$tmp/orig"
printf 'N1G90\nN2M30\n' >"$cnc/MP0/CIKL"
printf 'N1\n' >"$cnc/MP0/CIKLF"

trap 'e2e_sim_stop; e2e_cleanup' EXIT
e2e_sim_start --storage "$cnc" --log "$tmp/sim.log"

dir_has() { e2e_dir_text | grep -qE -- "$1"; }
expect_dir() { dir_has "$1" || e2e_fail "the directory window lacks /$1/: $(e2e_dir_text)"; }
expect_not_dir() { ! dir_has "$1" || e2e_fail "the directory window still shows /$1/"; }

# The emulator logs each command it takes; an operation is over once its
# command is logged and the work menu is back on screen (it is hidden while
# an operation runs, and keys typed meanwhile are dropped).
menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
wait_done() { # TEXT COUNT: the emulator has logged TEXT COUNT times, the menu is back
    e2e_until "$E2E_TIMEOUT" e2e_logged "$tmp/sim.log" "$1" "$2" ||
        e2e_fail "the emulator did not log \"$1\" $2 times: $(tail -5 "$tmp/sim.log")"
    e2e_until "$E2E_TIMEOUT" menu_shown || e2e_fail "the work menu did not come back"
}

cur=0 # the highlighted item of the work menu
choose() {
    e2e_pick "$cur" "$1"
    cur=$1
}

cd "$work"
e2e_start "$bin/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Enter
e2e_until "$E2E_TIMEOUT" menu_shown || e2e_fail "the work menu did not open"

# "КАТАЛОГ": the directory window opens with the listing of MP0.
choose 0
e2e_field "Имя устройства:" MP0
wait_done "DIR MP0:" 1
expect_dir '^CIKL +12$'
expect_dir '^CIKLF +3$'
e2e_pass "directory of MP0"

# "ЗАГРУЗКА УЧПУ": a disk file of DOS lines goes to MP1, LF only.
printf 'N1G1X10\r\nN2G0Y5\r\nN3M30\r\n' >PROG1
choose 2
e2e_field "Имя файла:" PROG1
e2e_field "Имя устройства:" MP1
wait_done "DIR MP1:" 1
[ "$(cat "$cnc/MP1/PROG1")" = "$(printf 'N1G1X10\nN2G0Y5\nN3M30')" ] ||
    e2e_fail "MP1/PROG1 holds: $(od -c "$cnc/MP1/PROG1")"
expect_dir '^PROG1 +21$'
e2e_pass "send to MP1, listing refreshed"

# "ВЫВОД ИЗ УЧПУ": the file comes back byte for byte, its original moved out
# of the working directory first; the device is listed before the copy.
mv PROG1 "$tmp/orig/PROG1"
choose 1
e2e_field "Имя файла:" PROG1
e2e_field "Имя устройства:" MP1
wait_done "COP in PROG1/MP1:" 1
cmp PROG1 "$tmp/orig/PROG1" || e2e_fail "received: $(od -c PROG1)"
e2e_pass "receive from MP1, same bytes"

# Sending it again: the controller asks whether to overwrite it.
printf 'N4G4\r\n' >>PROG1
choose 2
e2e_field "Имя файла:" PROG1
e2e_field "Имя устройства:" MP1
e2e_wait_for "ФАЙЛ СУЩЕСТВУЕТ, ПЕРЕЗАПИСАТЬ (Д/Y):"
e2e_type Y
e2e_send Enter
wait_done "DIR MP1:" 3
[ "$(wc -l <"$cnc/MP1/PROG1")" = 4 ] || e2e_fail "not overwritten: $(cat "$cnc/MP1/PROG1")"
expect_dir '^PROG1 +26$'
e2e_pass "overwrite question answered"

# "ПЕРЕИМЕНОВАНИЕ".
choose 4
e2e_field "Имя файла:" PROG1
e2e_field "Имя нового файла:" PROG2
e2e_field "Имя устройства:" MP1
wait_done "DIR MP1:" 4
[ -f "$cnc/MP1/PROG2" ] && [ ! -e "$cnc/MP1/PROG1" ] || e2e_fail "not renamed: $(ls "$cnc/MP1")"
expect_dir '^PROG2 +26$'
expect_not_dir '^PROG1'
e2e_pass "rename"

# "СОЗДАНИЕ ФАЙЛА".
choose 5
e2e_field "Имя файла:" NEWF
e2e_field "Имя устройства:" MP1
e2e_field "Размер строки:" 80
e2e_field "Количество строк:" 10
wait_done "DIR MP1:" 5
[ -f "$cnc/MP1/NEWF" ] || e2e_fail "not created: $(ls "$cnc/MP1")"
expect_dir '^NEWF '
expect_dir '^PROG2 '
e2e_pass "create"

# "УДАЛЕНИЕ" with the confirmation.
choose 3
e2e_field "Имя файла:" PROG2
e2e_field "Имя устройства:" MP1
e2e_wait_for "УДАЛИТЬ ФАЙЛ PROG2/MP1 (Y/N):"
e2e_type Y
e2e_send Enter
wait_done "DIR MP1:" 6
[ ! -e "$cnc/MP1/PROG2" ] || e2e_fail "not deleted"
expect_dir '^NEWF '
expect_not_dir '^PROG2'
e2e_pass "delete with confirmation"

# ESC leaves the work menu, ESC in the menu bar ends the program.
menu_hidden() { ! menu_shown; }
e2e_send Escape
e2e_until "$E2E_TIMEOUT" menu_hidden || e2e_fail "ESC did not close the work menu"
sleep 0.3 # two ESC bytes in a row could read as one key sequence
e2e_send Escape
status=$(e2e_wait_exit 30) # the configuration is synced to disk on the way out
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, expected 0"
e2e_pass "work menu end to end"
