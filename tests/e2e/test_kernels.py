"""WORDMILL_KERNEL: the same run under every block kernel this machine has gives the same
screens as the portable one; a kernel it cannot run, or no kernel at all, is refused before the
run starts. Every kernel on any number of threads gives the report rows and the screens (keys
taken at the same polls) of the portable kernel on one thread, over files sliced across
threads."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402

REFUSED = 255


def cpu_flags():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return set()


def machine_kernels():
    """{kernel: whether this machine runs it}, from the flags the operating system reports."""
    if os.uname().machine not in ("x86_64", "amd64"):
        return {"scalar": True}
    flags = cpu_flags()
    return {"scalar": True, "sse2": True,
            "avx2": {"avx2", "bmi1", "popcnt"} <= flags,
            "avx512": {"avx2", "bmi1", "popcnt", "avx512f", "avx512bw", "avx512vbmi"} <= flags}


def sample(rnd):
    """Text of every kind the kernels take apart: CR LF and bare CR lines, pairs and closers at
    chunk edges, long runs of newlines, bytes from 0x80 up, and a Ctrl-Z near the end."""
    pieces = [b"x := y + 1, (* note *) /* c */ if (a == b) { return -1; }\r\n",
              b"the quick brown fox, jumps; over? the lazy dog!\n", b"\n" * 150,
              b"caf\xe9 \xff\x80 tab\there\r", b"/\r*(\r\r*:\r=", b"*" * 70, b"=:" * 40]
    out = b"".join(rnd.choice(pieces) for _ in range(3000))
    return out + b"tail words\x1aafter the end"


class KernelTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_kernel_")
        self.addCleanup(shutil.rmtree, self.dir)
        rnd = random.Random(7)
        for i in range(3):
            with open(os.path.join(self.dir, f"s{i}.txt"), "wb") as f:
                f.write(sample(rnd))

    def run_with(self, kernel):
        return wmtest.run(["*.txt"], cwd=self.dir, env={"WORDMILL_KERNEL": kernel})

    def test_every_kernel_gives_the_same_screens(self):
        want = self.run_with("scalar")
        self.assertEqual(want.status, 0, want.stderr)
        self.assertGreater(len(want.screens), 1)
        for kernel, runs in machine_kernels().items():
            with self.subTest(kernel=kernel):
                if not runs:
                    self.skipTest(f"the {kernel} kernel: this CPU cannot run it")
                got = self.run_with(kernel)
                self.assertEqual((got.status, got.stderr), (0, b""))
                self.assertEqual(got.screens, want.screens)

    def test_refusals(self):
        cases = [("an unknown name", "avx9", b"no such kernel"),
                 ("a name in another case", "AVX2", b"no such kernel")]
        cases += [(f"{k}, which this CPU lacks", k, b"this CPU cannot run")
                  for k, runs in machine_kernels().items() if not runs]
        cases += [("a name with control bytes", "\x1b[31mx\x07", b"no such kernel")]
        for what, kernel, message in cases:
            with self.subTest(what):
                r = self.run_with(kernel)
                self.assertEqual(r.status, REFUSED)
                self.assertEqual(r.screens, [])
                shown = "".join("?" if ord(c) < 0x20 else c for c in kernel)
                self.assertIn(b"wordmill: WORDMILL_KERNEL=" + shown.encode() + b": " + message,
                              r.stderr)
                self.assertIn(b"scalar", r.stderr)  # the kernels it can run are named

    def test_unset_or_empty_is_the_fastest(self):
        want = self.run_with("scalar").screens
        self.assertEqual(self.run_with("").screens, want)
        self.assertEqual(wmtest.run(["*.txt"], cwd=self.dir).screens, want)


KIB, MIB = 1 << 10, 1 << 20
SLICE = 2 * MIB  # a file from 4 MiB on is tallied in slices of this size
BLOCK = 256 * KIB  # the most the tally reads at once
# Bytes of every class (letters, digits, each counted character, the openers and closers of the
# pairs, CR, LF, NUL and other controls, bytes from 0x80 up, parts of UTF-8); a Ctrl-Z is placed.
ALPHABET = (b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789" * 2 +
            b"    \n\n\n\r\r\t,.:;?!=+-{}/*()'" +
            b"\x00\x01\x7f\x80\xa0\xc3\xa9\xe7\xac\xac\xf0\x9f\xff\xbf")
TABLE = bytes(ALPHABET[i % len(ALPHABET)] for i in range(256))
# What a block or slice boundary may split.
TOKENS = [b"/*", b"(*", b":=", b"\r\n", b"\n\n", b"\r\n\r\n", b"ab", b"\r\r", b"\xc3\xa9",
          b"\xe7\xac\xac", b"\xf0\x9f\x98\x80", b"l'e", b"\xe7\xac"]


def _noise(rnd, n):
    return rnd.randbytes(n).translate(TABLE)


def chunky(rnd, n):
    """Text of 64-byte runs each of one kind (newlines only, lone CRs, CR LF lines, no CR,
    one class of byte, Latin or CJK UTF-8, marks and joiners), at every alignment."""
    kinds = [lambda: b"\n" * 64, lambda: b"\r\n" * 32, lambda: (b"ab\r" * 22)[:64],
             lambda: rnd.choice([b"\n", b"\r", b"\r\n", b"x"]) * 64,
             lambda: (b"word, more.\n" * 6)[:64], lambda: (b"x:=(*a*)/*b*/{c};\r\n" * 4)[:64],
             lambda: b" " * 64, lambda: b"\t" * 64, lambda: bytes(rnd.randrange(128, 256)
                                                                   for _ in range(64)),
             lambda: ("l'été d'où ça-va \n".encode() * 4)[:64],
             lambda: ("第一章日本語の文ภาษาไทย".encode() * 2)[:64],
             lambda: ("e\u0301a\u0308\u200d\U0001f600 ".encode() * 4)[:64],
             lambda: bytes(rnd.choice(b"\r\n a") for _ in range(64)),
             lambda: _noise(rnd, 64)]
    out = [_noise(rnd, rnd.randrange(64))]
    size = len(out[0])
    while size < n:
        c = rnd.choice(kinds)()
        out.append(c)
        size += len(c)
    return b"".join(out)[:n]


def adversarial_tree(root):
    """Small files of every size to 200 bytes, files around the slice sizes, sliced files with
    a token across each block and slice boundary (the boundary at each place within it in turn),
    a Ctrl-Z at and beside slice boundaries, files of 64-byte runs of one kind, and sliced files
    of one kind of text (about 65 MB)."""
    rnd = random.Random(26)

    def noise(n):
        return bytearray(_noise(rnd, n))

    def put(name, data):
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)

    for n in range(0, 201, 3):
        put("s%03d.txt" % n, noise(n))
    for d in (-1, 0, 1):
        put("n%+d.txt" % d, noise(2 * SLICE + d))
    for i in range(3):
        data = noise(3 * SLICE + 1000 * i + 7)
        for k, at in enumerate(range(BLOCK, len(data), BLOCK)):
            t = TOKENS[(k + i) % len(TOKENS)]
            at -= (k // len(TOKENS) + i) % (len(t) + 1)
            data[at:at + len(t)] = t
        put("t%d.txt" % i, data)
    for d in (-1, 0, 1):
        data = noise(5 * MIB)
        data[SLICE + d] = 26
        put("z%+d.txt" % d, data)
    for i, size in enumerate((70000, 300000, 300001, 2 * SLICE + 4096)):
        put("c%d.txt" % i, chunky(rnd, size))
    line = b"x := y + 1, (* note *) /* c */ if (a == b) { return -1; }\r\n"
    put("k_crlf.txt", line * (4 * MIB // len(line) + 9))
    put("y_blank.txt", b"\r\n" * (SLICE + 3))
    put("k_utf8.txt", ("l'été, 第一章 ภาษาไทย don't well-known Straße \U0001f600\n".encode()
                       * (4 * MIB // 60 + 7)))


class ThreadsAndKernelsAgreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="wm_e2e_agree_",
                                   dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
        adversarial_tree(cls.dir)
        cls.variants = [{"WORDMILL_KERNEL": k, "WORDMILL_THREADS": t}
                        for k, runs in machine_kernels().items() if runs
                        for t in ("1", "2", "3", "8")] + [{}]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def report(self, args, env):
        e = {k: v for k, v in os.environ.items() if not k.startswith("WORDMILL_")} | env
        p = subprocess.run([os.path.abspath(wmtest.BIN), "--report", "--csv"] + args + ["*.txt"],
                           cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, env=e,
                           timeout=120)
        return p.returncode, p.stdout, p.stderr

    def test_report_rows(self):
        for mode in ([], ["-u"]):
            want = self.report(mode, {"WORDMILL_KERNEL": "scalar", "WORDMILL_THREADS": "1"})
            self.assertEqual((want[0], want[2]), (0, b""))
            self.assertEqual(want[1].count(b"\n"), 1 + len(os.listdir(self.dir)))
            for env in self.variants:
                with self.subTest(mode=mode, **env):
                    self.assertTrue(self.report(mode, env) == want)

    def test_screens_and_the_poll_of_an_esc(self):
        # Keys waiting for chosen polls, the Esc at the first, in the slice after the first
        # boundary of the first file, in the next file, in a file of bytes of every class; the
        # last runs to the end.
        runs = [([], keys) for keys in (b"\x1b", b"k" * 2100 + b"\x1b", b"k" * 4300 + b"\x1b",
                                        b"k" * 12000 + b"\x1b", b"k" * 30)]
        for mode, keys in runs + [(["-u"], b"k" * 4300 + b"\x1b")]:
            args = ["-s"] + mode + ["*.txt"]
            want = wmtest.run(args, keys=keys, cwd=self.dir,
                              env={"WORDMILL_KERNEL": "scalar", "WORDMILL_THREADS": "1"})
            self.assertEqual(want.status, 0)
            if keys.endswith(b"\x1b"):  # every key taken at a poll, the Esc at the last one
                self.assertEqual(len(want.screens), len(keys) + 1)
            for env in self.variants:
                if env.get("WORDMILL_THREADS") == "2":
                    continue
                with self.subTest(mode=mode, keys=len(keys), **env):
                    got = wmtest.run(args, keys=keys, cwd=self.dir, env=env)
                    self.assertEqual(got.status, 0)
                    self.assertTrue(got.stdout == want.stdout)


if __name__ == "__main__":
    unittest.main()
