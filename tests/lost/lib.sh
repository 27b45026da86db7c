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
