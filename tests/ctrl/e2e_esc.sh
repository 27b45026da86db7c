#!/usr/bin/env bash
# ESC against a controller that answers at once: nclnk in a real terminal,
# the emulator on a pseudo-terminal, the pauses scaled to a quarter. ESC typed
# while a line goes out stops the sending before the next line, and ESC typed
# in the pause before the directory refresh ends the refresh at its first
# wait, leaving the work menu open. What the program sent is read from its
# trace.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"

bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}
tmp=$(e2e_tmpdir)
cnc=$tmp/cnc
work=$tmp/work
mkdir -p "$cnc/MP0" "$cnc/MP1" "$cnc/MP2" "$cnc/MP3" "$work"
trap 'e2e_sim_stop; e2e_cleanup' EXIT
e2e_sim_start --storage "$cnc" --log "$tmp/sim.log"

cd "$work"
line1="N1$(printf 'X%.0s' $(seq 118))" # 120 characters: about 0.9 s on the line
printf '%s\r\nN2QQQQ\r\nN3M30\r\n' "$line1" >LONG
printf 'N1G0\r\n' >SHORT

# Everything the program sent on COM1 so far, as text.
sent() {
    local hex
    hex=$(awk '$2 == ">" && $3 == "COM1" { printf "\\x%s", $4 }' "$tmp/trace")
    printf "$hex"
}
count() { grep -o -F -- "$1" | wc -l; }
menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
refreshed() { # COUNT: the emulator has taken COUNT listings of MP1, the menu is back
    e2e_until "$E2E_TIMEOUT" e2e_logged "$tmp/sim.log" "DIR MP1:" "$1" ||
        e2e_fail "the emulator did not log \"DIR MP1:\" $1 times: $(tail -5 "$tmp/sim.log")"
    e2e_until "$E2E_TIMEOUT" menu_shown || e2e_fail "the work menu did not come back"
}

e2e_start "$bin/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0.25 --trace "$tmp/trace"
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Enter
e2e_until "$E2E_TIMEOUT" menu_shown || e2e_fail "the work menu did not open"

# "ЗАГРУЗКА УЧПУ" of LONG; ESC while its first line is echoed.
e2e_pick 0 2
e2e_field "Имя файла:" LONG
e2e_field "Имя устройства:" MP1
e2e_wait_for "N1XXXXXXXX"
e2e_send Escape
refreshed 1
out=$(sent)
[ "$(count "$line1" <<<"$out")" = 1 ] || e2e_fail "the first line did not go out whole: $out"
[ "$(count Q <<<"$out")" = 0 ] || e2e_fail "the line after ESC went out too: $out"
[ "$(count % <<<"$out")" = 1 ] || e2e_fail "a closing % went out after ESC: $out"
e2e_pass "ESC during a line: nothing sent after that line"

# "ЗАГРУЗКА УЧПУ" of SHORT to its end; ESC in the pause before the refresh.
before=$(sent | wc -c)
e2e_send Enter
e2e_field "Имя файла:" SHORT
e2e_field "Имя устройства:" MP1
e2e_wait_for "КОМАНДА ВЫПОЛНЕНА"
e2e_wait_gone "КОМАНДА ВЫПОЛНЕНА"
e2e_send Escape
refreshed 2
sleep 0.5 # time for a listing that should not happen
out=$(sent | tail -c +$((before + 1)))
after_dir=${out#*DIR,/MP1,/TY1}
[ "$after_dir" != "$out" ] || e2e_fail "no refresh command after the sending: $out"
[ -z "$(tr -d '\r\n' <<<"$after_dir")" ] ||
    e2e_fail "the refresh went on after ESC: $(od -c <<<"$after_dir")"
menu_shown || e2e_fail "ESC reached the work menu and closed it"
e2e_running || e2e_fail "nclnk ended"
[ -f "$cnc/MP1/SHORT" ] || e2e_fail "SHORT did not arrive"
e2e_pass "ESC in the pause before the refresh: no listing, the menu stays open"
