"""The command line through the binary: error screens, exit statuses, the joined -n word."""
import json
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
        result = self.run_wm(["*.c", "print", "-o"], keys=b"\x1b")
        self.assertEqual(result.status, 0)

    def test_joined_note_and_the_pattern_after_it(self):
        # The shell delivers -n"Hello there" as one word; the pattern after it is still walked.
        result = self.run_wm(["-nHello there", "*.c"])
        self.assertEqual(result.status, 1)  # *.c matched nothing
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


def total(result, row):
    """The total in the first value cell of a row of the run's last totals screen (a cell never
    filled is 0), or None when no run ended."""
    ends = [s for s in result.screens if "End of processing" in s[3]]
    return int(ends[-1][row - 1][15:25].strip() or 0) if ends else None


def files_counted(result):
    return total(result, 15)


TRY_HELP = "Try 'wordmill --help' for more information.\n"


class ArgumentVectors(unittest.TestCase):
    """Whole command lines through the binary: what is counted, which log is written, whether the
    envelope or an error comes, the standard error and the status."""

    NAMES = ["chapter-one.txt", "co-op/plan.md", "my-notes.txt", "sprint-plan.md",
             "blueprint.txt", "x-o", "notes/my-diary.txt", "-x", "print"]

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        for name in self.NAMES:
            path = os.path.join(self.dir.name, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"one two\n")

    def test_table(self):
        envelope = "Turn your printer on"
        no_option = "Error in -O parameter, there is no filename following the -o or /o."
        cases = [
            # args, keys, files counted, logs created, envelope or error line, status, stderr
            (["chapter-one.txt"], b"", 1, [], None, 0, ""),
            (["co-op/*.md", "my-notes.txt", "sprint-plan.md", "blueprint.txt", "x-o",
              "notes/my-diary.txt"], b"", 6, [], None, 0, ""),
            (["-obook.log", "-d", "x-o"], b"", 1, ["book.log"], None, 0, ""),
            (["--output=Book.Log", "--delimited", "--note", "N 1", "--no-confirm", "x-o"], b"",
             1, ["Book.Log"], None, 0, ""),
            (["--output", "out.log", "--note=two", "x-o"], b"", 1, ["out.log"], None, 0, ""),
            (["-oannulled.log", "x-o"], b"", 1, ["annulled.log"], None, 0, ""),
            (["-onull.log", "x-o"], b"", 1, [], None, 0, ""),
            (["-o=book.log", "x-o"], b"", 1, ["=book.log"], None, 0,
             "wordmill: -o=book.log names the log '=book.log'; did you mean -obook.log?\n"),
            (["x-o", "Print"], b"\x1b", None, [], envelope, 0, ""),
            (["--", "-x", "print"], b"", 2, [], None, 0, ""),
            (["-x", "x-o"], b"", None, [], None, 2, "wordmill: unknown option '-x'\n" + TRY_HELP),
            (["x-o", "--hepl"], b"", None, [], None, 2,
             "wordmill: unknown option '--hepl'\n" + TRY_HELP),
            (["-0BOOK.LOG"], b"", None, [], None, 2,
             "wordmill: unknown option '-0BOOK.LOG'\n" + TRY_HELP),
            (["-o", "book.log", "x-o"], b"", None, [], no_option, 255,
             "wordmill: no file name given with -o (the form is -oFILE or --output=FILE)\n"),
        ]
        for args, keys, files, logs, shown, status, err in cases:
            with self.subTest(args=args):
                before = set(os.listdir(self.dir.name))
                r = wmtest.run(args, keys=keys, cwd=self.dir.name)
                self.assertEqual((r.status, r.stderr.decode()), (status, err))
                self.assertEqual(files_counted(r), files)
                created = sorted(set(os.listdir(self.dir.name)) - before)
                self.assertEqual(created, logs)
                for log in logs:
                    with open(os.path.join(self.dir.name, log), "rb") as f:
                        self.assertEqual(f.read().count(b"\r\n"), 1)
                    os.remove(os.path.join(self.dir.name, log))
                text = "\n".join(row for screen in r.screens for row in screen)
                if shown:
                    self.assertIn(shown, text)
                else:
                    self.assertNotIn(envelope, text)
                if status == 2:
                    self.assertEqual(r.stdout, b"", "no screen before a usage error")


class LogNames(unittest.TestCase):
    """Only the device names NUL and NULL write no log; a new log keeps the case it was typed
    in; an existing one is found regardless of case."""

    def test_log_names(self):
        cases = [
            # -o name, logs there before, the files there after
            ("NUL", [], []),
            ("NULL.LOG", [], []),
            ("nul.txt", [], []),
            ("annulled.log", [], ["annulled.log"]),
            ("book.log", [], ["book.log"]),
            ("book.log", ["BOOK.LOG"], ["BOOK.LOG"]),
        ]
        for name, existing, after in cases:
            with self.subTest(name=name, existing=existing), \
                    tempfile.TemporaryDirectory() as d:
                with open(os.path.join(d, "A.TXT"), "wb") as f:
                    f.write(b"words here\n")
                for log in existing:
                    with open(os.path.join(d, log), "wb") as f:
                        f.write(b"old\r\n")
                r = wmtest.run(["-s", "-o" + name, "A.TXT"], cwd=d)
                self.assertEqual(r.status, 0)
                self.assertEqual(sorted(set(os.listdir(d)) - {"A.TXT"}), after)
                for log in after:
                    with open(os.path.join(d, log), "rb") as f:
                        lines = f.read().split(b"\r\n")
                    self.assertEqual(len(lines), 3 if existing else 2, lines)

    def test_existing_log_without_an_answer_says_what_s_does(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "book.log"), "wb") as f:
                f.write(b"old\r\n")
            r = wmtest.run(["-oBOOK.LOG", "*.*"], cwd=d)
            self.assertEqual(r.status, 255)
            self.assertEqual(r.stderr.decode(),
                             "wordmill: BOOK.LOG: exists and was not added to; -s (--no-confirm) "
                             "adds to it without the question\n")
            with open(os.path.join(d, "book.log"), "rb") as f:
                self.assertEqual(f.read(), b"old\r\n")
            # A user who answered No is not reminded of -s.
            r = wmtest.run(["-oBOOK.LOG", "*.*"], keys=b"n", cwd=d)
            self.assertEqual((r.status, r.stderr.decode()),
                             (255, "wordmill: BOOK.LOG: exists and was not added to\n"))


class Failures(unittest.TestCase):
    """What could not be counted is named on standard error once the run ends, and the status is
    1; the files that were there are counted all the same."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        os.chmod(self.dir.name, 0o755)  # the run may be an unprivileged user's
        for name in ("GOOD.TXT", "LOCKED.TXT"):
            with open(os.path.join(self.dir.name, name), "wb") as f:
                f.write(b"four words in here\n")
        os.chmod(os.path.join(self.dir.name, "LOCKED.TXT"), 0)
        os.mkdir(os.path.join(self.dir.name, "NOTES"))
        os.mkdir(os.path.join(self.dir.name, "EMPTY"))
        os.mkfifo(os.path.join(self.dir.name, "PIPE"))

    def test_table(self):
        missing = "wordmill: CH1.TXT: No such file or directory\n"
        directory = "wordmill: NOTES: Is a directory\n"
        locked = "wordmill: LOCKED.TXT: Permission denied\n"
        nomatch = "wordmill: no files match 'NOTES/*.TXT'\n"
        cases = [
            # args, files counted, characters, stderr
            (["GOOD.TXT"], 1, 18, ""),
            (["CH1.TXT"], 0, 0, missing),
            (["NOTES"], 0, 0, directory),
            (["LOCKED.TXT"], 1, 0, locked),
            (["NOTES/*.TXT"], 0, 0, nomatch),
            (["EMPTY/"], 0, 0, "wordmill: no files match 'EMPTY/'\n"),
            (["PIPE", "GOOD.TXT"], 1, 18, "wordmill: PIPE: not a regular file\n"),
            # A control character of a name never reaches the terminal raw.
            (["--", "\x1b]0;X\x07.TXT"], 0, 0, "wordmill: ?]0;X?.TXT: No such file or directory\n"),
            (["CH1.TXT", "GOOD.TXT", "NOTES", "*.TXT", "NOTES/*.TXT"], 3, 36,
             missing + directory + locked + nomatch),
        ]
        for args, files, characters, err in cases:
            with self.subTest(args=args):
                r = wmtest.run(args, cwd=self.dir.name, as_nobody=True)
                self.assertEqual(r.stderr.decode(), err)
                self.assertEqual(r.status, 1 if err else 0)
                self.assertEqual(files_counted(r), files)
                self.assertEqual(total(r, 9), characters)

    def test_an_unreadable_directory_is_named(self):
        secret = os.path.join(self.dir.name, "SECRET")
        os.mkdir(secret)
        with open(os.path.join(secret, "HIDDEN.TXT"), "wb") as f:
            f.write(b"not read\n")
        os.chmod(secret, 0)
        self.addCleanup(os.chmod, secret, 0o755)
        denied = "wordmill: SECRET: Permission denied\n"
        locked = "wordmill: LOCKED.TXT: Permission denied\n"
        cases = [
            # args, files counted, stderr
            (["SECRET/*.TXT"], 0, denied + "wordmill: no files match 'SECRET/*.TXT'\n"),
            (["**/*.TXT"], 2, locked + denied),
        ]
        for args, files, err in cases:
            with self.subTest(args=args):
                r = wmtest.run(args, cwd=self.dir.name, as_nobody=True)
                self.assertEqual(r.stderr.decode(), err)
                self.assertEqual(r.status, 1)
                self.assertEqual(files_counted(r), files)
        # The report names it too, among its problems.
        p = subprocess.run([wmtest.nobody_bin(), "--report", "--json", "**/*.TXT"],
                           cwd=self.dir.name, preexec_fn=wmtest.drop_root,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(p.stderr.decode(), locked + denied)
        self.assertEqual(p.returncode, 1)
        problems = json.loads(p.stdout)["problems"]
        self.assertEqual([(q["path"], q["problem"]) for q in problems],
                         [("LOCKED.TXT", "Permission denied"), ("SECRET", "Permission denied")])

    def test_a_read_error_is_a_failure(self):
        # Reading its own memory from the start fails with EIO after a successful open.
        r = wmtest.run(["--", "/proc/self/mem"], cwd=self.dir.name)
        self.assertEqual(r.status, 1)
        self.assertEqual(r.stderr.decode(), "wordmill: /proc/self/mem: Input/output error\n")
        self.assertEqual(files_counted(r), 1)

    def test_error_screen_message_also_on_standard_error(self):
        r = wmtest.run(["a" * 65], cwd=self.dir.name)
        self.assertEqual(r.status, 255)
        self.assertEqual(r.stderr.decode(),
                         "wordmill: argument longer than 64 characters before '--': '%s'; after "
                         "'--' there is no limit\n" % ("a" * 65))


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
                for want in ("-oFILE", "--output=FILE", "-d, --delimited", "-n \"NOTE\"",
                             "--note=NOTE", "-s, --no-confirm", "--  ", "--version",
                             "/home/me/*.txt is a", "'*.c'", "Exit status:", "  1  ", "  2  ",
                             "255", "128+N", "regardless of", "wordmill -- -notes.txt",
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
        self.assertEqual((status, err), (0, ""))
        lines = out.split("\n")
        self.assertEqual(lines[0], "wordmill %s" % version)
        # The Unicode version the -u counts' character classes come from.
        self.assertRegex(lines[1], r"^-u: characters and words by Unicode \d+\.\d+")
        self.assertEqual(lines[2:], [""])

    def test_color_in_screens_written_as_text(self):
        # Screens written to a pipe are plain unless colours are asked for; the option wins over
        # NO_COLOR either way.
        with tempfile.TemporaryDirectory() as d:
            for args, env, coloured in (([], {}, False), (["--color=always"], {"NO_COLOR": "1"}, True),
                                        (["--color=never"], {}, False),
                                        (["--color=auto"], {}, False)):
                with self.subTest(args=args):
                    r = wmtest.run(args + ["--", "NONE.TXT"], cwd=d, env=env)
                    self.assertEqual(r.status, 1)
                    self.assertEqual(b"\x1b[" in r.stdout, coloured)
                    self.assertIn("No files for: [NONE.TXT]", r.screens[0][5])

    def test_after_the_end_of_options_they_are_file_patterns(self):
        with tempfile.TemporaryDirectory() as d:
            result = wmtest.run(["--", "--help", "-h"], cwd=d)
        self.assertEqual(result.status, 1)  # neither name exists
        self.assertIn("[--HELP] [-H]", result.screens[0][1])
        self.assertIn("No files for: [--HELP]", result.screens[0][5])


if __name__ == "__main__":
    unittest.main()
