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

"$bin/nclnk-sim" --pty --storage "$cnc" --log "$tmp/sim.log" --parent $$ \
    >"$tmp/sim.out" 2>"$tmp/sim.err" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 200); do
    [ -s "$tmp/sim.out" ] && break
    sleep 0.05
done
pty=$(head -n 1 "$tmp/sim.out")
[ -c "$pty" ] || { echo "FAIL: no pseudo-terminal from the emulator: $(cat "$tmp/sim.err")" >&2; exit 1; }

# The interior of the directory window (screen rows 4 to 18, columns 36 to 78).
dir_text() {
    e2e_capture | sed -n '5,19p' | while IFS= read -r l; do printf '%s\n' "${l:36:43}"; done |
        sed 's/ *$//'
}
dir_has() { dir_text | grep -qE -- "$1"; }
expect_dir() { dir_has "$1" || e2e_fail "the directory window lacks /$1/: $(dir_text)"; }
expect_not_dir() { ! dir_has "$1" || e2e_fail "the directory window still shows /$1/"; }

# The emulator logs each command it takes; an operation is over once its
# command is logged and the work menu is back on screen (it is hidden while
# an operation runs, and keys typed meanwhile are dropped).
logged() { [ "$(grep -cF -- "$1" "$tmp/sim.log" 2>/dev/null || true)" -ge "$2" ]; }
menu_shown() { e2e_row 4 | grep -qF "КАТАЛОГ"; }
wait_done() { # TEXT COUNT: the emulator has logged TEXT COUNT times, the menu is back
    _e2e_until "$E2E_TIMEOUT" logged "$1" "$2" ||
        e2e_fail "the emulator did not log \"$1\" $2 times: $(tail -5 "$tmp/sim.log")"
    _e2e_until "$E2E_TIMEOUT" menu_shown || e2e_fail "the work menu did not come back"
}

cur=0 # the highlighted item of the work menu
choose() {
    local n=$((($1 - cur + 6) % 6)) i
    for ((i = 0; i < n; i++)); do e2e_send Down; done
    cur=$1
    e2e_send Enter
}
field() { # PROMPT TEXT
    e2e_wait_for "$1"
    e2e_type "$2"
    e2e_send Enter
}

cd "$work"
e2e_start "$bin/nclnk" --com1 "$pty" --time-scale 0
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Enter
_e2e_until "$E2E_TIMEOUT" menu_shown || e2e_fail "the work menu did not open"

# "КАТАЛОГ": the directory window opens with the listing of MP0.
choose 0
field "Имя устройства:" MP0
wait_done "DIR MP0:" 1
expect_dir '^CIKL +12$'
expect_dir '^CIKLF +3$'
e2e_pass "directory of MP0"

# "ЗАГРУЗКА УЧПУ": a disk file of DOS lines goes to MP1, LF only.
printf 'N1G1X10\r\nN2G0Y5\r\nN3M30\r\n' >PROG1
choose 2
field "Имя файла:" PROG1
field "Имя устройства:" MP1
wait_done "DIR MP1:" 1
[ "$(cat "$cnc/MP1/PROG1")" = "$(printf 'N1G1X10\nN2G0Y5\nN3M30')" ] ||
    e2e_fail "MP1/PROG1 holds: $(od -c "$cnc/MP1/PROG1")"
expect_dir '^PROG1 +21$'
e2e_pass "send to MP1, listing refreshed"

# "ВЫВОД ИЗ УЧПУ": the file comes back byte for byte, its original moved out
# of the working directory first.
mv PROG1 "$tmp/orig/PROG1"
choose 1
field "Имя файла:" PROG1
field "Имя устройства:" MP1
wait_done "COP in PROG1/MP1:" 1
cmp PROG1 "$tmp/orig/PROG1" || e2e_fail "received: $(od -c PROG1)"
e2e_pass "receive from MP1, same bytes"

# Sending it again: the controller asks whether to overwrite it.
printf 'N4G4\r\n' >>PROG1
choose 2
field "Имя файла:" PROG1
field "Имя устройства:" MP1
e2e_wait_for "ФАЙЛ СУЩЕСТВУЕТ, ПЕРЕЗАПИСАТЬ (Д/Y):"
e2e_type Y
e2e_send Enter
wait_done "DIR MP1:" 2
[ "$(wc -l <"$cnc/MP1/PROG1")" = 4 ] || e2e_fail "not overwritten: $(cat "$cnc/MP1/PROG1")"
expect_dir '^PROG1 +26$'
e2e_pass "overwrite question answered"

# "ПЕРЕИМЕНОВАНИЕ".
choose 4
field "Имя файла:" PROG1
field "Имя нового файла:" PROG2
field "Имя устройства:" MP1
wait_done "DIR MP1:" 3
[ -f "$cnc/MP1/PROG2" ] && [ ! -e "$cnc/MP1/PROG1" ] || e2e_fail "not renamed: $(ls "$cnc/MP1")"
expect_dir '^PROG2 +26$'
expect_not_dir '^PROG1'
e2e_pass "rename"

# "СОЗДАНИЕ ФАЙЛА".
choose 5
field "Имя файла:" NEWF
field "Имя устройства:" MP1
field "Размер строки:" 80
field "Количество строк:" 10
wait_done "DIR MP1:" 4
[ -f "$cnc/MP1/NEWF" ] || e2e_fail "not created: $(ls "$cnc/MP1")"
expect_dir '^NEWF '
expect_dir '^PROG2 '
e2e_pass "create"

# "УДАЛЕНИЕ" with the confirmation.
choose 3
field "Имя файла:" PROG2
field "Имя устройства:" MP1
e2e_wait_for "УДАЛИТЬ ФАЙЛ (Y/N):"
e2e_type Y
e2e_send Enter
wait_done "DIR MP1:" 5
[ ! -e "$cnc/MP1/PROG2" ] || e2e_fail "not deleted"
expect_dir '^NEWF '
expect_not_dir '^PROG2'
e2e_pass "delete with confirmation"

# ESC leaves the work menu, ESC in the menu bar ends the program.
menu_hidden() { ! menu_shown; }
e2e_send Escape
_e2e_until "$E2E_TIMEOUT" menu_hidden || e2e_fail "ESC did not close the work menu"
sleep 0.3 # two ESC bytes in a row could read as one key sequence
e2e_send Escape
status=$(e2e_wait_exit 30) # the configuration is synced to disk on the way out
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, expected 0"
e2e_pass "work menu end to end"
