#!/usr/bin/env python3
"""Holds whole runs of one wordmill build against another's: the report's CSV (every column),
the screens and the statistics record of a headless run, and the screens of runs cancelled with
Esc at chosen polls, over real trees and a generated adversarial one, under every kernel the
machine runs, several thread counts, with and without -u. Every output must equal the old
build's run with the portable kernel on one thread, byte for byte.

    python3 tests/compare_builds.py --old OLD/wordmill --new build/wordmill \
        [--tree DIR]... [--generated DIR] [--jobs N]

Not a test of the suite (CI has no second build); it prints each difference with the command
that shows it and ends with status 1 when there is one."""
import argparse
import concurrent.futures
import fcntl
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "e2e"))
from test_kernels import BLOCK, KIB, MIB, SLICE, chunky, machine_kernels  # noqa: E402

# Bytes of every class: letters and digits, each counted character, the openers and closers
# of the pairs, CR and LF, NUL and other controls, bytes from 0x80 up (no Ctrl-Z: it is placed).
ALPHABET = (b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" * 2 +
            b"     \n\n\n\r\r\t,.:;?!=+-{}/*()'" +
            b"\x00\x01\x7f\x80\xa0\xc3\xa9\xe7\xac\xac\xf0\x9f\xff\xfe\xbf")
TABLE = bytes(ALPHABET[i % len(ALPHABET)] for i in range(256))
# What a slice or block boundary may split: pairs, line ends, blank lines, a word, UTF-8.
TOKENS = [b"/*", b"(*", b":=", b"\r\n", b"\n\n", b"\r\n\r\n", b"\n\r\n", b"ab", b"a1",
          b"\r\r", b"*/", b"{}", b"\xc3\xa9", b"\xe7\xac\xac", b"\xf0\x9f\x98\x80", b"l'e",
          b"well-known", b"\xe7\xac"]


def noise(rnd, n):
    return rnd.randbytes(n).translate(TABLE)


def utf8_text(rnd, n):
    words = ["l'été", "café", "naïve", "well-known", "第一章", "日本語の文", "ภาษาไทย", "Ελληνικά",
             "don't", "x:=1;", "(*c*)", "/*c*/", "word", "Straße", "😀", "e\u0301"]
    out, size = [], 0
    while size < n:
        w = rnd.choice(words).encode() + rnd.choice([b" ", b"\n", b", ", b".\r\n", b"\n\n"])
        out.append(w)
        size += len(w)
    return b"".join(out)[:n]


def with_tokens_at(data, rnd, boundaries):
    """data with a token across each boundary, the boundary at each place within it in turn."""
    data = bytearray(data)
    for k, b in enumerate(boundaries):
        t = TOKENS[k % len(TOKENS)]
        at = b - (k // len(TOKENS)) % (len(t) + 1)
        if 0 <= at and at + len(t) <= len(data):
            data[at:at + len(t)] = t
    return bytes(data)


def generate(root):
    """The adversarial tree (about 150 MB)."""
    rnd = random.Random(31)
    os.makedirs(root, exist_ok=True)

    def put(sub, name, data):
        d = os.path.join(root, sub)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)

    for n in range(201):  # every size from 0 to 200 bytes
        put("small", "s%03d.txt" % n, noise(rnd, n))
    for n in range(0, 201, 7):
        put("small", "u%03d.txt" % n, utf8_text(rnd, n))
    # Around the slice size and the size from which files are sliced.
    for base in (SLICE, 2 * SLICE, 3 * SLICE):
        for d in (-1, 0, 1):
            data = noise(rnd, base + d)
            put("sizes", "n%d%+d.txt" % (base, d), data)
    # A Ctrl-Z at and around the block, read and slice boundaries.
    for b in (64 * KIB, BLOCK, SLICE, 2 * SLICE):
        for d in (-2, -1, 0, 1, 2):
            size = b + 70000 if b < MIB else 6 * MIB + 123
            data = bytearray(noise(rnd, size))
            data[b + d] = 26
            put("ctrlz", "z%d%+d.txt" % (b, d), bytes(data))
    data = bytearray(noise(rnd, 7 * MIB))
    data[5 * MIB + 3] = 26
    data[6 * MIB] = 26
    put("ctrlz", "twice.txt", bytes(data))
    # Files over 4 MiB with a token across every block boundary, each token at each slice
    # boundary across the files.
    for i in range(len(TOKENS)):
        size = 6 * MIB + 5 + i
        bounds = [b for b in range(BLOCK, size, BLOCK)]
        data = with_tokens_at(noise(rnd, size), rnd, bounds)
        data = bytearray(data)
        for j, s in enumerate(range(SLICE, size, SLICE)):
            t = TOKENS[(i + j) % len(TOKENS)]
            at = s - (i % (len(t) + 1))
            data[at:at + len(t)] = t
        put("straddle", "t%02d.txt" % i, bytes(data))
    # Files read whole (ahead, on the pool) of several blocks, a token across each block
    # boundary; small files with a Ctrl-Z somewhere.
    for i in range(24):
        size = rnd.randrange(BLOCK + 1, 4 * MIB)
        put("mid", "m%02d.txt" % i,
            with_tokens_at(noise(rnd, size), rnd, range(BLOCK - i, size, BLOCK)))
    for i in range(120):
        data = bytearray(noise(rnd, rnd.randrange(1, 300 * KIB)))
        data[rnd.randrange(len(data))] = 26
        put("smallz", "z%03d.txt" % i, bytes(data))
    for i in range(40):
        put("chunks", "c%02d.txt" % i, chunky(rnd, rnd.choice([70000, 300000, 4 * MIB + 4096])))
    # Text of one kind only, sliced: CR LF lines, bare CRs, blank lines, program text, UTF-8.
    line = b"x := y + 1, (* note *) /* c */ if (a == b) { return -1; }\r\n"
    put("kinds", "crlf.txt", line * (5 * MIB // len(line)))
    put("kinds", "cr.txt", (b"abc def\r" * (5 * MIB // 8))[:5 * MIB + 1])
    put("kinds", "blank.txt", b"\n" * (5 * MIB - 1) + b"a")
    put("kinds", "blankcrlf.txt", b"\r\n" * (5 * MIB // 2 + 1))
    put("kinds", "utf8.txt", utf8_text(rnd, 9 * MIB))
    put("kinds", "nul.txt", b"\x00" * (4 * MIB) + b"word\n")
    put("kinds", "high.txt", bytes(range(128, 256)) * (5 * MIB // 128))
    put("kinds", "stars.txt", b"*" * (4 * MIB + 1) + b"/")
    put("kinds", "pairs.txt", b"/*(*:=" * (5 * MIB // 6))


def run(binary, args, cwd, env, keys=b""):
    e = dict(os.environ)
    e.pop("WORDMILL_KERNEL", None)
    e.pop("WORDMILL_THREADS", None)
    e.update(env)
    # The keys are in the pipe before the program starts, so that each poll sees the same ones
    # however fast the run is.
    r, w = os.pipe()
    try:
        if len(keys) > 60000:
            fcntl.fcntl(w, 1031, len(keys) + 4096)  # F_SETPIPE_SZ
        os.write(w, keys)
        os.close(w)
        w = -1
        p = subprocess.run([binary] + args, stdin=r, cwd=cwd, env=e, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=900)
    finally:
        os.close(r)
        if w >= 0:
            os.close(w)
    return p.returncode, p.stdout, p.stderr


def names_in(tree, shuffled):
    """The files "**" matches in tree, as plain names after "--": in the walk's order, or
    shuffled (directories interleaved, some named twice)."""
    out = []
    for root, dirs, files in os.walk(tree):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for f in sorted(files):
            path = os.path.join(root, f)
            if not f.startswith(".") and os.path.isfile(path):
                out.append(os.path.relpath(path, tree))
    if shuffled:
        rnd = random.Random(5)
        out += rnd.sample(out, len(out) // 10)
        rnd.shuffle(out)
    return ["--"] + out


def report(binary, tree, unicode, env, names=("**",)):
    return run(binary, ["--report", "--csv"] + (["-u"] if unicode else []) + list(names), tree,
               env)


def screen(binary, tree, unicode, env, keys=b"", names=("**",)):
    """A headless run with a delimited record: its status, screens and record (time masked)."""
    d = tempfile.mkdtemp(prefix="wm_cmp_")
    try:
        log = os.path.join(d, "LOG")
        status, out, err = run(binary, ["-o" + log, "-d", "-s"] + (["-u"] if unicode else []) +
                               list(names), tree, env, keys)
        record = b""
        if os.path.exists(log):
            with open(log, "rb") as f:
                record = re.sub(rb"Hr,\d+,Min,\d+,", b"Hr,_,Min,_,", f.read())
        return status, out, err, record
    finally:
        shutil.rmtree(d)


def describe(env):
    return " ".join(f"{k}={v}" for k, v in sorted(env.items())) or "(defaults)"


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--old", required=True)
    ap.add_argument("--new", required=True)
    ap.add_argument("--tree", action="append", default=[])
    ap.add_argument("--generated", help="make the adversarial tree here (kept) and compare it")
    ap.add_argument("--threads", default="1,2,3,8,15,default")
    ap.add_argument("--esc", default="0,40,2500,5100,9700,20000,45000",
                    help="keys before an Esc for the cancelled runs (over --generated and its"
                    " folders kinds and straddle)")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--no-screen", action="store_true", help="the report only")
    ap.add_argument("--names", action="store_true",
                    help="also each tree's files given one by one, in order and shuffled")
    a = ap.parse_args()
    old, new = os.path.abspath(a.old), os.path.abspath(a.new)
    trees = list(a.tree)
    if a.generated:
        if not os.path.isdir(a.generated):
            generate(a.generated)
        trees += [a.generated, os.path.join(a.generated, "kinds"),
                  os.path.join(a.generated, "straddle")]
    kernels = [k for k, runs in machine_kernels().items() if runs]
    variants = [{"WORDMILL_KERNEL": k} | ({} if t == "default" else {"WORDMILL_THREADS": t})
                for k in kernels for t in a.threads.split(",")] + [{}]
    ref = {"WORDMILL_KERNEL": "scalar", "WORDMILL_THREADS": "1"}
    differences = 0
    pool = concurrent.futures.ThreadPoolExecutor(a.jobs)

    def compare(what, want, futures, show):
        nonlocal differences
        for env, f in futures:
            got = f.result()
            if got != want:
                differences += 1
                parts = [i for i, (x, y) in enumerate(zip(got, want)) if x != y]
                print(f"DIFF {what}: new {describe(env)} != old scalar/1 thread "
                      f"(parts {parts}); {show(env)}", flush=True)
                for i in parts:
                    at = first_difference(got[i], want[i]) if isinstance(got[i], bytes) else 0
                    if isinstance(got[i], bytes):
                        print(f"    part {i} at byte {at}: new {got[i][max(0, at - 80):at + 120]!r}"
                              f"\n    old {want[i][max(0, at - 80):at + 120]!r}", flush=True)
                    else:
                        print(f"    part {i}: new {got[i]!r} old {want[i]!r}", flush=True)

    for tree in trees:
        for unicode in (False, True):
            u = " -u" if unicode else ""
            jobs = [("report", report, ())]
            if a.names:
                jobs += [(f"report of {how} names", report, (names_in(tree, how == "shuffled"),))
                         for how in ("sorted", "shuffled")]
                jobs.append(("screen of shuffled names", screen, (b"", names_in(tree, True))))
            if not a.no_screen:
                jobs.append(("screen", screen, ()))
                if a.generated and tree.startswith(a.generated):
                    jobs += [(f"esc after {n} keys", screen, (b"k" * int(n) + b"\x1b",))
                             for n in a.esc.split(",")]
            for what, fn, extra in jobs:
                want = fn(old, tree, unicode, ref, *extra)
                if want[0] not in (0, 1) or (what == "report" and want[0] != 0):
                    print(f"NOTE {what}{u} {tree}: old reference status {want[0]}: "
                          f"{want[2][:300]!r}", flush=True)
                futures = [(env, pool.submit(fn, new, tree, unicode, env, *extra))
                           for env in [ref] + variants]
                args = "--report --csv" if fn is report else "-oLOG -d -s"

                def show(env, args=args, tree=tree, extra=extra, fn=fn):
                    pressed = extra[0] if fn is screen and extra else b""
                    names = extra[-1] if extra and isinstance(extra[-1], list) else None
                    # Keys in a file, so that they wait before the run starts.
                    keys = (f"python3 -c 'print(end=\"k\" * {len(pressed) - 1} + \"\\x1b\")' "
                            f">/tmp/keys && " if pressed else "")
                    take = " </tmp/keys" if pressed else ""
                    named = f"-- <the {len(names) - 1} names>" if names else "'**'"
                    return (f"cd {shlex.quote(tree)} && {keys}env {describe(env)} NEW {args}{u} "
                            f"{named}{take} vs WORDMILL_KERNEL=scalar WORDMILL_THREADS=1 OLD ...")

                compare(f"{what}{u} {tree}", want, futures, show)
                lines, screens = want[1].count(b"\n"), want[1].count(b"\f")
                size = (f"{lines} rows" if fn is report else
                        f"{screens} screens, {len(want[3])} record bytes")
                print(f"compared {what}{u} {tree}: {len(futures)} runs of the new build "
                      f"(status {want[0]}, {size})", flush=True)
    print(f"{differences} difference(s)")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
