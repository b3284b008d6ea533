"""Helpers for running the built wordmill binary headless and reading its screens."""
import atexit
import os
import shutil
import subprocess
import tempfile
import unicodedata
from dataclasses import dataclass, field

BIN = os.environ.get("WORDMILL_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build-test", "wordmill")
SRC = os.environ.get("WORDMILL_SRC") or os.path.join(os.path.dirname(__file__), "..", "..")


@dataclass
class Result:
    status: int
    stdout: bytes
    stderr: bytes
    screens: list = field(default_factory=list)  # each a list of 25 strings (rows 1..25)

    @property
    def last(self):
        return self.screens[-1]

    def row(self, n, screen=-1):
        """Row n (1-based) of a screen, trailing blanks removed."""
        return self.screens[screen][n - 1]


def columns(text):
    """The terminal columns a text takes: two for a wide character, none for a mark or a joiner."""
    n = 0
    for ch in text:
        if unicodedata.category(ch) in ("Mn", "Me") or ch == "\u200d":
            continue
        n += 2 if unicodedata.east_asian_width(ch) in "WF" else 1
    return n


# A wide, a combined and a broken name, as bytes: the frame must stay straight with each.
ODD_NAMES = ("第第第".encode(), "cafe\u0301".encode(), b"bad\xe7\xac\xff")


def parse_screens(out: bytes):
    """Headless output: per screen 25 lines then a line holding one form feed."""
    lines = out.decode("utf-8", errors="replace").split("\n")
    screens, cur = [], []
    for line in lines:
        if line == "\f":
            if len(cur) != 25:
                raise AssertionError(f"screen of {len(cur)} lines: {cur!r}")
            screens.append(cur)
            cur = []
        else:
            cur.append(line)
    if cur and cur != [""]:
        raise AssertionError(f"trailing output after the last screen: {cur!r}")
    return screens


def drop_root():
    """For preexec_fn: run as the unprivileged user "nobody" when started as root, so that file
    permissions hold (root reads any file)."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)


def _reachable_copy(path):
    """The binary in a directory of its own that everyone may enter (a link, or a copy on another
    file system), removed when the tests end."""
    d = tempfile.mkdtemp(prefix="wordmill-bin-")
    atexit.register(shutil.rmtree, d, True)
    os.chmod(d, 0o755)
    copy = os.path.join(d, "wordmill")
    try:
        os.link(path, copy)
    except OSError:
        shutil.copy2(path, copy)
    os.chmod(copy, 0o755)
    return copy


# The tests that run the program as "nobody" (drop_root) must reach it, but the build may lie
# under a directory only its owner can enter (a checkout in /root, or in a home directory of
# mode 0700): when root runs the tests, every test runs the program from such a copy.
if os.geteuid() == 0 and os.path.isfile(BIN):
    BIN = _reachable_copy(os.path.abspath(BIN))


def nobody_bin():
    """The binary where "nobody" may run it."""
    return os.path.abspath(BIN)


def run(args, keys=b"", cwd=None, env=None, timeout=60, preexec_fn=None, as_nobody=False):
    """Runs wordmill headless (pipes for standard input and output); as_nobody runs it as the
    user "nobody" when the tests run as root."""
    binary = os.path.abspath(BIN)
    if as_nobody:
        preexec_fn = drop_root
    e = dict(os.environ)
    if env:
        e.update(env)
    # The keys are in the pipe before the program starts, so that a poll early in the run sees
    # them however slowly this process gets to write.
    r, w = os.pipe()
    try:
        os.write(w, keys)  # tests type far less than a pipe holds
        os.close(w)
        w = -1
        p = subprocess.run([binary] + list(args), stdin=r, cwd=cwd, env=e,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                           preexec_fn=preexec_fn)
    finally:
        os.close(r)
        if w >= 0:
            os.close(w)
    return Result(p.returncode, p.stdout, p.stderr, parse_screens(p.stdout))
