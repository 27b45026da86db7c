#!/usr/bin/env bash
# The built program in an 80 x 25 terminal: its start screen, then ESC ends it
# with status 0 and the initial configuration in "nclnk.cnf".
set -euo pipefail
. "$NCLNK_SOURCE_DIR/tests/e2e/lib.sh"
cd "$(e2e_tmpdir)"
trap 'e2e_sim_stop; e2e_cleanup' EXIT
e2e_sim_start --storage ./cnc

e2e_start "$NCLNK_BINARY_DIR/nclnk" --com1 "$E2E_SIM_PTY" --com2 "$E2E_SIM_PTY"
e2e_wait_for "Программа связи с УЧПУ M7420"
row1=$(e2e_row 1)
for item in "РАБОТА С ЧПУ:1" "ОБРАБОТКА УП:17" "КОНФИГУРАЦИЯ:33" "ВЫХОД:49"; do
    text=${item%:*}
    col=${item##*:}
    # The block is the text with two spaces on each side, starting at col.
    [ "${row1:$col:$((${#text} + 4))}" = "  $text  " ] || e2e_fail "menu item $text not at column $col"
done
row6=$(e2e_row 6)
[ "${row6:26:30}" = " Программа связи с УЧПУ M7420 " ] || e2e_fail "title not at row 6, column 26"
# The contact line names the help a checkout has, inside the frame of row 17.
row17=$(e2e_row 17)
[[ "$row17" == "│   nclnk "*". Справка: nclnk --help (после установки также man nclnk)"*"│" ]] ||
    e2e_fail "contact line: $row17"
[ "${#row17}" = 80 ] || e2e_fail "contact line is ${#row17} cells: $row17"
e2e_row 23 | grep -qF "ВЫБОР,   ◄─┘ - ПОДТВЕРЖДЕНИЕ,   ESC - ВЫХОД" || e2e_fail "key help not on row 23"
# The highlighted item is black on light grey, the others light grey on black.
esc=$(printf '\033')
e2e_capture_attrs | sed -n 2p | grep -qF "${esc}[30m${esc}[47m  РАБОТА С ЧПУ  ${esc}[37m${esc}[40m  ОБРАБОТКА" ||
    e2e_fail "the highlight is not black on light grey"

e2e_send Escape
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "ESC ended with status $status"
[ "$(cat nclnk.cnf)" = "0 7 5 0 0 0 " ] || e2e_fail "nclnk.cnf holds '$(cat nclnk.cnf)'"
e2e_pass "start screen and ESC"
