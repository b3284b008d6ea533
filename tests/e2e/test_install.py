"""cmake --install into a temporary prefix, the installed binary run from there, and the man
page rendered without a warning."""
import os
import re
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
        # The completions where each shell looks below the prefix.
        for installed, source in (("bash-completion/completions/wordmill", "wordmill.bash"),
                                  ("zsh/vendor-completions/_wordmill", "_wordmill"),
                                  ("fish/vendor_completions.d/wordmill.fish", "wordmill.fish")):
            with open(os.path.join(prefix, "share", installed), "rb") as f, \
                    open(os.path.join(wmtest.SRC, "completions", source), "rb") as g:
                self.assertEqual(f.read(), g.read(), installed)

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

    def test_mandoc_lint_finds_nothing(self):
        # Every level mandoc knows, style included: lines longer than 80 bytes, a macro that
        # takes no argument given one, a blank line, a broken escape.
        if shutil.which("mandoc") is None:
            self.fail("mandoc is not installed (scripts/setup.sh installs it)")
        p = subprocess.run(["mandoc", "-Tlint", "-Wall", MAN_PAGE], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((p.returncode, p.stdout.decode() + p.stderr.decode()), (0, ""))

    def test_examples_run_as_rendered(self):
        # Each example with relative paths, copied from the rendered page into a shell, runs to
        # a clean end: a quote lost in the rendering would split an argument.
        if shutil.which("groff") is None:
            self.fail("groff is not installed (scripts/setup.sh installs groff-base)")
        page = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=300n", MAN_PAGE],
                              stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
        section = page[page.index("\nEXAMPLES\n"):page.index("\nCAVEATS\n")]
        examples = [line.strip().replace("\u2212", "-") for line in section.splitlines()
                    if line.strip().startswith("wordmill ")]
        self.assertGreaterEqual(len(examples), 5, section)
        for example in examples:
            if re.search(r"(^| )'?(/|c:)", example):
                continue  # names a directory of another machine
            with self.subTest(example=example), tempfile.TemporaryDirectory() as work:
                for name in ("a.c", "a.h", "x.md", "book/ch1.md", "src/a.c", "build/b.c",
                             "src/build/b.c", "src/ui.min.js"):
                    os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
                    with open(os.path.join(work, name), "w") as f:
                        f.write("one two\n")
                p = subprocess.run(["bash", "-c", "exec </dev/null >/dev/null; wordmill() { "
                                    "\"$WM\" \"$@\"; }; " + example], cwd=work,
                                   env=dict(os.environ, WM=os.path.abspath(wmtest.BIN)),
                                   stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((p.returncode, p.stderr.decode()), (0, ""))


if __name__ == "__main__":
    unittest.main()
