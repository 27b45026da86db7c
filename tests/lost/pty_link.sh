#!/usr/bin/env bash
# An adapter pulled out and plugged in again, in a real terminal: COM1 is a
# symbolic link kept by the emulator (nclnk-sim --pty --link), as
# /dev/serial/by-id keeps one. SIGUSR1 closes the pseudo-terminal (a hang-up)
# and takes the link away; SIGUSR2 plugs in a new pseudo-terminal behind the
# link. The program notices the loss by itself while it waits for a key, says
# so, opens the link again by name once a second, says when it is back, and
# a listing then shows the emulator's files. The trace holds the loss, each
# distinct reason a reopen failed for once, and the return.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/lib.sh"
bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}

cd "$(e2e_tmpdir)"
lost_storage
printf 'no terminal\n' >plain

e2e_sim_start --storage cnc --log sim.log --link "$PWD/line"
[ -L line ] || e2e_fail "the emulator made no link"
e2e_start "$bin/nclnk" --com1 "$PWD/line" --time-scale 0 --trace trace.txt
e2e_wait_for "РАБОТА С ЧПУ"



listing 1
e2e_pass "the line works through the link"

# Pulled out while the program waits for nothing but a key.
kill -USR1 "$E2E_SIM_PID"
e2e_until 10 e2e_logged sim.log "unplugged" || e2e_fail "the emulator did not unplug"
t0=$SECONDS
# Whatever the length of the folder's path, the message stays whole and
# names the link by its end.
e2e_wait_for "line): связь потеряна, ожидание её возврата" 5
e2e_pass "the loss is shown within $((SECONDS - t0)) s without a key"

# Two reasons for the reopen to fail, each for a few retries: the link is
# missing, then it leads to a file that is no terminal.
pid=$(e2e_pid)
c0=$(e2e_cpu_ticks "$pid")
sleep 2.5
ln -s "$PWD/plain" line
sleep 2.5
c1=$(e2e_cpu_ticks "$pid")
[ $((c1 - c0)) -le 25 ] || e2e_fail "$((c1 - c0)) ticks of processor time in 5 s of a lost line"
e2e_shows "связь потеряна" || e2e_fail "the loss is no longer shown while the line is away"

kill -USR2 "$E2E_SIM_PID"
t0=$SECONDS
e2e_wait_for "связь восстановлена" 5
e2e_pass "the return is shown within $((SECONDS - t0)) s, $((c1 - c0)) ticks used while lost"

listing 2
e2e_pass "a listing after the return shows the emulator's files"

# The trace: one loss, one return, and the failed reopens once per reason
# although each reason lasted several retries.
traced "line lost" || e2e_fail "the trace lacks the loss: $(grep '#' trace.txt)"
traced "line back" || e2e_fail "the trace lacks the return: $(grep '#' trace.txt)"
[ "$(traced_n 'line lost')" = 1 ] && [ "$(traced_n 'line back')" = 1 ] ||
    e2e_fail "not one loss and one return traced: $(grep '#' trace.txt)"
[ "$(traced_n 'reopen failed')" = 2 ] ||
    e2e_fail "not two failed reopens traced: $(grep 'reopen failed' trace.txt)"
grep 'reopen failed' trace.txt | head -1 | grep -q 'No such file' ||
    e2e_fail "the first reason is not the missing link: $(grep 'reopen failed' trace.txt)"
grep 'reopen failed' trace.txt | tail -1 | grep -qF 'tcgetattr' ||
    e2e_fail "the second reason is not the file that is no terminal: $(grep 'reopen failed' trace.txt)"
e2e_pass "the trace holds the loss, each reason once, and the return"

e2e_send Escape
status=$(e2e_wait_exit 30)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
e2e_pass "the program ends with status 0"
