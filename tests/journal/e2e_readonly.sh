#!/usr/bin/env bash
# A working folder that cannot be written: the program starts, says once in
# the status line that the journal cannot be written, and does its work: a
# file from the folder is sent to the demo controller whole. The trace says
# it once too. Run as root, the program runs as nobody, for whom the folder
# is read-only.
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
bin=${NCLNK_BINARY_DIR:?NCLNK_BINARY_DIR must name the build directory}

tmp=$(e2e_tmpdir)
chmod 755 "$tmp"
mkdir "$tmp/ro" "$tmp/out"
cd "$tmp/ro"
mkdir cnc-demo # the demo's storage stays writable
for i in $(seq 1 5); do printf 'N%03dG1X%d.5\r\n' "$i" "$i"; done >PROG
printf '0 7 5 ' >nclnk.cnf
chmod 777 cnc-demo "$tmp/out"
chmod 555 .

as=()
if [ "$(id -u)" = 0 ]; then
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    [ -x "$bin/nclnk" ] && "${as[@]}" test -x "$bin/nclnk" ||
        e2e_fail "nobody cannot run $bin/nclnk"
fi
e2e_start "${as[@]}" "$bin/nclnk" --demo --time-scale 0.05 --trace "$tmp/out/trace"
e2e_wait_for "Программа связи с УЧПУ"
e2e_wait_for "Журнал nclnk-journal.csv не записывается: нет прав на запись"
[ ! -e nclnk-journal.csv ] || e2e_fail "a journal appeared in the read-only folder"
e2e_pass "the status line says that the journal cannot be written"

e2e_send Enter
e2e_until 10 e2e_row_has 4 "КАТАЛОГ" || e2e_fail "the work menu did not open"
e2e_pick 0 2
e2e_field "Имя файла:" PROG
e2e_field "Имя устройства:" MP1
e2e_until 30 cmp -s <(tr -d '\r' <PROG) cnc-demo/MP1/PROG ||
    e2e_fail "the file did not reach the controller whole"
# The work menu comes back after the listing that follows the sending.
e2e_until 30 e2e_row_has 4 "КАТАЛОГ" || e2e_fail "the work menu did not come back"
e2e_shows "Журнал nclnk-journal.csv" && e2e_fail "the journal failure was said again"
e2e_pass "the sending went on without the journal"

e2e_send Escape
e2e_wait_for "РАБОТА С ЧПУ"
e2e_send Escape
status=$(e2e_wait_exit)
[ "$status" = 0 ] || e2e_fail "exit status $status after ESC, not 0"
[ "$(grep -c '# journal: ' "$tmp/out/trace")" = 1 ] ||
    e2e_fail "the trace does not say it once: $(grep '# journal' "$tmp/out/trace")"
e2e_pass "the trace says it once; the program ends normally"
