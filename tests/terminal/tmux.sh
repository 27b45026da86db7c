#!/usr/bin/env bash
# The presenter and the key decoder in a real terminal (tmux, 80 x 25): the
# demo mode of test_terminal draws a frame and the PC glyphs and shows the
# code of every key; the terminal comes back after its end and after SIGTERM.
set -euo pipefail
src=${NCLNK_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$src/tests/e2e/lib.sh"
bin="${NCLNK_BINARY_DIR:-$src/build}/tests/test_terminal"
[ -x "$bin" ] || e2e_fail "no $bin"

# After the program: the exit status and whether the terminal is in line mode
# with echo again.
after='echo "after:$? $(stty -a | tr " " "\n" | grep -x -e icanon -e echo | tr "\n" " ")"; read -r x'

e2e_start "printf 'before the program\n'; NCLNK_TERMINAL_DEMO=1 '$bin'; $after"
e2e_wait_for "ДЕМО ЭКРАНА"
rep() { local i; for ((i = 0; i < $2; i++)); do printf '%s' "$1"; done; }
[ "$(e2e_row 0)" = "╔$(rep ═ 29) ДЕМО ЭКРАНА $(rep ═ 36)╗" ] || e2e_fail "top row: $(e2e_row 0)"
[ "$(e2e_row 24)" = "╚$(rep ═ 78)╝" ] || e2e_fail "bottom row: $(e2e_row 24)"
[ "$(e2e_row 12)" = "║$(rep ' ' 78)║" ] || e2e_fail "row 12: $(e2e_row 12)"
e2e_row 2 | grep -qF "║ ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂" || e2e_fail "glyphs: $(e2e_row 2)"
e2e_shows "x - выход" || e2e_fail "no key help"

key() { # tmux key name or text, expected code
    if [ "$1" = -l ]; then e2e_type "$2"; shift; else e2e_send "$1"; fi
    e2e_wait_for "Клавиша: КОД $(printf '%3d' "$2")" 5
}
key Up 200
key Down 208
key Left 203
key Right 205
key DC 211
key Home 199
key End 207
key PPage 201
key NPage 209
key IC 210
key F1 187
key F10 196
key F11 133 # scan codes 133 and 134 have bit 7 set already
key F12 134
key Enter 13
key BSpace 8
key Tab 9
key -l "Я" 159
key -l "ё" 241
key -l "q" 113
key Escape 27
e2e_send Escape Up # in one write: ESC ESC [ A
e2e_wait_for "КОД 200"
e2e_pass "frame, glyphs and key codes"

tmux -L "$E2E_SOCKET" resize-window -t "$E2E_SESSION" -x 60 -y 20
e2e_wait_for "Нужно окно 80x25, сейчас 60x20"
tmux -L "$E2E_SOCKET" resize-window -t "$E2E_SESSION" -x 80 -y 25
e2e_wait_for "ДЕМО ЭКРАНА"
e2e_shows "Клавиша: КОД 200" || e2e_fail "the screen lost its content after a resize"
e2e_pass "small terminal notice and resize"

e2e_type x
e2e_wait_for "after:5 icanon echo"
e2e_shows "before the program" || e2e_fail "the shell's screen did not come back"
e2e_shows "ДЕМО" && e2e_fail "the program's screen stayed after its end"
e2e_pass "normal end restores the terminal"

e2e_start "NCLNK_TERMINAL_DEMO=1 '$bin'; $after"
e2e_wait_for "ДЕМО ЭКРАНА"
e2e_signal TERM test_terminal
e2e_wait_for "after:143 icanon echo"
e2e_pass "SIGTERM restores the terminal"

# Job control: stopped from outside under an interactive shell, the terminal
# is the shell's again; after fg the screen comes back whole.
e2e_start bash --norc --noprofile -i
e2e_type "PS1='PROMPT> '"
e2e_send Enter
e2e_type "NCLNK_TERMINAL_DEMO=1 '$bin'"
e2e_send Enter
e2e_wait_for "ДЕМО ЭКРАНА"
e2e_send Up
e2e_wait_for "КОД 200"
e2e_signal TSTP test_terminal
e2e_wait_for "Stopped"
e2e_shows "ДЕМО" && e2e_fail "the program's screen stayed while it was stopped"
e2e_type "stty -a | grep -o -w -e icanon -e echo | tr '\n' ' '; echo"
e2e_send Enter
e2e_wait_for "icanon echo"
e2e_type fg
e2e_send Enter
e2e_wait_for "ДЕМО ЭКРАНА"
e2e_shows "КОД 200" || e2e_fail "the screen lost its content after fg"
e2e_send Down
e2e_wait_for "КОД 208"
e2e_type x
e2e_wait_gone "ДЕМО ЭКРАНА"
e2e_type 'echo "status:$?"'
e2e_send Enter
e2e_wait_for "status:5"
e2e_pass "stop and continue under job control"
