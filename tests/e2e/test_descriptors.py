"""Few descriptors left: with the process's limit nearly used up by descriptors it inherited,
every thread count counts what one thread counts, and no file is reported unreadable."""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402

LIMIT = 1024
INHERITED = 1000


def few_descriptors_left():
    """For preexec_fn: a limit of LIMIT descriptors, INHERITED of them open across the exec."""
    resource.setrlimit(resource.RLIMIT_NOFILE, (LIMIT, LIMIT))
    fd = os.open(os.devnull, os.O_RDONLY)
    for target in range(10, 10 + INHERITED):
        os.dup2(fd, target, inheritable=True)


class DescriptorTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_fds_")
        self.addCleanup(shutil.rmtree, self.dir)
        for i in range(3000):
            with open(os.path.join(self.dir, "f%04d.txt" % i), "w") as f:
                f.write("word, " * (i % 50) + "\n")
        with open(os.path.join(self.dir, "big.txt"), "w") as f:
            f.write("one two three\r\n" * 700000)  # sliced on the pool

    def run_with(self, threads, unicode):
        args = [os.path.abspath(wmtest.BIN), "--report", "--summary"] + (["-u"] if unicode else [])
        return subprocess.run(args + ["*.txt"], cwd=self.dir, stdin=subprocess.DEVNULL,
                              capture_output=True, preexec_fn=few_descriptors_left,
                              close_fds=False, timeout=120,
                              env=dict(os.environ, WORDMILL_THREADS=threads))

    def test_every_thread_count_counts_every_file(self):
        for unicode in (False, True):
            one = self.run_with("1", unicode)
            self.assertEqual((one.returncode, one.stderr), (0, b""))
            self.assertIn(b"3001 files", one.stdout)
            for threads in ("3", "8", "16"):
                with self.subTest(unicode=unicode, threads=threads):
                    got = self.run_with(threads, unicode)
                    self.assertEqual((got.returncode, got.stderr), (0, b""))
                    self.assertEqual(got.stdout, one.stdout)


if __name__ == "__main__":
    unittest.main()
