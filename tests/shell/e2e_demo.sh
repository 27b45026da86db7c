#!/usr/bin/env bash
# nclnk --demo: the start screen with the emulator behind it, a listing of the
# sample files, and no emulator left behind after ESC, SIGTERM or SIGKILL.
set -euo pipefail
. "$NCLNK_SOURCE_DIR/tests/e2e/lib.sh"
cd "$(e2e_tmpdir)"
export PATH="$NCLNK_BINARY_DIR:$PATH"

# gone PID: the process has ended (a zombie nobody reaps counts as ended).
gone() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ]
}

wait_gone() {
    for _ in $(seq 100); do gone "$1" && return 0; sleep 0.05; done
    e2e_fail "the emulator ($1) still runs after $2"
}

start_demo() {
    e2e_start "$NCLNK_BINARY_DIR/nclnk" --demo --time-scale 0
    e2e_wait_for "Программа связи с УЧПУ M7420"
    sim=$(e2e_pid nclnk-sim) || e2e_fail "no emulator below nclnk --demo"
}

start_demo
# The status line names the devices and what the demo put on them.
e2e_row_has 21 "Демо: устройства MP0..MP3, на MP0 примеры KONTUR, SVERL и PAZ" ||
    e2e_fail "no note on the demo's devices: $(e2e_row 21)"
# КАТАЛОГ of MP0 lists the sample files at once.
e2e_send Enter Enter
e2e_wait_for "Имя устройства:"
e2e_type MP0
e2e_send Enter
e2e_wait_for "KONTUR"
e2e_send Escape Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "ESC did not end with status 0"
wait_gone "$sim" "ESC"
[ -d cnc-demo/MP0 ] || e2e_fail "no demo storage"

start_demo
e2e_signal TERM nclnk
[ "$(e2e_wait_exit)" = 143 ] || e2e_fail "SIGTERM did not end nclnk by that signal"
wait_gone "$sim" "SIGTERM"

start_demo
e2e_signal KILL nclnk
e2e_wait_exit >/dev/null
wait_gone "$sim" "SIGKILL"
e2e_pass "demo mode starts its emulator and never leaves it behind"
