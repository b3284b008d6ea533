"""cmake --install into a temporary prefix, the installed binary run from there, and the man
page rendered without a warning."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402

BUILD = os.environ.get("WORDMILL_BUILD") or os.path.join(wmtest.SRC, "build-test")
MAN_PAGE = os.path.join(wmtest.SRC, "doc", "wordmill.1")


class Install(unittest.TestCase):
    def test_install_into_a_prefix(self):
        prefix = tempfile.mkdtemp(prefix="wm_install_")
        self.addCleanup(shutil.rmtree, prefix, True)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        binary = os.path.join(prefix, "bin", "wordmill")
        man = os.path.join(prefix, "share", "man", "man1", "wordmill.1")
        self.assertTrue(os.access(binary, os.X_OK), binary)
        with open(man, "rb") as f, open(MAN_PAGE, "rb") as g:
            self.assertEqual(f.read(), g.read())

        p = subprocess.run([binary, "--version"], stdout=subprocess.PIPE, timeout=30)
        self.assertEqual(p.returncode, 0)
        self.assertTrue(p.stdout.startswith(b"wordmill "), p.stdout)

        # A whole headless run of the installed program.
        work = os.path.join(prefix, "work")
        os.mkdir(work)
        with open(os.path.join(work, "A.TXT"), "wb") as f:
            f.write(b"one two\n")
        p = subprocess.run([binary, "*.TXT"], cwd=work, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        screens = wmtest.parse_screens(p.stdout)
        self.assertIn("SEND TO", "\n".join(screens[-1]))


class ManPage(unittest.TestCase):
    def test_renders_without_warnings(self):
        if shutil.which("groff") is None:
            self.fail("groff is not installed (scripts/setup.sh installs groff-base)")
        p = subprocess.run(["groff", "-man", "-ww", "-z", MAN_PAGE], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((p.returncode, p.stderr.decode()), (0, ""))


if __name__ == "__main__":
    unittest.main()
