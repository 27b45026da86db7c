# End-to-end tests in a real terminal: a command runs in a detached tmux
# session of exactly 80 x 25 (no status line, 256 colours, UTF-8), the test
# types keys into it and reads the screen back. Source this file from a test
# script; every server it starts has a socket of its own and is killed when
# the script exits.
#
#   e2e_start CMD [ARG...]     start CMD in the session (one word: run by sh -c)
#   e2e_send KEY...            tmux key names: Up Down Left Right Enter Escape
#                              BSpace DC (Delete) F1 Space Tab, or "C-c" etc.
#   e2e_type TEXT              TEXT typed literally (UTF-8, Cyrillic works)
#   e2e_wait_for TEXT [SECS]   wait until the screen shows TEXT (a fixed
#                              string); on time-out: dump the screen, exit 1
#   e2e_wait_gone TEXT [SECS]  wait until TEXT is no longer shown
#   e2e_shows TEXT             status 0 when the screen shows TEXT now
#   e2e_capture                print the screen, 25 lines
#   e2e_capture_attrs          the same with the SGR escape sequences of colours
#   e2e_row N                  print row N (0..24) of the screen
#   e2e_wait_exit [SECS]       wait until the command ends and print its exit
#                              status (128 + N after signal N); exit 1 on time-out.
#                              The ended pane stays readable, but tmux adds a
#                              "Pane is dead" line at the bottom, which may
#                              scroll it up a row: read rows before the end.
#   e2e_running                status 0 while the command runs
#   e2e_pid [NAME]             the command's pid; with NAME, the first process
#                              below the pane named NAME (for a command line
#                              run by a shell)
#   e2e_signal SIG [NAME]      send SIG to that process
#   e2e_status_file            the file that gets the exit status when the
#                              command ends
#   e2e_fail MESSAGE           dump the screen, print MESSAGE, exit 1
#   e2e_pass MESSAGE           print "PASS: MESSAGE"
#   e2e_tmpdir                 a scratch folder (E2E_TMP), removed at exit
#   e2e_cleanup                kill the server and remove E2E_TMP; installed as
#                              the EXIT trap (call it from your own EXIT trap
#                              if you replace that)
#   e2e_until SECS CMD [ARG...]
#                              status 0 once CMD succeeds (tried every 50 ms),
#                              1 when it still fails after SECS
#   e2e_row_has N TEXT         status 0 when row N shows TEXT now
#   e2e_resize COLS ROWS       resize the session's window (the pane follows)
#   e2e_field PROMPT TEXT      wait until PROMPT shows, type TEXT, press Enter
#   e2e_pick FROM TO [ITEMS]   in a pull-down of ITEMS items (6) whose highlight
#                              is on item FROM: Down to item TO, then Enter
#   e2e_dir_text               the interior of nclnk's directory window (rows 4
#                              to 18, columns 36 to 78), blanks cut at the end
#   e2e_logged FILE TEXT [N]   status 0 when at least N (1) lines of FILE hold
#                              TEXT (a fixed string); a missing FILE holds none
#   e2e_holds FILE TEXT        status 0 when FILE is there and holds exactly
#                              TEXT (its last line end aside, as $(cat) reads it)
#   e2e_cpu_ticks PID          processor time PID has used, user + system, in
#                              clock ticks (getconf CLK_TCK a second)
#   e2e_sim_start [ARG...]     start "$NCLNK_BINARY_DIR/nclnk-sim --pty ARG..."
#                              in the background; sets E2E_SIM_PID and
#                              E2E_SIM_PTY (its pseudo-terminal); fails the
#                              script when no path comes within 10 s. Call it
#                              in the script's own shell, not in $(...): the
#                              emulator ends by itself soon after that shell
#                              (--parent), whatever EXIT trap is in place
#   e2e_sim_stop               end that emulator (SIGTERM) and wait for it
#   e2e_ser2net_start DEVICE [PORT]
#                              start ser2net with a raw tcp accepter on
#                              127.0.0.1:PORT (a free port when none; kept
#                              in E2E_S2N_PORT) whose serial side is DEVICE;
#                              sets E2E_S2N_PID; fails the script when it does
#                              not listen within 10 s. Again after a stop:
#                              the same port and device
#   e2e_ser2net_stop           end that ser2net and wait for it
#
# Settings (environment, before sourcing or before e2e_start):
#   E2E_TIMEOUT   default seconds for the waits (10)
#   E2E_TERM      TERM inside the session (tmux-256color, else screen-256color)
#   NCLNK_BINARY_DIR, NCLNK_SOURCE_DIR are passed through to the command.

if ! command -v tmux >/dev/null 2>&1; then
    echo "e2e: tmux is not installed (scripts/deps installs it)" >&2
    exit 1
fi

E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_SOCKET="nclnk-e2e-$$-${RANDOM}${RANDOM}"
E2E_SESSION=main
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/nclnk-e2e.XXXXXX")
if [ -z "${E2E_TERM:-}" ]; then
    if infocmp tmux-256color >/dev/null 2>&1; then
        E2E_TERM=tmux-256color
    else
        E2E_TERM=screen-256color
    fi
fi
# tmux and the command both need a UTF-8 character set for the Russian texts.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
*UTF-8* | *utf8* | *UTF8* | *utf-8*) ;;
*) export LC_ALL=C.UTF-8 ;;
esac

_e2e_tmux() { tmux -L "$E2E_SOCKET" -f "$E2E_TMP/tmux.conf" "$@"; }

e2e_cleanup() {
    tmux -L "$E2E_SOCKET" kill-server >/dev/null 2>&1 || true
    [ -n "${E2E_TMP:-}" ] && rm -rf "$E2E_TMP"
    return 0
}
trap e2e_cleanup EXIT

e2e_tmpdir() { echo "$E2E_TMP"; }

e2e_status_file() { echo "$E2E_TMP/status"; }

e2e_start() {
    cat >"$E2E_TMP/tmux.conf" <<EOF
set -g default-terminal "$E2E_TERM"
set -g status off
set -g remain-on-exit on
set -g escape-time 0
set -g history-limit 0
set -g default-size 80x25
EOF
    _e2e_tmux kill-session -t "$E2E_SESSION" >/dev/null 2>&1 || true
    rm -f "$E2E_TMP/status"
    # A small sh runs the command and writes its exit status to a file (tmux
    # itself does not always learn it); one word is a shell command line.
    local run='"$@"; s=$?; echo $s >"$0.tmp" && mv "$0.tmp" "$0"'
    [ $# -eq 1 ] && set -- sh -c "$1"
    if ! _e2e_tmux -u new-session -d -s "$E2E_SESSION" -x 80 -y 25 -c "$PWD" \
        sh -c "$run" "$E2E_TMP/status" "$@"; then
        echo "e2e: could not start tmux with: $*" >&2
        exit 1
    fi
    local size
    size=$(_e2e_tmux display-message -p -t "$E2E_SESSION" '#{pane_width}x#{pane_height}')
    if [ "$size" != 80x25 ]; then
        echo "e2e: the pane is $size, not 80x25" >&2
        exit 1
    fi
}

e2e_send() { _e2e_tmux send-keys -t "$E2E_SESSION" "$@"; }

e2e_type() { _e2e_tmux send-keys -t "$E2E_SESSION" -l -- "$1"; }

e2e_capture() { _e2e_tmux capture-pane -p -t "$E2E_SESSION"; }

e2e_capture_attrs() { _e2e_tmux capture-pane -p -e -t "$E2E_SESSION"; }

e2e_row() { e2e_capture | sed -n "$(($1 + 1))p"; }

e2e_shows() { e2e_capture | grep -qF -- "$1"; }

_e2e_dump() {
    {
        echo "---- screen (80x25) ----"
        e2e_capture 2>/dev/null | sed 's/$/|/' || true
        echo "------------------------"
    } >&2
}

e2e_fail() {
    _e2e_dump
    echo "FAIL: $*" >&2
    exit 1
}

e2e_pass() { echo "PASS: $*"; }

# _e2e_until SECS CONDITION...: 0 once CONDITION holds, 1 after SECS.
_e2e_until() {
    local secs=$1
    shift
    local end=$((SECONDS + secs))
    while :; do
        "$@" && return 0
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.05
    done
}

e2e_wait_for() {
    _e2e_until "${2:-$E2E_TIMEOUT}" e2e_shows "$1" ||
        e2e_fail "the screen did not show \"$1\" within ${2:-$E2E_TIMEOUT} s"
}

_e2e_not_shows() { ! e2e_shows "$1"; }

e2e_wait_gone() {
    _e2e_until "${2:-$E2E_TIMEOUT}" _e2e_not_shows "$1" ||
        e2e_fail "the screen still shows \"$1\" after ${2:-$E2E_TIMEOUT} s"
}

_e2e_pane() { _e2e_tmux display-message -p -t "$E2E_SESSION" "$1" 2>/dev/null; }

e2e_running() { [ ! -e "$E2E_TMP/status" ] && [ "$(_e2e_pane '#{pane_dead}')" = 0 ]; }

_e2e_ended() { [ -e "$E2E_TMP/status" ]; }

e2e_wait_exit() {
    _e2e_until "${1:-$E2E_TIMEOUT}" _e2e_ended ||
        e2e_fail "the command still runs after ${1:-$E2E_TIMEOUT} s"
    cat "$E2E_TMP/status"
}

# _e2e_children PID: the pids of its children.
_e2e_children() {
    local t
    for t in /proc/"$1"/task/*/children; do
        [ -r "$t" ] && cat "$t"
    done 2>/dev/null
}

# e2e_pid [NAME]: the command's pid (the child of the pane's sh), or with NAME
# the first process below the pane whose name (comm) is NAME.
e2e_pid() {
    local queue next p
    queue=$(_e2e_pane '#{pane_pid}')
    while [ -n "$queue" ]; do
        next=
        for p in $queue; do
            if [ -z "${1:-}" ]; then
                [ "$p" != "$(_e2e_pane '#{pane_pid}')" ] && echo "$p" && return 0
            elif [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "$1" ]; then
                echo "$p"
                return 0
            fi
            next="$next $(_e2e_children "$p")"
        done
        queue=$(echo $next)
    done
    return 1
}

e2e_signal() {
    local pid
    pid=$(e2e_pid "${2:-}") || e2e_fail "no process ${2:-of the command} to signal"
    kill -s "$1" "$pid"
}

# ---- waiting, screen rows, sizes, fields ----

e2e_until() { _e2e_until "$@"; }

e2e_row_has() { e2e_row "$1" | grep -qF -- "$2"; }

e2e_resize() { _e2e_tmux resize-window -t "$E2E_SESSION" -x "$1" -y "$2"; }

e2e_field() {
    e2e_wait_for "$1"
    e2e_type "$2"
    e2e_send Enter
}

e2e_pick() {
    local n=${3:-6} i
    for ((i = 0; i < ($2 - $1 + n) % n; i++)); do e2e_send Down; done
    e2e_send Enter
}

e2e_dir_text() {
    local l
    e2e_capture | sed -n '5,19p' | while IFS= read -r l; do printf '%s\n' "${l:36:43}"; done |
        sed 's/ *$//'
}

# ---- logs and processes ----

e2e_logged() { [ "$(grep -cF -- "$2" "$1" 2>/dev/null || true)" -ge "${3:-1}" ]; }
e2e_holds() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]; }

e2e_cpu_ticks() {
    local stat rest
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    # The name in parentheses may hold spaces: count the fields after it.
    rest=${stat##*) }
    set -- $rest
    echo $((${12} + ${13}))
}

# ---- the controller emulator on a pseudo-terminal ----

E2E_SIM_PID=
E2E_SIM_PTY=

e2e_sim_start() {
    local bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}
    local out="$E2E_TMP/sim.$RANDOM$RANDOM"
    "$bin/nclnk-sim" --pty --parent $$ "$@" >"$out.out" 2>"$out.err" &
    E2E_SIM_PID=$!
    _e2e_until 10 test -s "$out.out" ||
        e2e_fail "the emulator gave no pseudo-terminal: $(cat "$out.err")"
    E2E_SIM_PTY=$(head -n 1 "$out.out")
    [ -c "$E2E_SIM_PTY" ] || e2e_fail "the emulator's \"$E2E_SIM_PTY\" is no terminal device"
}

e2e_sim_stop() {
    [ -n "$E2E_SIM_PID" ] || return 0
    kill -TERM "$E2E_SIM_PID" 2>/dev/null || true
    wait "$E2E_SIM_PID" 2>/dev/null || true
    E2E_SIM_PID=
}

# ---- ser2net between the program and a serial device ----

E2E_S2N_PID=
E2E_S2N_PORT=

e2e_ser2net_start() {
    command -v ser2net >/dev/null || e2e_fail "ser2net is not installed (scripts/deps installs it)"
    if [ -z "$E2E_S2N_PORT" ]; then
        E2E_S2N_PORT=${2:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
        cat >"$E2E_TMP/ser2net.yaml" <<YAML
connection: &mill
  accepter: tcp,127.0.0.1,$E2E_S2N_PORT
  connector: serialdev,$1,local
YAML
    fi
    ser2net -n -d -c "$E2E_TMP/ser2net.yaml" >>"$E2E_TMP/ser2net.log" 2>&1 &
    E2E_S2N_PID=$!
    local hex
    hex=$(printf %04X "$E2E_S2N_PORT")
    _e2e_until 10 grep -q "0100007F:$hex 00000000:0000 0A" /proc/net/tcp ||
        e2e_fail "ser2net does not listen: $(cat "$E2E_TMP/ser2net.log")"
}

e2e_ser2net_stop() {
    [ -n "$E2E_S2N_PID" ] || return 0
    kill "$E2E_S2N_PID" 2>/dev/null || true
    wait "$E2E_S2N_PID" 2>/dev/null || true
    E2E_S2N_PID=
}
