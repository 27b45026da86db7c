#!/usr/bin/env bash
# What an operator meets after the main paths, in a real terminal against
# the emulator: a refusal of the controller is said with the operation, the
# name and the code and leaves no PC file (an older one untouched) and a
# failed journal row; ESC in a prompt or a question cancels with nothing
# sent; a field offered again is edited from its end; a name too long for
# its field is refused with a word; letters do not move the menus.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"

bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}
tmp=$(e2e_tmpdir)
cnc=$tmp/cnc
work=$tmp/work
mkdir -p "$cnc/MP0" "$cnc/MP1" "$cnc/MP2" "$cnc/MP3" "$work"
printf 'N1G90\n' >"$cnc/MP0/KEEP"
printf 'N1G90\n' >"$cnc/MP1/DELME"
trap 'e2e_sim_stop; e2e_cleanup' EXIT
e2e_sim_start --storage "$cnc" --log "$tmp/sim.log"

menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
menu_back() { e2e_until "$E2E_TIMEOUT" menu_shown || e2e_fail "the work menu did not come back"; }
storage() { (cd "$cnc" && find . -type f | sort); }
journal_has() { # EVENT TEXT: a row of EVENT holds TEXT
    grep -F ",$1," nclnk-journal.csv | grep -qF -- "$2" ||
        e2e_fail "no $1 row with \"$2\": $(tail -3 nclnk-journal.csv)"
}
cur=0
choose() {
    e2e_pick "$cur" "$1"
    cur=$1
}

cd "$work"
printf 'OLD\r\n' >NOSUCH
printf '0 11 5 0 0 ' >nclnk.cnf # 115200 baud
e2e_start "$bin/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0
e2e_wait_for "РАБОТА С ЧПУ"
e2e_wait_for "Порт: COM1 ($E2E_SIM_PTY)"
e2e_pass "the start screen names the port in use"
speed=$(stty -F "$E2E_SIM_PTY" speed)
[ "$speed" = 115200 ] || e2e_fail "the line is set to $speed baud, not 115200"
e2e_pass "115200 baud from nclnk.cnf on the pseudo-terminal's settings"
e2e_send Enter
menu_back
before=$(storage)

# A file the controller does not have: its listing decides, nothing is copied.
choose 1
e2e_field "Имя файла:" NOSUCH
e2e_field "Имя устройства:" MP0
e2e_wait_for "ВЫВОД ИЗ УЧПУ NOSUCH/MP0: файла нет в каталоге УЧПУ Нажмите ESC"
e2e_send x
menu_back
e2e_logged "$tmp/sim.log" "COP in NOSUCH" && e2e_fail "the copy was asked for"
[ "$(cat NOSUCH)" = $'OLD\r' ] || e2e_fail "the older NOSUCH changed: $(od -c NOSUCH)"
[ "$(ls -A | grep -ci nosuch)" = 1 ] || e2e_fail "a staging file is left: $(ls -A)"
journal_has receive ",failed,файла нет в каталоге УЧПУ"
e2e_pass "receiving a missing file: said, no PC file written, journal failed"

# A device that does not exist, typed by editing the one offered: Backspace
# takes the 0 back.
e2e_send Enter
e2e_wait_for "Имя файла: NOSUCH"
e2e_send Enter
e2e_wait_for "Имя устройства: MP0"
e2e_send BSpace
e2e_type 9
e2e_send Enter
e2e_wait_for "ВЫВОД ИЗ УЧПУ NOSUCH/MP9: нет такого устройства: NO DEVICE MP9"
e2e_send x
menu_back
journal_has receive "нет такого устройства: NO DEVICE MP9"
e2e_pass "receiving from a missing device: said with the controller's answer"

# Creating on a device that does not exist: the code is said and journaled.
choose 5
e2e_field "Имя файла:" NEWF
e2e_wait_for "Имя устройства: MP9"
e2e_send BSpace BSpace BSpace
e2e_type MP3M
e2e_send Enter
e2e_field "Размер строки:" 80
e2e_field "Количество строк:" 10
e2e_wait_for "СОЗДАНИЕ ФАЙЛА NEWF/MP3M: нет такого устройства (код 3  06) Нажмите ESC"
e2e_send x
menu_back
[ "$(storage)" = "$before" ] || e2e_fail "the storage changed: $(storage)"
journal_has create ",failed,нет такого устройства (код 3  06)"
e2e_pass "creating on a missing device: said with its code, journal failed"

# A field offered again: "MP1", three Backspaces and "MP3" is MP3.
choose 0
e2e_field "Имя устройства:" MP1
e2e_until "$E2E_TIMEOUT" e2e_logged "$tmp/sim.log" "DIR MP1:" || e2e_fail "no listing of MP1"
menu_back
e2e_send Enter
e2e_wait_for "Имя устройства: MP1"
e2e_send BSpace BSpace BSpace
e2e_type MP3
e2e_send Enter
e2e_until "$E2E_TIMEOUT" e2e_logged "$tmp/sim.log" "DIR MP3:" ||
    e2e_fail "the edited name did not go out: $(tail -2 "$tmp/sim.log")"
menu_back
e2e_pass "an offered field edits from its end"

# ESC in a prompt: nothing goes to the controller.
choose 3
e2e_field "Имя файла:" DELME
e2e_wait_for "Имя устройства: MP3"
e2e_send Escape
e2e_wait_for "Отменено клавишей ESC: в УЧПУ ничего не передано"
menu_back
e2e_logged "$tmp/sim.log" "DEL DELME/" && e2e_fail "a deletion was sent"
e2e_pass "ESC in a prompt: nothing sent"

# ESC in the deletion question, which names the file: the file stays.
e2e_send Enter
e2e_field "Имя файла:" DELME
e2e_wait_for "Имя устройства: MP3"
e2e_send BSpace
e2e_type 1
e2e_send Enter
e2e_wait_for "УДАЛИТЬ ФАЙЛ DELME/MP1 (Y/N):"
e2e_send Escape
e2e_wait_for "Отменено клавишей ESC: файл не удален"
menu_back
[ "$(storage)" = "$before" ] || e2e_fail "the storage changed: $(storage)"
e2e_pass "ESC in the deletion question: the file stays"

# A name longer than its field is refused with a word, not cut.
e2e_send Enter
e2e_wait_for "Имя файла: DELME"
e2e_type PART_0001
e2e_wait_for "Имя файла: PART_000 не больше 8 знаков"
e2e_send Escape
e2e_wait_for "Отменено клавишей ESC: в УЧПУ ничего не передано"
menu_back
e2e_pass "an overlong name is refused with a word"

# Letters are letters: P does not move the highlight from "УДАЛЕНИЕ" to
# "ПЕРЕИМЕНОВАНИЕ", K and M do not leave the menu.
e2e_type PKMH
sleep 0.3
menu_shown || e2e_fail "a letter left the work menu"
e2e_send Enter
e2e_field "Имя файла:" DELME
e2e_wait_for "Имя устройства:"
e2e_shows "Имя нового файла:" && e2e_fail "P moved the highlight"
e2e_send Escape
menu_back
e2e_pass "letters do not move the menus"

# The processing menu's prompts and the restart questions cancel too.
e2e_send Escape
e2e_until "$E2E_TIMEOUT" eval '! menu_shown' || e2e_fail "ESC did not close the work menu"
e2e_send Right Enter
e2e_until "$E2E_TIMEOUT" e2e_row_has 4 "ПОДГОТОВКА УП" || e2e_fail "the processing menu did not open"
e2e_send Enter
e2e_wait_for "Имя файла:"
e2e_type prog.nc
e2e_send Escape
e2e_wait_for "Отменено клавишей ESC: ничего не записано"
e2e_send Down Enter
e2e_wait_for "Введите номер части:"
e2e_send Escape
e2e_wait_for "Отменено клавишей ESC: ничего не записано"
for f in F1 cikl ciklf nacht prodol; do
    [ ! -e "$f" ] || e2e_fail "$f was written"
done
e2e_pass "ESC in the processing menu's prompts: nothing written"

# The configuration dialog shows the speed and the port's device.
e2e_send Escape
e2e_until "$E2E_TIMEOUT" eval '! e2e_row_has 4 "ПОДГОТОВКА УП"' || e2e_fail "ESC did not close the processing menu"
e2e_send Right Enter
e2e_wait_for "115200 бод"
e2e_wait_for "COM1 ($E2E_SIM_PTY)"
e2e_wait_for "ПАУЗЫ                5 с/30 с"
e2e_send Enter
e2e_wait_gone "ПАУЗЫ"
e2e_pass "the dialog shows 115200 baud, the pauses and the port's device"
