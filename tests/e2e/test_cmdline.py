"""The command line through the binary: error screens, exit statuses, the joined -n word."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402

RETRY = "Please correct and try again."


class ErrorScreens(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_wm(self, args, keys=b""):
        return wmtest.run(args, keys=keys, cwd=self.dir.name)

    def assert_error(self, result, line7, line9):
        self.assertEqual(result.status, 255)
        screen = result.last
        self.assertEqual(screen[6], line7)
        self.assertEqual(screen[8], line9)
        self.assertEqual(screen[10], RETRY)
        for n in (8, 10, 12):
            self.assertEqual(screen[n - 1], "", f"row {n}")
        self.assertEqual(os.listdir(self.dir.name), [], "nothing is written")

    def test_error_screens(self):
        cases = [
            (["*.c", "a" * 65, "-otally.log"],
             "Error: There is a string of characters on the DOS command",
             "line that is longer than 64 characters."),
            (["-o", "tally.log"],
             "Error in -O parameter, there is no filename following the -o or /o.",
             "The correct form is: -oMyfile.doc"),
            (["*.c", "-n"],
             "Error: Missing quotes or no note given following -n or /n",
             "The correct form is: -n\"Here is my note\""),
            (["-otally.log"] + [f"f{i}.c" for i in range(30)],
             "Error: The shell has expanded a wildcard into more names than WORDMILL takes.",
             "Quote it so that WORDMILL searches itself, for example: wordmill \"*.c\""),
        ]
        for args, line7, line9 in cases:
            with self.subTest(line7=line7):
                self.assert_error(self.run_wm(args), line7, line9)

    def test_print_cancelled_ends_with_status_0(self):
        result = self.run_wm(["*.c", "blueprint.txt", "-o"], keys=b"\x1b")
        self.assertEqual(result.status, 0)

    def test_joined_note_and_the_pattern_after_it(self):
        # The shell delivers -n"Hello there" as one word; the pattern after it is still walked.
        result = self.run_wm(["-nHello there", "*.c"])
        self.assertEqual(result.status, 0)
        first = result.screens[0]
        self.assertIn("[*.C]", first[1])
        self.assertIn(" [Hello there] ", first[6])
        self.assertIn("No files for: [*.C]", first[5])

    def test_more_than_30_files_and_a_long_path_after_the_end_of_options(self):
        deep = os.path.join(self.dir.name, "d" * 120, "e" * 60)
        os.makedirs(deep)
        names = ["F%02d.TXT" % n for n in range(34)]
        for name in names:
            with open(os.path.join(self.dir.name, name), "wb") as f:
                f.write(b"a\n")
        with open(os.path.join(deep, "PRINT.TXT"), "wb") as f:
            f.write(b"b\n")
        long_path = os.path.join(deep, "PRINT.TXT")
        self.assertGreater(len(long_path), 190)
        result = self.run_wm(["--"] + names + [long_path])
        self.assertEqual(result.status, 0)
        screen = next(s for s in result.screens if "End of processing" in s[3])
        self.assertEqual(screen[14][15:25].strip(), "35", "\n".join(screen))
        self.assertTrue(screen[1].rstrip(" │").endswith("and more..."), screen[1])


class HelpAndVersion(unittest.TestCase):
    def plain(self, args):
        """Runs wordmill with standard output a pipe; returns (status, stdout, stderr)."""
        p = subprocess.run([os.path.abspath(wmtest.BIN)] + args, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def test_help(self):
        for args in (["--help"], ["-h"], ["*.c", "-oX.LOG", "--help"]):
            with self.subTest(args=args):
                status, out, err = self.plain(args)
                self.assertEqual((status, err), (0, ""))
                self.assertNotIn("\f", out)  # no screen
                self.assertTrue(out.startswith("Usage: wordmill "), out)
                for want in ("-oFILE", "-d ", "-n \"NOTE\"", "-s ", "--  ", "--version",
                             "/home/me/*.txt is a", "'*.c'", "Exit status:", "255",
                             "man wordmill", "--history LOG [--runs|--days]", "--json"):
                    self.assertIn(want, out)
                self.assertTrue(all(len(line) <= 79 for line in out.splitlines()))

    def test_help_to_a_full_device_fails_with_a_message(self):
        with open("/dev/full", "w") as full:
            p = subprocess.run([os.path.abspath(wmtest.BIN), "--help"], stdin=subprocess.DEVNULL,
                               stdout=full, stderr=subprocess.PIPE, timeout=30)
        self.assertEqual(p.returncode, 1)
        self.assertIn("write error", p.stderr.decode())

    def test_version(self):
        with open(os.path.join(wmtest.SRC, "CMakeLists.txt")) as f:
            version = re.search(r"project\(wordmill VERSION ([0-9.]+)", f.read()).group(1)
        status, out, err = self.plain(["--version"])
        self.assertEqual((status, out, err), (0, "wordmill %s\n" % version, ""))

    def test_after_the_end_of_options_they_are_file_specifications(self):
        with tempfile.TemporaryDirectory() as d:
            result = wmtest.run(["--", "--help", "-h"], cwd=d)
        self.assertEqual(result.status, 0)
        self.assertIn("[--HELP] [-H]", result.screens[0][1])
        self.assertIn("No files for: [--HELP]", result.screens[0][5])


if __name__ == "__main__":
    unittest.main()
