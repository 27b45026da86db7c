#!/usr/bin/env bash
# SIGTERM and SIGHUP at moments all over a run in demo mode: at the start
# screen, in a pull-down, in a prompt, during a sending, while a loading waits
# for the controller. nclnk runs from an interactive bash in the pane; after
# the signal the pane shows the shell's own screen again, the terminal is in
# line mode with echo, the exit status is 128 + the signal, "nclnk.cnf" holds
# what it held before (a setting changed in the dialog is only written at a
# normal end), no file is left behind, and the demo's emulator is gone.
#
# The exit status and the terminal modes are taken by a plain sh between bash
# and nclnk: an interactive bash restores the terminal itself after a job
# that a signal killed, which would hide a terminal left raw.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}

tmp=$(e2e_tmpdir)
mkdir -p "$tmp/work"
cd "$tmp/work"
mkdir cnc-demo # the demo makes its storage here
printf '0 7 3 ' >nclnk.cnf
for i in $(seq 1 60); do printf 'N%03dG1X%d.5Y-%d.25Z-1F100\r\n' "$i" "$i" "$i"; done >PROG
printf '2\r\n' >cikl
printf '1\r\n' >ciklf
printf 'N1G1X1\r\n' >F1
printf 'N2G1X2\r\n' >F2

cat >"$tmp/run.sh" <<'EOF'
#!/bin/sh
# TAG, then nclnk's arguments: how nclnk ended, and the terminal's modes after it.
tag=$1
shift
"$NCLNK" "$@"
echo "status-$tag:$?"
echo "tty-$tag:$(stty -a | tr ' ;' '\n\n' | grep -x -e icanon -e echo | tr '\n' ' ')"
EOF

e2e_start bash --norc --noprofile -i
e2e_type "PS1='PROMPT> '; export NCLNK='$bin/nclnk'"
e2e_send Enter
e2e_wait_for "PROMPT>"

work_menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
# The journal grows by design; nothing else may appear or go.
files() { ls -A | grep -vx nclnk-journal.csv | LC_ALL=C sort | tr '\n' ' '; }
files_before=$(files)
gone() { [ ! -e "/proc/$1" ]; }

run=0
# MOMENT SIGNAL NUMBER: start nclnk --demo, go to the moment, send the signal.
case_() {
    local moment=$1 sig=$2 num=$3 scale=0 pid sim
    run=$((run + 1))
    [ "$moment" = sending ] && scale=0.2
    e2e_type "clear; echo before-$run; sh '$tmp/run.sh' $run --demo --time-scale $scale"
    e2e_send Enter
    e2e_wait_for "Программа связи с УЧПУ"
    if [ "$moment" != start ]; then
        # The part size one step up, in memory only until a normal end.
        e2e_send Right Right Enter
        e2e_wait_for "РАЗМЕР ЧАСТИ"
        e2e_send Down Down Space
        e2e_wait_for "32К"
        e2e_send Enter
        e2e_wait_gone "РАЗМЕР ЧАСТИ"
        e2e_send Left Left
    fi
    case $moment in
    start) ;;
    pull-down)
        e2e_send Enter
        e2e_until 10 work_menu_shown || e2e_fail "the work menu did not open"
        ;;
    prompt | sending)
        e2e_send Enter
        e2e_until 10 work_menu_shown || e2e_fail "the work menu did not open"
        e2e_pick 0 2
        e2e_wait_for "Имя файла:"
        e2e_type PRO
        e2e_wait_for "Имя файла: PRO"
        if [ "$moment" = sending ]; then
            e2e_type G
            e2e_send Enter
            e2e_field "Имя устройства:" MP1
            e2e_until 10 e2e_row_has 13 "N001G1X1.5Y-1.25Z-1F100" || e2e_fail "the sending did not start"
        fi
        ;;
    loading)
        e2e_send Right Enter
        e2e_wait_for "ПОДГОТОВКА УП"
        e2e_pick 0 2 4
        e2e_wait_for "Ожидание" 20
        ;;
    esac
    pid=$(e2e_pid nclnk) || e2e_fail "$moment: no nclnk process"
    sim=$(e2e_pid nclnk-sim) || e2e_fail "$moment: no demo emulator below nclnk"
    kill -s "$sig" "$pid"
    e2e_wait_for "tty-$run:"
    e2e_capture | grep -qx "status-$run:$((128 + num))" ||
        e2e_fail "$moment, SIG$sig: not the exit status $((128 + num))"
    e2e_capture | grep -qxE "tty-$run:icanon echo *" || e2e_fail "$moment, SIG$sig: the terminal is not in line mode with echo"
    e2e_shows "before-$run" || e2e_fail "$moment, SIG$sig: the shell's screen did not come back"
    e2e_shows "РАБОТА С ЧПУ" && e2e_fail "$moment, SIG$sig: the program's screen stayed"
    [ "$(cat nclnk.cnf)" = "0 7 3 " ] || e2e_fail "$moment, SIG$sig: nclnk.cnf holds '$(cat nclnk.cnf)'"
    [ "$(files)" = "$files_before" ] || e2e_fail "$moment, SIG$sig: files now: $(files), before: $files_before"
    e2e_until 5 gone "$sim" || e2e_fail "$moment, SIG$sig: the demo emulator $sim is still there"
    e2e_pass "$moment, SIG$sig: status $((128 + num)), terminal and nclnk.cnf as before, emulator gone"
}

for moment in start pull-down prompt sending loading; do
    case_ "$moment" TERM 15
    case_ "$moment" HUP 1
done

# A normal end writes the changed setting: what the signals did not.
run=$((run + 1))
e2e_type "clear; echo before-$run; sh '$tmp/run.sh' $run --demo --time-scale 0"
e2e_send Enter
e2e_wait_for "Программа связи с УЧПУ"
e2e_send Right Right Enter
e2e_wait_for "РАЗМЕР ЧАСТИ"
e2e_send Down Down Space
e2e_wait_for "32К"
e2e_send Enter
e2e_wait_gone "РАЗМЕР ЧАСТИ"
e2e_send Escape
e2e_wait_for "tty-$run:"
e2e_capture | grep -qx "status-$run:0" || e2e_fail "ESC did not end with status 0"
[ "$(cat nclnk.cnf)" = "0 7 4 0 0 0 " ] || e2e_fail "a normal end wrote '$(cat nclnk.cnf)', not the changed setting"
e2e_pass "a normal end writes the changed setting"

# The terminal itself goes away (its tmux session is killed) while a loading
# waits: the program and its emulator end, "nclnk.cnf" stays as it was.
cnf=$(cat nclnk.cnf)
e2e_start "$bin/nclnk" --demo --time-scale 0
e2e_wait_for "Программа связи с УЧПУ"
e2e_send Right Right Enter
e2e_wait_for "РАЗМЕР ЧАСТИ"
e2e_send Down Down Space
e2e_wait_for "64К"
e2e_send Enter
e2e_wait_gone "РАЗМЕР ЧАСТИ"
e2e_send Left Enter # from item 2 to item 1
e2e_wait_for "ПОДГОТОВКА УП"
e2e_pick 0 2 4
e2e_wait_for "Ожидание" 20
pid=$(e2e_pid nclnk) || e2e_fail "no nclnk process"
sim=$(e2e_pid nclnk-sim) || e2e_fail "no demo emulator below nclnk"
tmux -L "$E2E_SOCKET" kill-server
e2e_until 5 gone "$pid" || e2e_fail "nclnk still runs after its terminal went away"
e2e_until 5 gone "$sim" || e2e_fail "the demo emulator still runs after the terminal went away"
[ "$(cat nclnk.cnf)" = "$cnf" ] || e2e_fail "nclnk.cnf holds '$(cat nclnk.cnf)', not '$cnf'"
[ "$(files)" = "$files_before" ] || e2e_fail "files now: $(files), before: $files_before"
e2e_pass "the terminal gone in a loading wait: nclnk and its emulator end, nclnk.cnf as before"
