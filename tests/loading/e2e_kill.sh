#!/usr/bin/env bash
# The program killed with SIGKILL at moments spread over a loading in parts:
# each time "ciklf" on the PC still holds a valid part number (the number, CR,
# LF), and a continuation from it runs to the last part. The journal of all
# the runs holds only whole lines: every one parses into its twelve fields.
set -euo pipefail
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/../e2e/lib.sh"
B=${NCLNK_BINARY_DIR:?}

cd "$(e2e_tmpdir)"
trap 'e2e_sim_stop; e2e_cleanup' EXIT

holds() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]; }
# The part number ciklf holds: exactly digits, CR, LF, between 1 and the count.
valid_ciklf() {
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

e2e_sim_start --storage cnc --cycle 0.3 --quiet-ms 200 --log sim.log

run() {
    e2e_start "$B/nclnk" --com1 "$E2E_SIM_PTY" --time-scale 0.005
    e2e_wait_for "ОБРАБОТКА УП"
    e2e_send Right Enter
    e2e_wait_for "ПРОДОЛЖЕНИЕ"
}

# A loading was run to its end before: the controller holds "CIKL", as it
# does for any continuation (which never sends it).
run
e2e_send Down Down Enter
e2e_until $((n * 10)) holds cnc/MP0/CIKLF "$n" || e2e_fail "the first loading did not end"
e2e_wait_gone "Загрузка"
e2e_send Escape
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Escape
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "the first loading did not end with status 0"

# Moments spread over the start and the part cycle of a loading of n parts.
delays=(0.1 0.5 1.0 1.6 2.3 3.1 4.0 5.0 6.2)
for delay in "${delays[@]}"; do
    run
    e2e_send Down Down Enter
    sleep "$delay"
    e2e_signal KILL
    status=$(e2e_wait_exit)
    [ "$status" = 137 ] || e2e_fail "status $status after SIGKILL, not 137"
    valid_ciklf || e2e_fail "killed after $delay s: ciklf is not a part number"
    k=$(tr -d '\r\n' <ciklf)

    run
    e2e_send Down Down Down Enter
    if [ "$k" -ge "$n" ]; then
        e2e_wait_for "Все части уже загружены"
        e2e_send Enter
        e2e_wait_gone "Все части уже загружены"
    else
        e2e_until $((n * 10)) holds ciklf "$n"$'\r' ||
            e2e_fail "the continuation from part $k did not reach part $n"
        e2e_wait_gone "Загрузка"
        e2e_wait_gone "Ожидание"
        holds cnc/MP0/CIKLF "$n" || e2e_fail "the controller's CIKLF does not name part $n"
    fi
    e2e_send Escape
    e2e_wait_for "РАБОТА С ЧПУ"
    e2e_send Escape
    status=$(e2e_wait_exit)
    [ "$status" = 0 ] || e2e_fail "status $status after the continuation, not 0"
    e2e_pass "killed after $delay s with part $k in ciklf; continued to part $n"
done

# 1 + 2 runs per kill started; the killed ones never wrote their end.
kills=${#delays[@]}
python3 - "$((1 + 2 * kills))" "$((1 + kills))" <<'PY' || e2e_fail "the journal holds a torn or garbled line"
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
e2e_pass "the journal of $((1 + 2 * kills)) runs, $kills of them killed, holds only whole lines"

table=$("$B/nclnk" --journal 3) || e2e_fail "nclnk --journal 3 exits with $?"
[ "$(printf '%s\n' "$table" | wc -l)" = 4 ] || e2e_fail "nclnk --journal 3 printed: $table"
printf '%s\n' "$table" | head -n 1 | grep -q '^time  *event  *port' ||
    e2e_fail "nclnk --journal 3: no column names first: $table"
printf '%s\n' "$table" | tail -n 1 | grep -q ' end ' || e2e_fail "the last event is not the end: $table"
e2e_pass "nclnk --journal 3 prints the last three events"
