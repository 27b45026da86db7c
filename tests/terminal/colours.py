"""The start screen's colours read back through a terminal emulator (pyte).

nclnk runs on a pseudo-terminal for each terminal type; pyte plays the
terminal and its cells are compared with the PC attributes the start screen
puts there: each PC colour as that colour, intensity as the bright colour on
a terminal of 16 colours and as bold on one of 8, a bright background as its
dark colour, blink as blink; without colours, bold, reverse video for a
background lighter than the foreground, and blink.

Usage: colours.py NCLNK [TERM...]
"""

import fcntl
import os
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

import pyte

PC_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]

# Cells of the start screen with the attributes of its windows: (what, column,
# row, attribute). Text in the accent colour of the status line is found by
# its text; see accent_cells.
SAMPLES = [
    ("menu bar border", 0, 0, 0x16),
    ("menu bar accent (item 0)", 3, 1, 0x70),
    ("menu bar normal (item 1)", 19, 1, 0x07),
    ("title window border", 0, 3, 0x06),
    ("title text", 27, 6, 0x71),
    ("logo", 16, 9, 0x71),
    ("contact line", 6, 17, 0x71),
    ("status line border", 0, 20, 0x03),
    ("status line normal", 2, 21, 0x17),
    ("key help normal", 10, 23, 0x5F),
]
ACCENT_TEXT = "Нажмите ESC"
ACCENT = 0x8E  # blinking bright yellow on black

# The colours each terminal type has, as the presenter uses them.
TERMS = {"linux": 8, "screen": 8, "xterm": 8, "tmux": 8, "rxvt": 8,
         "xterm-256color": 16, "vt100": 0}


class Screen(pyte.Screen):
    """pyte's screen, also keeping for each cell whether it was drawn
    blinking, in SGR bold (1) or in a bright foreground (90..97): pyte
    itself has no blink and counts a bright foreground as bold."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.pen = {"blink": False, "bold": False, "bright": False}
        self.extra = {}

    def select_graphic_rendition(self, *attrs):
        super().select_graphic_rendition(*attrs)
        attrs = list(attrs) or [0]
        i = 0
        while i < len(attrs):
            a = attrs[i]
            if a == 0:
                self.pen = {"blink": False, "bold": False, "bright": False}
            elif a == 1:
                self.pen["bold"] = True
            elif a == 22:
                self.pen["bold"] = False
            elif a == 5:
                self.pen["blink"] = True
            elif a == 25:
                self.pen["blink"] = False
            elif 30 <= a <= 37 or a == 39:
                self.pen["bright"] = False
            elif 90 <= a <= 97:
                self.pen["bright"] = True
            elif a in (38, 48):  # extended colour: its arguments are no attributes
                i += 2 if i + 1 < len(attrs) and attrs[i + 1] == 5 else 4
            i += 1

    def draw(self, data):
        for ch in data:
            super().draw(ch)
            self.extra[(self.cursor.y, self.cursor.x - 1)] = dict(self.pen)


def run(nclnk, term, check):
    """Runs nclnk on TERM until its start screen is complete; check(screen)
    then lists what is wrong there. Returns that list, with the problems of
    the run (a screen not complete, no exit 0 after ESC ESC)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    work = tempfile.mkdtemp(prefix="nclnk-colours.")
    env = dict(os.environ, TERM=term, LC_ALL="C.UTF-8")
    env.pop("NCLNK_COM1", None)
    proc = subprocess.Popen([nclnk, "--com1", "/nonexistent", "--time-scale", "0"],
                            stdin=slave, stdout=slave, stderr=slave, env=env, cwd=work,
                            start_new_session=True)
    os.close(slave)
    screen = Screen(80, 25)
    stream = pyte.ByteStream(screen)

    def pump(seconds, until=None):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if until and until():
                return True
            r, _, _ = select.select([master], [], [], 0.05)
            if r:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    return False
                if not data:
                    return False
                stream.feed(data)
        return bool(until and until())

    def complete():
        rows = screen.display
        return ACCENT_TEXT in rows[21] and "ВЫХОД" in rows[23] and "nclnk" in rows[17]

    problems = []
    if pump(10, complete):
        pump(0.2)  # whatever was still on its way
        problems += check(screen)
    else:
        problems.append("the start screen did not come complete:\n  " +
                        "\n  ".join(screen.display))
    # ESC answers the port message, the second one ends the program.
    os.write(master, b"\x1b")
    pump(0.2)
    os.write(master, b"\x1b")
    try:
        status = proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        status = "did not end"
    if status != 0:
        problems.append("exit status %s after ESC ESC" % status)
    os.close(master)
    for f in os.listdir(work):
        os.unlink(os.path.join(work, f))
    os.rmdir(work)
    return problems


def expected(attr, colours):
    fg, bg = attr & 7, (attr >> 4) & 7
    intense, blink = bool(attr & 0x08), bool(attr & 0x80)
    if colours == 16:
        return dict(fg=PC_COLOURS[fg], bg=PC_COLOURS[bg], bright=intense, bold=False,
                    reverse=False, blink=blink)
    if colours == 8:
        return dict(fg=PC_COLOURS[fg], bg=PC_COLOURS[bg], bright=False, bold=intense,
                    reverse=False, blink=blink)
    return dict(fg="default", bg="default", bright=False, bold=intense, reverse=bg > fg,
                blink=blink)


def seen(screen, col, row):
    c = screen.buffer[row][col]
    x = screen.extra.get((row, col), {"blink": False, "bold": False, "bright": False})
    return dict(fg=c.fg, bg=c.bg, bright=x["bright"], bold=x["bold"], reverse=c.reverse,
                blink=x["blink"])


def accent_cells(screen):
    row = screen.display[21]
    at = row.find(ACCENT_TEXT)
    if at < 0:
        return []
    return [("status line accent " + repr(ch), at + i, 21, ACCENT)
            for i, ch in enumerate(ACCENT_TEXT) if ch != " "]


def main():
    nclnk = os.path.abspath(sys.argv[1])
    terms = sys.argv[2:] or list(TERMS)
    failures = 0
    for term in terms:
        colours = TERMS[term]

        def check(screen):
            out = []
            for what, col, row, attr in SAMPLES + accent_cells(screen):
                want, got = expected(attr, colours), seen(screen, col, row)
                if want != got:
                    out.append("%s at %d,%d (attribute %02X, %r): want %s, got %s" % (
                        what, col, row, attr, screen.buffer[row][col].data, want, got))
            return out

        problems = run(nclnk, term, check)
        if problems:
            failures += 1
            print("FAIL: TERM=%s (%d colours)" % (term, colours))
            for p in problems:
                print("  " + p)
        else:
            print("PASS: TERM=%s (%d colours): every attribute of the start screen" %
                  (term, colours))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
