"""WORDMILL_KERNEL: the same run under every block kernel this machine has gives the same
screens as the portable one; a kernel it cannot run, or no kernel at all, is refused before the
run starts."""
import os
import random
import shutil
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


if __name__ == "__main__":
    unittest.main()
