#!/usr/bin/env bash
# nclnk-sim's command line: help, version, usage errors, and a --pty run that
# prints its path, makes its storage, logs and ends cleanly on SIGTERM.
set -u
sim="${NCLNK_BINARY_DIR:?}/nclnk-sim"
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$sim" --help) || fail "--help exit status $?"
for opt in --pty DEVICE --speed --storage --cycle --quiet-ms --close-ms --log --no-ack \
  --noise --hangup-after --parent --link --baud-limit --help --version; do
  [ "$(grep -c -- "^  $opt " <<<"$out")" = 1 ] || fail "--help has no line of its own for $opt"
done
"$sim" --version | grep -q '^nclnk-sim [0-9]' || fail "--version"

for args in "" "--bogus" "--pty --speed 1234" "--pty --speed" "--pty /dev/ttyS0" \
  "--pty --cycle x" "--pty --noise -1" "--pty --help=1" "--pty --baud-limit 0" "a b" \
  "/dev/ttyS0 --link $work/l" "--listen 127.0.0.1:0 --link $work/l" "--pty --link="; do
  # shellcheck disable=SC2086
  "$sim" $args >"$work/out" 2>"$work/err" </dev/null
  st=$?
  [ $st = 2 ] || fail "'$args': exit status $st, not 2"
  [ -s "$work/err" ] || fail "'$args': no message on stderr"
  [ -s "$work/out" ] && fail "'$args': wrote to stdout"
done

"$sim" /nonexistent/tty --storage "$work/s0" 2>"$work/err"
[ $? = 1 ] || fail "a missing device must give status 1"
grep -q /nonexistent/tty "$work/err" || fail "the message must name the device"

# --link replaces only a link: a file in its place stays, and nothing starts.
echo keep >"$work/taken"
"$sim" --pty --link "$work/taken" --storage "$work/s0" >/dev/null 2>"$work/err"
[ $? = 1 ] || fail "--link over a file must give status 1"
[ "$(cat "$work/taken")" = keep ] || fail "--link replaced a file"
grep -q "no symbolic link" "$work/err" || fail "--link over a file: $(cat "$work/err")"

cd "$work" || exit 1
coproc SIM { exec "$sim" --pty --storage "$work/cnc" --log "$work/log" --link "$work/dev"; }
pid=$SIM_PID
read -r -t 5 path <&"${SIM[0]}" || fail "no path on stdout"
[ -c "$path" ] || fail "'$path' is not a terminal device"
[ "$(readlink "$work/dev")" = "$path" ] || fail "--link does not lead to $path"
# Unplugged: the link goes; plugged in: a new path is told and the link leads there.
kill -USR1 "$pid"
for _ in $(seq 50); do [ -L "$work/dev" ] || break; sleep 0.1; done
[ -L "$work/dev" ] && fail "the link stayed after SIGUSR1"
kill -USR2 "$pid"
read -r -t 5 path <&"${SIM[0]}" || fail "no new path on stdout after SIGUSR2"
[ -c "$path" ] && [ "$(readlink "$work/dev")" = "$path" ] || fail "after SIGUSR2 the link does not lead to $path"
grep -q "unplugged" "$work/log" || fail "the log does not say it unplugged"
for d in MP0 MP1 MP2 MP3; do [ -d "$work/cnc/$d" ] || fail "no storage folder $d"; done
kill -TERM "$pid"
wait "$pid"
st=$?
pid=
[ $st = 0 ] || fail "SIGTERM: exit status $st"
grep -q "serving $path" "$work/log" || fail "the log does not say what it served"
grep -q "stopped by a signal" "$work/log" || fail "the log does not say how it ended"
[ -L "$work/dev" ] && fail "the link stayed after the end"
echo ok
