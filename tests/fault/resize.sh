#!/usr/bin/env bash
# The terminal resized below 80 x 25 and back while an operation runs: the
# small terminal shows the one-line notice and nothing else; back at 80 x 25
# (or larger, at the top left) the whole screen is there again, cell for
# cell, when the program waited quietly meanwhile (in a prompt, for a
# controller that does not answer), and the operation goes on with what it
# had: the field keeps its text, the wait still ends with ESC. A sending
# resized in its middle reaches the controller whole and leaves the screen
# a sending without a resize leaves.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}

cd "$(e2e_tmpdir)"
mkdir -p cnc/MP0 cnc/MP1 cnc/MP2 cnc/MP3 work
printf 'N1G90\nN2M30\n' >cnc/MP0/CIKL
for i in $(seq 1 30); do printf 'N%03dG1X%d.5Y-%d\r\n' "$i" "$i" "$i"; done >work/PROG
cd work

work_menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
# The screen with its colours.
screen_is() { [ "$(e2e_capture_attrs)" = "$1" ]; }
# The screen comes back as it was, colours included, or the difference is shown.
expect_screen() { # SCREEN WHAT
    e2e_until 5 screen_is "$1" ||
        e2e_fail "$2: the screen differs from before the resize:
$(diff <(printf '%s\n' "$1" | cat -v) <(e2e_capture_attrs | cat -v) || true)"
}
# Small: the notice on the first row and nothing else.
expect_notice() { # COLS ROWS
    e2e_resize "$1" "$2"
    e2e_wait_for "Нужно окно 80x25, сейчас ${1}x$2"
    [ -z "$(e2e_capture | sed 1d | tr -d ' \n')" ] || e2e_fail "more than the notice on a ${1}x$2 terminal"
}

# ---- a controller that does not answer ----
e2e_sim_start --storage ../cnc --log ../silent.log --no-ack
e2e_start "$bin/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Enter
e2e_until 10 work_menu_shown || e2e_fail "the work menu did not open"

# In a prompt, with part of a name typed.
e2e_pick 0 2
e2e_wait_for "Имя файла:"
e2e_type PRO
e2e_wait_for "Имя файла: PRO"
before=$(e2e_capture_attrs)
expect_notice 60 20
e2e_resize 80 25
expect_screen "$before" "in a prompt"
e2e_type G # goes on where the field was: PRO becomes PROG
e2e_send Enter
e2e_field "Имя устройства:" MP1
e2e_until 10 e2e_logged ../silent.log "COP out PROG/MP1: not acknowledged" ||
    e2e_fail "the field lost its text: $(tail -2 ../silent.log)"
e2e_pass "resized in a prompt: the screen and the field come back"

# Waiting for the acknowledgement; a larger terminal shows the screen at its
# top left, a terminal one column short shows the notice.
sleep 0.2
before=$(e2e_capture_attrs)
plain=$(e2e_capture)
expect_notice 60 20
expect_notice 79 25
e2e_resize 100 30
# Columns FROM to FROM+LEN-1 of every row, blanks cut at the end.
cols() {
    local l
    e2e_capture | while IFS= read -r l; do printf '%s\n' "${l:$1:$2}"; done | sed 's/ *$//'
}
top_left() { [ "$(cols 0 80 | head -n 25)" = "$(printf '%s\n' "$plain" | sed 's/ *$//')" ]; }
e2e_until 5 top_left || e2e_fail "a 100x30 terminal does not show the screen at its top left:
$(diff <(printf '%s\n' "$plain" | sed 's/ *$//') <(cols 0 80 | head -n 25) || true)"
[ -z "$(cols 0 100 | sed -n '26,30p' | tr -d ' \n')" ] || e2e_fail "rows below the screen are not blank"
[ -z "$(cols 80 20 | tr -d ' \n')" ] || e2e_fail "columns right of the screen are not blank"
e2e_resize 80 25
expect_screen "$before" "waiting for the controller"
e2e_send Escape # the sending
sleep 0.4
e2e_send Escape # its directory refresh
e2e_until 10 work_menu_shown || e2e_fail "ESC did not end the waits after the resizes"
e2e_pass "resized while the controller does not answer: the screen comes back, ESC ends the wait"

e2e_send Escape
e2e_until 10 eval '! work_menu_shown' || e2e_fail "ESC did not close the work menu"
sleep 0.2
e2e_send Escape
[ "$(e2e_wait_exit 30)" = 0 ] || e2e_fail "the first run did not end with status 0"
e2e_sim_stop

# ---- a sending resized in its middle ----
# The same file to MP1 without a resize and to MP2 with one: the screens
# after them differ only in the device's name.
e2e_sim_start --storage ../cnc --log ../sim.log
e2e_start "$bin/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0.1
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Enter
e2e_until 10 work_menu_shown || e2e_fail "the work menu did not open"
send() { # FROM DEVICE
    e2e_pick "$1" 2
    e2e_field "Имя файла:" PROG
    e2e_field "Имя устройства:" "$2"
}
sent() { # DEVICE: the sending and its refresh are over
    e2e_until 30 e2e_logged ../sim.log "DIR $1:" || e2e_fail "no directory refresh of $1"
    e2e_until 10 work_menu_shown || e2e_fail "the menu did not come back after the sending to $1"
    sleep 0.3
}
send 0 MP1
sent MP1
reference=$(e2e_capture_attrs)

send 2 MP2
e2e_until 10 e2e_shows "N002G1X2.5Y-2" || e2e_fail "the sending did not start" # its echo
expect_notice 60 20
sleep 0.3
e2e_resize 80 25
e2e_wait_for "РАБОТА С ЧПУ"
e2e_logged ../sim.log "/MP2/PROG:" && e2e_fail "the sending ended before the resize back: make it longer"
sent MP2
cmp ../cnc/MP1/PROG ../cnc/MP2/PROG || e2e_fail "the sending resized in its middle stored another text"
after=$(e2e_capture_attrs | sed 's/MP2/MP1/g')
[ "$after" = "$reference" ] || e2e_fail "after the sending resized in its middle:
$(diff <(printf '%s\n' "$reference" | cat -v) <(printf '%s\n' "$after" | cat -v) || true)"
e2e_pass "a sending resized in its middle: the whole text arrives, the screen is complete"

e2e_send Escape
e2e_until 10 eval '! work_menu_shown' || e2e_fail "ESC did not close the work menu"
sleep 0.2
e2e_send Escape
status=$(e2e_wait_exit 30)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
e2e_pass "the program ends with status 0"
