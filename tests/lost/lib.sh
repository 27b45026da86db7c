# Helpers of the lost-line scripts in this folder; source it after
# ../e2e/lib.sh, in the scratch folder.
#
#   lost_storage        the emulator's storage in ./cnc: MP0..MP3, with
#                       KONTUR, SVERL and PAZ on MP0
#   traced TEXT [N]     the trace (trace.txt) holds TEXT N times (default 1)
#   traced_n TEXT       the number of trace lines holding TEXT
#   work_menu_shown, work_menu_hidden
#   ask_listing N       the work menu's listing of MP0 chosen; the emulator
#                       has been asked for its Nth listing
#   listing N           the same, then the directory window shows the three
#                       files and ESC closes the work menu
#   five_parts          nclnk.cnf (COM1, 9600, 2К, 30 ms), cikl 5, ciklf 1
#                       and F1..F5 of 60 lines each, as a prepared program
#   five_parts_ran LOSSES
#                       the loading is over: CIKLF at 5 on both sides, the
#                       controller ran F1..F5 once each in order, and the
#                       trace holds LOSSES losses of the line; then ESC ends
#                       the program with status 0

lost_storage() {
    mkdir -p cnc/MP0 cnc/MP1 cnc/MP2 cnc/MP3
    for f in KONTUR SVERL PAZ; do printf 'N1G90\nN2M30\n' >"cnc/MP0/$f"; done
}
traced() { e2e_logged trace.txt "$1" "${2:-1}"; }
traced_n() { grep -cF -- "$1" trace.txt || true; }
work_menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
work_menu_hidden() { ! work_menu_shown; }

ask_listing() {
    e2e_send Enter
    e2e_until 10 work_menu_shown || e2e_fail "the work menu did not open"
    e2e_pick 0 0
    e2e_field "Имя устройства:" MP0
    e2e_until 10 e2e_logged sim.log "DIR MP0: 3 files" "$1" ||
        e2e_fail "listing $1 was not asked for: $(tail -3 sim.log)"
}

listing() {
    ask_listing "$1"
    e2e_until 10 work_menu_shown || e2e_fail "the menu did not come back after the listing"
    for f in KONTUR SVERL PAZ; do
        e2e_until 10 eval 'e2e_dir_text | grep -qE "^$f +[0-9]+$"' ||
            e2e_fail "listing $1: the directory window lacks $f"
    done
    e2e_send Escape
    e2e_until 10 work_menu_hidden || e2e_fail "ESC did not close the work menu"
}

five_parts() {
    printf '0 7 0 0 ' >nclnk.cnf # COM1, 9600, parts of 2К, 30 ms after each character
    printf '5\r\n' >cikl
    printf '1\r\n' >ciklf
    for k in 1 2 3 4 5; do
        for i in $(seq 1 60); do printf 'N%d%02dG1X%d.5Y-%d\r\n' "$k" "$i" "$i" "$k"; done >"F$k"
    done
}

five_parts_ran() {
    e2e_until 90 e2e_logged sim.log "cycle: part 5 of 5 runs" || e2e_fail "the last part never ran"
    e2e_wait_gone "   Загрузка   " # the box, not the end in the status line
    e2e_wait_gone "Ожидание"
    [ "$(cat ciklf)" = $'5\r' ] || e2e_fail "ciklf holds $(od -c ciklf) at the end, not 5"
    [ "$(cat cnc/MP0/CIKLF)" = 5 ] || e2e_fail "the controller's CIKLF holds $(cat cnc/MP0/CIKLF), not 5"
    cat F1 F2 F3 F4 F5 | tr -d '\r' >expected.nc
    cmp expected.nc cnc/executed.nc || e2e_fail "executed.nc is not F1 to F5, each once, in order"
    for k in 1 2 3 4 5; do
        [ "$(grep -cF "cycle: part $k of 5 runs" sim.log)" = 1 ] || e2e_fail "part $k did not run exactly once"
    done
    [ "$(traced_n 'line lost')" = "$1" ] || e2e_fail "not $1 losses traced: $(grep '#' trace.txt)"
    e2e_pass "the controller ran F1 to F5 once each, in order, with no key but the start"

    e2e_send Escape
    e2e_until 10 eval '! e2e_row_has 4 "ПОДГОТОВКА УП"' || e2e_fail "ESC did not close the processing menu"
    e2e_send Escape
    local status
    status=$(e2e_wait_exit)
    [ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
    e2e_pass "the program ends with status 0"
}
