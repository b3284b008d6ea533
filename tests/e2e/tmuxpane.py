"""A private tmux server with one pane, for running wordmill in a real terminal.

Each Pane has its own server socket (under its own directory), so tests never meet each other
or a user's tmux. Waits are bounded polls of capture-pane; nothing here sleeps to make a point.
"""
import os
import re
import shutil
import subprocess
import time
from dataclasses import dataclass

# ANSI colour numbers as capture-pane reports them (bright ones are these + 8).
BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8)
BRIGHT_WHITE = WHITE + 8


def have_tmux():
    return shutil.which("tmux") is not None


@dataclass(frozen=True)
class Cell:
    ch: str
    fg: object  # an ANSI colour number (0-255), or None for the terminal's default
    bg: object
    reverse: bool = False  # reverse video


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
_OTHER_ESC = re.compile(r"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-Za-z]|[=>])")


def _apply_sgr(params, state):
    """Updates state (fg, bg, bold, reverse) by the parameters of one SGR sequence."""
    fg, bg, bold, reverse = state
    codes = [int(p) if p else 0 for p in re.split("[;:]", params)] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg, bg, bold, reverse = None, None, False, False
        elif c == 7:
            reverse = True
        elif c == 27:
            reverse = False
        elif c == 1:
            bold = True
        elif c == 22:
            bold = False
        elif 30 <= c <= 37:
            fg = c - 30
        elif c == 39:
            fg = None
        elif 40 <= c <= 47:
            bg = c - 40
        elif c == 49:
            bg = None
        elif 90 <= c <= 97:
            fg = c - 90 + 8
        elif 100 <= c <= 107:
            bg = c - 100 + 8
        elif c in (38, 48) and i + 1 < len(codes):
            if codes[i + 1] == 5 and i + 2 < len(codes):
                if c == 38:
                    fg = codes[i + 2]
                else:
                    bg = codes[i + 2]
                i += 2
            elif codes[i + 1] == 2:
                i += 4  # true colour: not used by the program's palette
        i += 1
    return fg, bg, bold, reverse


def parse_cells(text):
    """capture-pane -e -p output as rows of Cells. The attributes carry from one line to the next,
    as tmux writes only the changes. Bold on one of the eight base text colours counts as its
    bright colour, which is how a terminal without 16 colours shows bright white."""
    rows = []
    state = (None, None, False, False)
    for line in text.split("\n"):
        cells = []
        pos = 0
        while pos < len(line):
            if line[pos] == "\x1b":
                m = _SGR.match(line, pos)
                if m:
                    state = _apply_sgr(m.group(1), state)
                    pos = m.end()
                    continue
                m = _OTHER_ESC.match(line, pos)
                pos = m.end() if m else pos + 1
                continue
            fg, bg, bold, reverse = state
            if bold and fg is not None and fg < 8:
                fg += 8
            cells.append(Cell(line[pos], fg, bg, reverse))
            pos += 1
        rows.append(cells)
    return rows


class Pane:
    """One tmux server and its single pane running an interactive bash in cwd."""
    counter = 0

    def __init__(self, cwd, width=100, height=30):
        Pane.counter += 1
        self.cwd = cwd
        self.name = "wm%d_%d" % (os.getpid(), Pane.counter)
        self.sockdir = os.path.join(cwd, ".tmux")
        os.makedirs(self.sockdir, exist_ok=True)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("TMUX", "LC_"))}
        self.env.update(LANG="C.UTF-8", TMUX_TMPDIR=self.sockdir)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                  "-c", cwd, "env LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile")
        self.tmux("set-option", "-g", "status", "off")

    def tmux(self, *args):
        p = subprocess.run(["tmux", "-L", self.name] + list(args), env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if p.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), p.stderr.decode()))
        return p.stdout.decode("utf-8", errors="replace")

    def close(self):
        subprocess.run(["tmux", "-L", self.name, "kill-server"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)

    def type(self, line):
        """Types a command line and Enter into the shell."""
        self.tmux("send-keys", "-t", "0", "-l", line)
        self.tmux("send-keys", "-t", "0", "Enter")

    def keys(self, *names):
        """Sends keys by tmux name (Escape, Left, F1, Enter, x)."""
        self.tmux("send-keys", "-t", "0", *names)

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "0", "-x", str(width), "-y", str(height))

    def capture(self, colours=False, history=0):
        """The pane's text (wrapped lines joined); with history, that many lines of scrollback."""
        args = ["capture-pane", "-p", "-J", "-t", "0"]
        if colours:
            args.append("-e")
        if history:
            args += ["-S", str(-history)]
        return self.tmux(*args)

    def cells(self):
        """The visible pane as rows of Cells (row 1 of the screen is index 0)."""
        return parse_cells(self.capture(colours=True))

    def wait_for(self, predicate, what, timeout=10.0, history=0):
        """Polls the pane until predicate(text) holds; returns that text. On timeout fails with
        the last capture, so a broken screen shows in the test output."""
        if isinstance(predicate, str):
            needle = predicate
            predicate = lambda text: needle in text  # noqa: E731
        deadline = time.monotonic() + timeout
        while True:
            text = self.capture(history=history)
            if predicate(text):
                return text
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; the pane shows:\n%s" % (what, text))
            time.sleep(0.02)
