#!/usr/bin/env bash
# What the README and the manual page tell a new user about the keys and the
# devices: F2 clears the listing window in the pull-down menus only (the menu
# bar has no F2), and the controller's devices MP0 to MP3 are named, with
# what the demo holds on them.
set -euo pipefail
src=${NCLNK_SOURCE_DIR:?NCLNK_SOURCE_DIR must name the source directory}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
for doc in "$src/README.md" "$src/docs/nclnk.1"; do
    name=${doc#"$src"/}
    # Manual-page escapes and line breaks out of the way: one line per sentence.
    text=$(sed -e 's/\\-/-/g' -e 's/^\.[A-Z]* //' "$doc" | tr '\n' ' ' | sed 's/\. /.\n/g')
    f2=$(grep -F "F2 clears" <<<"$text") || fail "$name does not say what F2 does"
    while IFS= read -r s; do
        grep -qF "pull-down" <<<"$s" || fail "$name: F2 without the pull-down menus: $s"
    done <<<"$f2"
    for dev in MP0 MP1 MP2 MP3; do
        grep -qw "$dev" <<<"$text" || fail "$name does not name the device $dev"
    done
    grep -F "MP0" <<<"$text" | grep -qF "KONTUR" ||
        fail "$name does not say what the demo holds on its devices"
done
echo "PASS: keys and devices in the README and the manual page"
