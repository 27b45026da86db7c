#!/usr/bin/env bash
# scripts/demo runs the demo in a folder of its own, demo/ beside the sources
# (created on first use, ignored by git), wherever it is started from, and
# says which devices the emulated controller has. The build step is left out:
# the script's copy sits in a scratch tree whose build-demo/ holds the built
# programs, and cmake on PATH only notes that it was asked. It asks for the
# packages of the two programs only: dpkg-query on PATH notes what was asked.
set -euo pipefail
. "$NCLNK_SOURCE_DIR/tests/e2e/lib.sh"
src=$NCLNK_SOURCE_DIR
tmp=$(e2e_tmpdir)
root=$tmp/root
mkdir -p "$root/scripts" "$root/build-demo" "$tmp/bin" "$tmp/elsewhere"
cp "$src/scripts/demo" "$src/scripts/deps" "$root/scripts/"
ln -s "$NCLNK_BINARY_DIR/nclnk" "$root/build-demo/nclnk"
ln -s "$NCLNK_BINARY_DIR/nclnk-sim" "$root/build-demo/nclnk-sim"
printf '#!/bin/sh\necho "$@" >>"%s"\n' "$tmp/cmake.log" >"$tmp/bin/cmake"
# Every package is there; each one asked about is noted.
printf '#!/bin/sh\necho "$@" >>"%s"\necho "install ok installed"\n' "$tmp/dpkg.log" >"$tmp/bin/dpkg-query"
chmod +x "$tmp/bin/cmake" "$tmp/bin/dpkg-query"

run_demo() {
    cd "$tmp/elsewhere"
    # The shell stays after the demo, so the terminal it gives back is read.
    e2e_start "PATH='$tmp/bin':\"\$PATH\" '$root/scripts/demo' --time-scale 0; echo \"status:\$?\"; read x"
    e2e_wait_for "Программа связи с УЧПУ M7420"
    local pid
    pid=$(e2e_pid nclnk) || e2e_fail "no nclnk below scripts/demo"
    [ "$(readlink "/proc/$pid/cwd")" = "$root/demo" ] ||
        e2e_fail "nclnk runs in $(readlink "/proc/$pid/cwd"), not in $root/demo"
    e2e_send Escape
    e2e_wait_for "status:0"
}

run_demo
grep -q -- "--build build-demo" "$tmp/cmake.log" || e2e_fail "scripts/demo did not build: $(cat "$tmp/cmake.log")"
grep -q -- "-DNCLNK_TESTS=OFF" "$tmp/cmake.log" || e2e_fail "scripts/demo builds the tests: $(cat "$tmp/cmake.log")"
for p in g++ cmake libncurses-dev; do
    grep -qw -- "$p" "$tmp/dpkg.log" || e2e_fail "scripts/demo did not ask for $p"
done
for p in chromium ser2net python3-pyte tmux libgtest-dev libbenchmark-dev; do
    ! grep -qw -- "$p" "$tmp/dpkg.log" || e2e_fail "scripts/demo asks for $p, which only the tests need"
done
[ -d "$root/demo/cnc-demo/MP0" ] || e2e_fail "no emulator storage in demo/"
[ -f "$root/demo/nclnk.cnf" ] || e2e_fail "no nclnk.cnf in demo/"
[ ! -e "$root/cnc-demo" ] && [ ! -e "$root/nclnk.cnf" ] || e2e_fail "the demo left files among the sources"
[ -z "$(ls -A "$tmp/elsewhere")" ] || e2e_fail "the demo left files where it was started"
e2e_shows "nclnk demo in demo/: controller devices MP0..MP3, sample programs on MP0" || e2e_fail "scripts/demo did not name the devices"
e2e_pass "first run creates demo/ and runs there"

run_demo # demo/ is there already
e2e_pass "a second run uses demo/ again"

if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    for f in demo/nclnk.cnf demo/cnc-demo/MP0/KONTUR; do
        git -C "$src" check-ignore -q "$f" || e2e_fail "git does not ignore $f"
    done
    e2e_pass "git ignores demo/"
fi
