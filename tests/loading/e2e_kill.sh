#!/usr/bin/env bash
# The program killed with SIGKILL at random moments of loadings and of their
# continuations (at least 40 kills, several one after another for each
# workpiece), and at the steps of a part's CIKLF exchange where the PC's and
# the controller's number can part. Each time "ciklf" on the PC still holds
# a part number (the number, CR, LF), and a continuation runs to the last
# part: the emulator's executed.nc then holds this program's parts exactly
# once each, in order, for every workpiece, and nothing else; CIKLF names the
# last part on both sides. The journal of all the runs holds only whole
# lines: every one parses into its twelve fields.
set -euo pipefail
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/../e2e/lib.sh"
B=${NCLNK_BINARY_DIR:?}

cd "$(e2e_tmpdir)"
trap 'e2e_sim_stop; e2e_cleanup' EXIT

# The part number ciklf holds: exactly digits, CR, LF, between 1 and the count.
valid_ciklf() {
    [ -e ciklf ] || { echo "no ciklf" >&2; return 1; }
    local k
    if ! LC_ALL=C grep -qaxE '[1-9][0-9]*'$'\r' ciklf || [ "$(wc -l <ciklf)" != 1 ] ||
        [ "$(tail -c 2 ciklf | od -An -tx1 | tr -d ' \n')" != 0d0a ]; then
        echo "ciklf holds:$(od -An -c ciklf | tr -s ' ')" >&2
        return 1
    fi
    k=$(tr -d '\r\n' <ciklf)
    if [ "$k" -lt 1 ] || [ "$k" -gt "$n" ]; then
        echo "ciklf holds $k, not a part of 1..$n" >&2
        return 1
    fi
}

# executed.nc holds this program's parts 1..n, each once, in order, for each
# of $1 workpieces, and nothing else (the parts it holds are listed when not).
check_executed() {
    python3 - "$n" "$1" <<'PY'
import os, sys
n, works = int(sys.argv[1]), int(sys.argv[2])
parts = [open(f"F{i}", "rb").read().replace(b"\r", b"") for i in range(1, n + 1)]
data = open("cnc/executed.nc", "rb").read() if os.path.exists("cnc/executed.nc") else b""
if data != b"".join(parts) * works:
    ran, pos = [], 0
    while pos < len(data):
        hit = [i for i, p in enumerate(parts, 1) if data.startswith(p, pos)]
        if not hit:
            ran.append("?")
            break
        ran.append(str(hit[0]))
        pos += len(parts[hit[0] - 1])
    print(f"executed.nc holds the parts {' '.join(ran)}, not 1..{n} {works} times", file=sys.stderr)
    sys.exit(1)
PY
}

# The emulator's log has not grown for 0.35 s: with the line quiet for more
# than --quiet-ms, a part the controller was told of has started. A restart
# of the program by hand takes longer than that; the restart here does not,
# and the continuation replaces "F" at once.
sim_settled() {
    local size
    size=$(stat -c %s sim.log)
    sleep 0.35
    [ "$(stat -c %s sim.log)" = "$size" ]
}

# A continuation's refusal stands in the status line.
refused() { e2e_shows "ЗАГРУЗКА - с части 1"; }

# The continuation has ended: it wrote its end into the journal (more than
# $ends of them), or says that every part is placed already.
ends_now() { grep -c ',continue_end,' nclnk-journal.csv || true; }
settled() { e2e_shows "Все части уже загружены" || [ "$(ends_now)" -gt "$ends" ]; }

# ESC closes the processing menu once it is back, and ESC in the menu bar
# ends the program; apart, so that the two bytes are not one key sequence.
leave_menus() {
    e2e_until 30 e2e_row_has 4 "ПОДГОТОВКА УП" || e2e_fail "the processing menu did not come back"
    e2e_send Escape
    e2e_until 10 eval '! e2e_row_has 4 "ПОДГОТОВКА УП"' || e2e_fail "ESC did not close the menu"
    sleep 0.3
    e2e_send Escape
}

# A continuation to its end, then the program ended with status 0; executed.nc
# (for $2 workpieces) and CIKLF on both sides are checked. $1 says what
# killed the run before.
continue_to_end() {
    ends=$(ends_now)
    e2e_send Down Down Down Enter
    e2e_until $((n * 10)) settled || e2e_fail "$1: the continuation did not end"
    refused && e2e_fail "$1: the continuation refused"
    if e2e_shows "Все части уже загружены"; then
        e2e_send Enter
        e2e_wait_gone "Все части уже загружены"
    fi
    e2e_holds ciklf "$n"$'\r' || e2e_fail "$1: the PC's ciklf holds $(cat ciklf), not part $n"
    e2e_holds cnc/MP0/CIKLF "$n" || e2e_fail "$1: the controller's CIKLF does not name part $n"
    # The controller runs the last part once the line is quiet.
    e2e_until 5 check_executed "$2" 2>/dev/null || check_executed "$2" ||
        e2e_fail "$1: a part was lost, ran twice or is not this program's"
    [ ! -e zagruzka ] || e2e_fail "$1: the record of a part being placed is left"
    leave_menus
    status=$(e2e_wait_exit)
    [ "$status" = 0 ] || e2e_fail "$1: status $status after the continuation, not 0"
}

printf '0 7 0 ' >nclnk.cnf
{
    printf 'N1G0X0Y0Z5\r\n'
    for i in $(seq 2 400); do
        printf 'N%dG1X%d.5Y-%d.25Z-1F%d\r\n' "$i" $((i % 97)) $((i % 53)) $((100 + i % 7))
    done
} >prog.nc
"$B/nclnk" --prepare prog.nc --w 0 --part-size 2K >prepare.out
n=$(tr -dc 0-9 <cikl)
[ "$n" -ge 5 ] || e2e_fail "the program gave $n parts, not 5 or more"

e2e_sim_start --storage cnc --cycle 0.3 --quiet-ms 200 --log sim.log --hold-file hold

runs=0
run() {
    runs=$((runs + 1))
    e2e_start "$B/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0.005
    e2e_wait_for "ОБРАБОТКА УП"
    e2e_send Right Enter
    e2e_wait_for "ПРОДОЛЖЕНИЕ"
}

# A loading run to its end: the first workpiece.
run
e2e_send Down Down Enter
e2e_until $((n * 10)) e2e_holds cnc/MP0/CIKLF "$n" || e2e_fail "the first loading did not end"
e2e_wait_gone "   Загрузка   " # the box, not the end in the status line
leave_menus
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "the first loading did not end with status 0"
e2e_until 5 check_executed 1 2>/dev/null || check_executed 1 || e2e_fail "the first loading did not run every part once"
works=1

# seconds MS: MS milliseconds as seconds for sleep.
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# kill_now WHAT: the run killed; ciklf must still name a part.
kills=0
kill_now() {
    e2e_signal KILL
    status=$(e2e_wait_exit)
    [ "$status" = 137 ] || e2e_fail "$1: status $status after SIGKILL, not 137"
    kills=$((kills + 1))
    valid_ciklf || e2e_fail "$1: ciklf is not a part number"
    e2e_until 10 sim_settled || e2e_fail "the emulator's line is not quiet after the kill"
}

# Random moments over the start, the part cycle and the continuations' reading
# back, for each further workpiece: a loading killed, then up to four
# continuations killed one after another, then one to the end. The moments
# come from a fixed seed, so a failure can be run again.
RANDOM=25
while [ "$kills" -lt 40 ]; do
    works=$((works + 1))
    run
    e2e_send Down Down Enter
    d=$(seconds $((RANDOM % 5000)))
    sleep "$d"
    kill_now "workpiece $works: loading killed after $d s"
    what="loading killed after $d s"
    for _ in 1 2 3 4; do
        # Done already: the last part placed on both sides.
        if e2e_holds ciklf "$n"$'\r' && [ ! -e zagruzka ] && e2e_holds cnc/MP0/CIKLF "$n"; then break; fi
        run
        e2e_send Down Down Down Enter
        d=$(seconds $((RANDOM % 3000)))
        sleep "$d"
        refused && e2e_fail "workpiece $works: the continuation refused after: $what"
        kill_now "workpiece $works: continuation killed after $d s"
        what="$what, continuation killed after $d s"
    done
    run
    continue_to_end "workpiece $works: $what" "$works"
    e2e_pass "workpiece $works: $what; continued to part $n, every part ran once"
done
e2e_pass "$kills kills over $((works - 1)) workpieces; each ran this program's parts once, in order"

# stop_at STEP X PART FROM: holds the program (SIGSTOP) at a STEP of the
# X-th sending of "CIKLF" that the emulator's log records past byte FROM, as
# the bytes come in:
#   cmd    its command line has come: the controller has not the new number
#   end    the closing "%" has come: the controller stores its copy and
#          holds its acknowledgement back (kill_at tells it which), so the
#          program, held, never has it
#   after  the PC's ciklf names PART: both sides have it, the next part not
#          begun
stop_at() {
    python3 - "$1" "$2" "$3" "$4" "$(e2e_pid)" <<'PY'
import os, re, signal, sys, time
step, x, part, start, pid = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
command = b"COP,/TY1,CIKLF/MP0\r\n"
came = re.compile(rb"^ *\d+\.\d{3} <((?: [0-9A-F]{2})+) \|")
tail, seen, percents, rest = b"", 0, 0, b""


def written():
    try:
        return open("ciklf", "rb").read() == part.encode() + b"\r\n"
    except OSError:
        return False


def reached(lines):
    global tail, seen, percents
    for line in lines:
        m = came.match(line)
        if not m:
            continue
        for b in bytes.fromhex(m.group(1).decode()):
            if seen == x and b == 0x25:
                percents += 1  # the opening "%", then the closing one
            tail = (tail + bytes([b]))[-len(command):]
            if tail == command:
                seen += 1
                percents = 0
            if seen == x and (step == "cmd" or (step == "end" and percents == 2)):
                return True
    return step == "after" and seen == x and written()


end = time.monotonic() + 60
with open("sim.log", "rb") as log:
    log.seek(start)
    while True:
        if time.monotonic() > end:
            sys.exit(f"no {step} of CIKLF sending {x} within 60 s ({seen} seen)")
        chunk = log.read()
        *lines, rest = (rest + chunk).split(b"\n")
        if reached(lines):
            break
        if not chunk:
            time.sleep(0.002)
os.kill(pid, signal.SIGSTOP)
PY
}

# The sendings of "CIKLF" the emulator's log records, as the emulator counts
# them: each command line that came.
ciklf_sendings() {
    python3 - <<'PY'
import re
command = b"COP,/TY1,CIKLF/MP0\r\n"
came = re.compile(rb"^ *\d+\.\d{3} <((?: [0-9A-F]{2})+) \|")
data = b"".join(bytes.fromhex(m.group(1).decode()) for m in map(came.match, open("sim.log", "rb")) if m)
print(data.count(command))
PY
}

# kill_at STEP X PART FROM [PC]: in the run just started with its menu item
# chosen, the program held at that step and killed there. The state at the
# step is checked first, so that a stop that came too late does not pass for
# one in time; with PC, the PC's ciklf must name that part while held.
kill_at() {
    local step=$1 x=$2 part=$3 from=$4 pc=${5:-}
    stop_at "$step" "$x" "$part" "$from" || e2e_fail "$step of part $part: the program was not held there"
    [ -z "$pc" ] || e2e_holds ciklf "$pc"$'\r' ||
        e2e_fail "$step of part $part: the PC's ciklf holds $(cat ciklf), not the controller's $pc"
    case $step in
    cmd)
        ! e2e_holds cnc/MP0/CIKLF "$part" || e2e_fail "cmd of part $part: the controller has that CIKLF already"
        ;;
    end)
        e2e_until 5 e2e_holds cnc/MP0/CIKLF "$part" ||
            e2e_fail "end of part $part: the controller's CIKLF holds $(cat cnc/MP0/CIKLF)"
        ! e2e_holds ciklf "$part"$'\r' ||
            e2e_fail "end of part $part: the PC's ciklf names the part before the controller acknowledged its copy"
        e2e_holds ciklf.new "$part"$'\r' || e2e_fail "end of part $part: ciklf.new does not hold the number sent"
        grep -q "hold: sending $(cut -d' ' -f2 hold) of CIKLF stored" sim.log ||
            e2e_fail "end of part $part: the emulator did not hold back its acknowledgement"
        ;;
    after)
        e2e_holds cnc/MP0/CIKLF "$part" || e2e_fail "after part $part: the controller's CIKLF holds $(cat cnc/MP0/CIKLF)"
        ;;
    esac
    e2e_signal KILL
    status=$(e2e_wait_exit)
    rm -f hold
    [ "$status" = 137 ] || e2e_fail "$step of part $part: status $status after SIGKILL, not 137"
    valid_ciklf || e2e_fail "killed at $step of part $part: ciklf is not a part number"
    e2e_until 10 sim_settled || e2e_fail "the emulator's line is not quiet after the kill"
}

# One loading killed at each step of the CIKLF exchanges of parts 2, 3, n-1
# and n, each continuation killed at the next. A kill at "cmd" leaves the
# part with its number still to send (the continuation sends it and waits for
# the part), one at "end" or "after" the part after it to place. After a kill
# at "end" the controller is one part ahead: the continuation takes its
# number into the PC's ciklf before it places anything (it says so in the
# status window, but the progress of the next part covers that line at once,
# so the file is what shows it here).
works=$((works + 1))
steps=("cmd 2" "after 2" "end 3" "cmd $((n - 1))" "end $((n - 1))" "cmd $n" "end $n")
from=0
item="Down Down"
adopted=
for s in "${steps[@]}"; do
    set -- $s
    mark=$(stat -c %s sim.log)
    # The acknowledgement of the part's CIKLF is held back when the program
    # is to be held at its end.
    [ "$1" != end ] || printf 'CIKLF %d\n' $(($(ciklf_sendings) + $2 - from)) >hold
    run
    e2e_send $item Enter
    kill_at "$1" $(($2 - from)) "$2" "$mark" "$adopted"
    kills=$((kills + 1))
    pc=$(tr -d '\r\n' <ciklf)
    e2e_pass "held and killed at $1 of part $2 (PC $pc, controller $(cat cnc/MP0/CIKLF))"
    adopted=
    [ "$1" != end ] || adopted=$2
    if [ "$1" = cmd ]; then from=$(($2 - 1)); else from=$2; fi
    item="Down Down Down"
done
run
continue_to_end "killed at every step of CIKLF" "$works"
e2e_pass "killed at ${#steps[@]} steps of the CIKLF exchanges; every part ran once, in order"

# Every run wrote its start; the killed ones never wrote their end.
python3 - "$runs" "$((runs - kills))" <<'PY' || e2e_fail "the journal holds a torn or garbled line"
import csv, re, sys
starts, ends = int(sys.argv[1]), int(sys.argv[2])
with open("nclnk-journal.csv", newline="", encoding="utf-8") as f:
    raw = f.read()
assert raw.endswith("\r\n"), "the last line is not ended"
rows = list(csv.reader(raw.splitlines(keepends=True)))
head = ["time", "event", "port", "device", "controller_file", "disk_file", "bytes",
        "lines", "sha256", "result", "detail", "seconds"]
assert rows[0] == head, rows[0]
stamp = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
for n, r in enumerate(rows[1:], 2):
    assert len(r) == 12, f"line {n}: {r}"
    assert stamp.match(r[0]), f"line {n}: time {r[0]!r}"
    assert r[9] in ("ok", "aborted", "failed", "link lost"), f"line {n}: result {r[9]!r}"
    if r[8]:
        assert re.fullmatch(r"[0-9a-f]{64}", r[8]), f"line {n}: sha256 {r[8]!r}"
events = [r[1] for r in rows[1:]]
assert events.count("start") == starts, f"{events.count('start')} starts, not {starts}"
assert events.count("end") == ends, f"{events.count('end')} ends, not {ends}"
PY
e2e_pass "the journal of $runs runs, $kills of them killed, holds only whole lines"

table=$("$B/nclnk" --journal 3) || e2e_fail "nclnk --journal 3 exits with $?"
[ "$(printf '%s\n' "$table" | wc -l)" = 4 ] || e2e_fail "nclnk --journal 3 printed: $table"
printf '%s\n' "$table" | head -n 1 | grep -q '^time  *event  *port' ||
    e2e_fail "nclnk --journal 3: no column names first: $table"
printf '%s\n' "$table" | tail -n 1 | grep -q ' end ' || e2e_fail "the last event is not the end: $table"
e2e_pass "nclnk --journal 3 prints the last three events"
