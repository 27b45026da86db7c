#!/usr/bin/env bash
# The line hangs up in the middle of a transfer (nclnk-sim --hangup-after N,
# the emulator closing its end after N bytes): at moments spread over a
# directory listing and a sending, and while a loading waits for the
# controller's signal, the program neither crashes nor spins while it waits
# on the dead line, the lost line is reported (any key), and the program
# stays usable: the configuration dialog opens the line again (COM1 is a
# symbolic link moved to the next emulator), the next operation runs, and
# ESC ends the program with status 0.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}

cd "$(e2e_tmpdir)"
mkdir -p cnc/MP0 cnc/MP1 cnc/MP2 cnc/MP3
for f in CIKL CIKLF PROGA PROGB PROGC PROGD; do printf 'N1G90\nN2M30\n' >"cnc/MP0/$f"; done
for i in $(seq 1 20); do printf 'N%03dG1X%d.5Y-%d\r\n' "$i" "$i" "$i"; done >PROG

work_menu_shown() { e2e_row_has 4 "КАТАЛОГ"; }
work_menu_hidden() { ! work_menu_shown; }
proc_menu_shown() { e2e_row_has 4 "ПОДГОТОВКА УП"; }
proc_menu_hidden() { ! proc_menu_shown; }

first=1
# NAME [OPTION...]: an emulator logging to sim-NAME.log, reached through the
# link "line": the program's COM1 at its start, and after that through the
# configuration dialog, whose Enter sets the line up again.
connect() {
    e2e_sim_start --storage cnc --log "sim-$1.log" "${@:2}"
    ln -sfn "$E2E_SIM_PTY" line
    if [ "$first" = 1 ]; then
        e2e_start "$bin/nclnk" --com1 "$PWD/line" --time-scale 0
        e2e_wait_for "РАБОТА С ЧПУ"
        first=0
    else
        # The menu bar's highlight goes from item 0 to item 2 and back.
        e2e_send Right Right Enter
        e2e_wait_for "РАЗМЕР ЧАСТИ"
        e2e_send Enter
        e2e_wait_gone "РАЗМЕР ЧАСТИ"
        e2e_send Left Left
    fi
}
open_work_menu() {
    e2e_send Enter
    e2e_until 10 work_menu_shown || e2e_fail "the work menu did not open"
}
# The program waits on the dead line: two seconds of it cost a few ticks at
# most, and it has not ended the operation by itself. Prints the ticks.
idle_on_dead_line() { # WHAT MENU-TEST
    local pid t0 t1
    e2e_running || e2e_fail "$1: the program ended"
    pid=$(e2e_pid)
    t0=$(e2e_cpu_ticks "$pid")
    sleep 2
    t1=$(e2e_cpu_ticks "$pid") || e2e_fail "$1: the program ended"
    [ $((t1 - t0)) -le 20 ] || e2e_fail "$1: $((t1 - t0)) ticks of processor time in 2 s"
    "$2" && e2e_fail "$1: the operation ended without ESC"
    echo $((t1 - t0))
}

# KIND N ESCS: the operation (dir or send) on an emulator that hangs up
# after N bytes; at most ESCS presses of ESC end it.
hang() {
    local kind=$1 n=$2 escs=$3 ticks i
    connect "$n" --hangup-after "$n"
    open_work_menu
    if [ "$kind" = dir ]; then
        e2e_pick 0 0
        e2e_field "Имя устройства:" MP0
    else
        e2e_pick 0 2
        e2e_field "Имя файла:" PROG
        e2e_field "Имя устройства:" MP1
    fi
    e2e_until 10 e2e_logged "sim-$n.log" "hanging up after $n bytes" ||
        e2e_fail "the emulator did not hang up after $n bytes: $(tail -3 "sim-$n.log")"
    wait "$E2E_SIM_PID" || true
    E2E_SIM_PID=
    # The device is gone, and so is its link, as /dev/serial/by-id links go
    # when the adapter is pulled (its pseudo-terminal's number may be reused).
    rm -f line
    ticks=$(idle_on_dead_line "$kind, hang-up after $n bytes" work_menu_shown)
    # At most ESCS presses: a sending that notices the hang-up within a line
    # ends by itself, and only the refresh after it is left waiting.
    for ((i = 0; i < escs; i++)); do
        work_menu_shown && break
        e2e_send Escape
        sleep 0.4 # each ESC goes to the next wait on the line
    done
    e2e_until 10 work_menu_shown || e2e_fail "$kind, hang-up after $n bytes: no menu after ESC"
    sleep 0.3
    work_menu_shown || e2e_fail "$kind, hang-up after $n bytes: the menu did not stay"
    e2e_send Escape
    e2e_until 10 work_menu_hidden || e2e_fail "ESC did not close the work menu"
    e2e_pass "$kind, hang-up after $n bytes: $ticks ticks in 2 s of waiting, ESC ends it"
}

# The command of the listing is 15 bytes, the acknowledgement 1, the block
# of each line about 30 and the PC's DC3 DC1 after it 2.
hang dir 8 1  # in the middle of the command
hang dir 16 1 # right after the acknowledgement
hang dir 70 1 # in the block of the second line
# The sending: the command 19 bytes, ACK, four bytes and DC1, then "%" and
# a line of 14 bytes on each DC1. The directory refresh after it waits too.
hang send 22 2  # in the bytes after the acknowledgement
hang send 120 2 # in the seventh line

# The emulator goes away while a loading waits for its signal.
printf '2\r\n' >cikl
printf '1\r\n' >ciklf
printf 'P1\r\n' >F1
printf 'P2\r\n' >F2
connect loading
e2e_send Right Enter
e2e_until 10 proc_menu_shown || e2e_fail "the processing menu did not open"
e2e_pick 0 2 4
e2e_wait_for "Ожидание"
e2e_sim_stop
rm -f line
ticks=$(idle_on_dead_line "loading, hang-up in the wait for the signal" proc_menu_shown)
e2e_send Escape
e2e_wait_gone "Ожидание"
e2e_until 10 proc_menu_shown || e2e_fail "the processing menu did not come back after ESC"
e2e_send Escape
e2e_until 10 proc_menu_hidden || e2e_fail "ESC did not close the processing menu"
e2e_send Left # the menu bar's highlight back on item 0
e2e_pass "loading, hang-up in the wait for the signal: $ticks ticks in 2 s, ESC ends it"

# A working emulator once more: the program lists the device as at first.
connect last
open_work_menu
e2e_pick 0 0
e2e_field "Имя устройства:" MP0
e2e_until 10 e2e_logged sim-last.log "DIR MP0: 6 files" || e2e_fail "the listing was not asked for"
e2e_until 10 work_menu_shown || e2e_fail "the menu did not come back after the listing"
for f in CIKL CIKLF PROGA PROGB PROGC PROGD; do
    e2e_until 10 eval 'e2e_dir_text | grep -qE "^$f +[0-9]+$"' ||
        e2e_fail "the directory window lacks $f"
done
e2e_pass "after the hang-ups the line is set up again and the listing is complete"

e2e_send Escape
e2e_until 10 work_menu_hidden || e2e_fail "ESC did not close the work menu"
sleep 0.2
e2e_send Escape
status=$(e2e_wait_exit 30)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
e2e_pass "the program ends with status 0"
