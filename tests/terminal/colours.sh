#!/usr/bin/env bash
# The start screen's attributes on the terminals an operator meets (the Linux
# console, screen, xterm, tmux, rxvt: 8 colours and 64 colour pairs;
# xterm-256color; vt100 without colours), read back through pyte, Debian's
# terminal emulator (python3-pyte; scripts/deps installs it).
set -euo pipefail
src=${NCLNK_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
bin=${NCLNK_BINARY_DIR:-$src/build}
# Debian's own interpreter, which has Debian's pyte.
py=/usr/bin/python3
"$py" -c 'import pyte' 2>/dev/null || {
    echo "FAIL: pyte is missing (scripts/deps installs python3-pyte)" >&2
    exit 1
}
exec "$py" "$src/tests/terminal/colours.py" "$bin/nclnk" linux screen xterm tmux rxvt xterm-256color vt100
