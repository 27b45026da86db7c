#!/usr/bin/env bash
# The end-to-end library on trivial commands: size, terminal type and
# colours, UTF-8 both ways, keys, waits that fail with a dump, exit statuses.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

# Size, TERM, colours, UTF-8 output and literal typed text read back.
e2e_start bash -c 'stty size; echo "TERM=$TERM colors=$(tput colors)"; printf "hello Привет ╔═╗\n";
                   stty raw -echo; IFS= read -r -n 5 word; stty sane; echo "got:$word"; exit 3'
e2e_wait_for "hello Привет ╔═╗"
e2e_shows "25 80" || e2e_fail "the pane is not 25 rows by 80 columns"
e2e_shows "TERM=$E2E_TERM colors=256" || e2e_fail "TERM or colours wrong"
[ "$(e2e_row 0)" = "25 80" ] || e2e_fail "e2e_row 0 is \"$(e2e_row 0)\""
e2e_type "abДа"
e2e_send Enter
e2e_wait_for "got:abДа"
status=$(e2e_wait_exit)
[ "$status" = 3 ] || e2e_fail "exit status $status, expected 3"
e2e_pass "size, terminal type, UTF-8, typing, exit status"

# Key names arrive as the terminal's sequences.
e2e_start bash -c 'stty raw -echo; echo ready; seq=$(dd bs=1 count=7 2>/dev/null | od -An -tx1 | tr -d " \n");
                   stty sane; echo "keys:$seq"; read -r'
e2e_wait_for ready
e2e_send Up Escape Enter
e2e_send Down
e2e_wait_for "keys:1b5b411b0d1b5b"
e2e_send Enter
[ "$(e2e_wait_exit)" = 0 ] || e2e_fail "the key test did not end with 0"
e2e_pass "key names"

# A wait that times out fails the script and dumps the screen.
e2e_start bash -c 'echo "only this"; read -r'
e2e_wait_for "only this"
if out=$( (E2E_TIMEOUT=1 e2e_wait_for "never shown") 2>&1); then
    e2e_fail "e2e_wait_for succeeded on a text that is not shown"
fi
case "$out" in
*"---- screen (80x25) ----"*"only this"*"never shown"*) ;;
*) e2e_fail "no screen dump on time-out: $out" ;;
esac
e2e_running || e2e_fail "the command ended early"
e2e_send Enter
e2e_wait_exit >/dev/null
e2e_running && e2e_fail "e2e_running after the end"
e2e_wait_gone "never shown" 1
e2e_pass "time-out with dump, running, gone"

# A command killed by a signal reports 128 + its number.
e2e_start bash -c 'echo started; sleep 30'
e2e_wait_for started
e2e_signal TERM
status=$(e2e_wait_exit)
[ "$status" = 143 ] || e2e_fail "status after SIGTERM $status, expected 143"
e2e_pass "signal exit status"

# Colours can be read back.
e2e_start bash -c 'printf "\033[33;44mYB\033[0m\n"; read -r'
e2e_wait_for YB
e2e_capture_attrs | grep -q $'\033\\[33m\033\\[44mYB\\|\033\\[33;44mYB' ||
    e2e_fail "no colours in: $(e2e_capture_attrs | head -2 | cat -A)"
e2e_pass "colours"

echo "lib.sh self-test passed"
