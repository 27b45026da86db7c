#!/usr/bin/env bash
# The line lost at awkward moments, in a real terminal, COM1 a link kept by
# the emulator (nclnk-sim --pty --link; SIGUSR1 unplugs, SIGUSR2 plugs in):
# while the configuration dialog is open (and its Enter opens the line while
# it is still away: refused, reported, and still looked after), while the
# completion box of a listing is shown, and while the program ends. Nothing
# crashes, the status window tells each loss and return, the line works
# afterwards, and after the end the terminal is in line mode with echo again.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib.sh"
bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}

cd "$(e2e_tmpdir)"
lost_storage
printf '0 7 5 5 ' >nclnk.cnf # COM1, 9600, 64К parts, no character delay
cat >run.sh <<EOF
#!/bin/sh
# How nclnk ended, and the terminal's modes after it.
"$bin/nclnk" --com1 "$PWD/line" --time-scale 4 --trace trace.txt
echo "status:\$?"
echo "tty:\$(stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e echo | tr '\n' ' ')"
sleep 60
EOF

e2e_sim_start --storage cnc --log sim.log --link "$PWD/line"
unplug() {
    kill -USR1 "$E2E_SIM_PID"
    e2e_wait_for "связь потеряна, ожидание её возврата" 5
}
plug() {
    kill -USR2 "$E2E_SIM_PID"
    e2e_wait_for "связь восстановлена" 5
}
ends_well() { # WHAT: the program has ended with status 0 and the terminal restored
    e2e_wait_for "status:" 20
    e2e_shows "status:0" || e2e_fail "$1: $(e2e_capture | grep status:)"
    e2e_wait_for "tty:icanon echo" 5
}

e2e_start sh run.sh
e2e_wait_for "РАБОТА С ЧПУ"

# The configuration dialog: lost and back while it is open, then lost again
# and its Enter opens a line that is away.
e2e_send Right Right Enter
e2e_wait_for "РАЗМЕР ЧАСТИ"
unplug
e2e_shows "РАЗМЕР ЧАСТИ" || e2e_fail "the dialog went with the loss"
plug
e2e_shows "РАЗМЕР ЧАСТИ" || e2e_fail "the dialog went with the return"
unplug
e2e_send Enter
e2e_wait_for "не открыт" 5
e2e_wait_for "Нажмите ESC" 5
e2e_send Escape
e2e_wait_gone "РАЗМЕР ЧАСТИ"
plug
e2e_send Left Left
e2e_pass "lost and back with the configuration dialog open, and its Enter while lost"

# The completion box of a listing (shown 4 s at this time scale).
ask_listing 1 # the box shows at its end
e2e_wait_for "КОМАНДА ВЫПОЛНЕНА" 10
unplug
e2e_wait_gone "КОМАНДА ВЫПОЛНЕНА" 10
e2e_until 10 work_menu_shown || e2e_fail "the menu did not come back after the box"
e2e_send Escape
e2e_until 10 work_menu_hidden || e2e_fail "ESC did not close the work menu"
plug
ask_listing 2
e2e_wait_for "КОМАНДА ВЫПОЛНЕНА" 10
e2e_wait_gone "КОМАНДА ВЫПОЛНЕНА" 10
e2e_send Escape
e2e_until 10 work_menu_hidden || e2e_fail "ESC did not close the work menu"
e2e_pass "lost while the completion box is shown; a listing after the return"

# The end: ESC in the menu bar and the loss at once.
e2e_send Escape
kill -USR1 "$E2E_SIM_PID"
ends_well "lost while ending"
e2e_logged trace.txt "line lost" 3 || e2e_fail "the trace lacks losses: $(grep '#' trace.txt)"
e2e_pass "lost while the program ends: status 0, the terminal restored"
