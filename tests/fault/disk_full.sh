#!/usr/bin/env bash
# The disk fills while a file is received from the controller and while a
# part program is prepared: nclnk runs under a file-size limit of 2 KiB
# (ulimit -f; it ignores SIGXFSZ, so the writes fail with EFBIG). Each
# operation reports the failed write in the status line, never
# "КОМАНДА ВЫПОЛНЕНА"; nothing is left of the received text; the preparation
# leaves "cikl" and "ciklf" of the earlier one.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}

cd "$(e2e_tmpdir)"
mkdir -p cnc/MP0 cnc/MP1 cnc/MP2 cnc/MP3 work
for i in $(seq 1 300); do printf 'N%04dG1X%d.5Y-%d.25Z-1F100\n' "$i" "$i" "$i"; done >cnc/MP1/BIG
sed 's/$/\r/' cnc/MP1/BIG >whole.txt # the file as it would arrive, DOS lines
cd work
printf '0 7 2 ' >nclnk.cnf # parts of 8К
printf '9\r\n' >cikl        # an earlier preparation's
printf '4\r\n' >ciklf
for i in $(seq 1 400); do printf 'N%dG1X%d.5Y-%d.25Z-1F100\r\n' "$i" "$i" "$i"; done >prog.nc

e2e_sim_start --storage ../cnc --log ../sim.log
# A pause scale of 1: a completion box would stay on screen for a second.
e2e_start bash -c 'ulimit -f 2 && exec "$0" "$@"' "$bin/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 1
e2e_wait_for "РАБОТА С ЧПУ"

work_menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
proc_menu_shown() { e2e_row_has 4 "ПОДГОТОВКА УП"; }
# Watches the screen until it shows TEXT; the completion box must never show.
watch_for() { # TEXT SECS WHAT
    local end=$((SECONDS + $2)) screen
    while :; do
        screen=$(e2e_capture)
        case "$screen" in *"КОМАНДА ВЫПОЛНЕНА"*) e2e_fail "$3: \"КОМАНДА ВЫПОЛНЕНА\" after a failed write" ;; esac
        case "$screen" in *"$1"*) return 0 ;; esac
        [ "$SECONDS" -ge "$end" ] && e2e_fail "$3: the screen did not show \"$1\" within $2 s"
        sleep 0.05
    done
}
# After the report's key: no completion box, and the menu is back.
watch_back() { # MENU-TEST WHAT
    local end=$((SECONDS + 2))
    while [ "$SECONDS" -lt "$end" ]; do
        e2e_shows "КОМАНДА ВЫПОЛНЕНА" && e2e_fail "$2: \"КОМАНДА ВЫПОЛНЕНА\" after the report"
        sleep 0.05
    done
    "$1" || e2e_fail "$2: the menu did not come back after the report"
    e2e_row_has 21 "Нажмите ESC" && e2e_fail "$2: the report stayed after its key"
    return 0
}

# ---- receiving ----
e2e_send Enter
e2e_until 10 work_menu_shown || e2e_fail "the work menu did not open"
e2e_pick 0 1
e2e_field "Имя файла:" BIG
e2e_field "Имя устройства:" MP1
watch_for "Ошибка записи файла BIG Нажмите ESC" 20 "receiving"
e2e_logged ../sim.log "COP in BIG/MP1: 300 lines" || e2e_fail "the emulator did not send BIG"
! ls -A | grep -qi big || e2e_fail "a file is left of the text cut short: $(ls -A | tr '\n' ' ')"
e2e_send x # any key
watch_back work_menu_shown "receiving"
e2e_pass "receiving: the failed write is reported, no file is left of the text"

# ---- preparing ----
e2e_send Escape
e2e_until 10 eval '! work_menu_shown' || e2e_fail "ESC did not close the work menu"
e2e_send Right Enter
e2e_until 10 proc_menu_shown || e2e_fail "the processing menu did not open"
e2e_pick 0 0 4
e2e_field "Имя файла:" prog.nc
e2e_field "Введите значение координаты W:" 0
watch_for "Ошибка записи файла F1 Нажмите ESC" 20 "preparing"
[ "$(cat cikl)" = $'9\r' ] || e2e_fail "cikl holds $(od -c cikl) after the failed preparation"
[ "$(cat ciklf)" = $'4\r' ] || e2e_fail "ciklf holds $(od -c ciklf) after the failed preparation"
[ ! -e F1 ] || e2e_fail "a part of the failed set was left: $(ls)"
e2e_send x
watch_back proc_menu_shown "preparing"
e2e_pass "preparing: the failed write is reported, cikl and ciklf as they were"

e2e_send Escape
e2e_until 10 eval '! proc_menu_shown' || e2e_fail "ESC did not close the processing menu"
sleep 0.2
e2e_send Escape
status=$(e2e_wait_exit 30)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
[ "$(cat nclnk.cnf)" = "0 7 2 0 0 0 " ] || e2e_fail "nclnk.cnf holds '$(cat nclnk.cnf)'"
e2e_pass "the program ends with status 0"
