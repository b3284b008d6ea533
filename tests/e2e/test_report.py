"""wordmill --report as a script uses it: the formats, the totals against the screen run, the
problems and statuses, the record, Ctrl-C and the progress line."""
import csv
import io
import json
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tmuxpane  # noqa: E402
import wmtest  # noqa: E402

# Each counter's value cell in the grid of the screen run: (column, row) of the panel.
GRID = {"characters": (0, 0), "words": (0, 1), "lines": (0, 2), "files": (0, 3),
        "commas": (0, 4), "periods": (0, 5), "tabs": (0, 6), "colons": (1, 0),
        "questions": (1, 1), "blank_lines": (1, 2), "equals": (1, 3), "plus": (1, 4),
        "minus": (1, 5), "exclamations": (1, 6), "spaces": (2, 0), "c_comments": (2, 2),
        "braces": (2, 3), "pascal_comments": (2, 4), "assignments": (2, 5), "semicolons": (2, 6)}
NAMES = list(GRID)  # in the order of the record, as the CSV header has them


def report(args, cwd, env=None):
    """Runs wordmill --report; returns (status, stdout text, stderr text)."""
    p = subprocess.run([os.path.abspath(wmtest.BIN), "--report"] + args, cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=dict(os.environ, **(env or {})), timeout=120)
    return p.returncode, p.stdout.decode("utf-8", "surrogateescape"), p.stderr.decode()


def screen_totals(screen):
    """The twenty totals of the screen run's grid."""
    return {name: int(screen[8 + 2 * row][15 + 26 * col:25 + 26 * col])
            for name, (col, row) in GRID.items()}


class ReportTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_report_")
        self.addCleanup(shutil.rmtree, self.dir)

    def put(self, rel, data):
        path = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def fixture(self):
        self.put("notes/ch1.md", b"It was night. Dark, too!\n")
        self.put("notes/part two/ch2.md", b"Rain; rain: rain?\n\n")
        self.put('notes/a, "q".md', b"x := 1;\r\n")
        self.put("notes/build/skip.md", b"not this\n")

    def test_three_formats_of_a_fixture(self):
        self.fixture()
        args = ["--exclude", "build", "notes/**/*.md"]
        status, out, err = report(args, self.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out,
                         "Path                   Lines  Blank  Words  Characters\n"
                         "notes/a, \"q\".md            1      0      1           7\n"
                         "notes/ch1.md               1      0      5          24\n"
                         "notes/part two/ch2.md      2      1      3          17\n"
                         "Total                      4      1      9          48\n"
                         "3 files\n")

        status, out, err = report(["--csv"] + args, self.dir)
        self.assertEqual((status, err), (0, ""))
        self.assertNotIn("\r", out)
        rows = list(csv.reader(io.StringIO(out, newline=""), strict=True))
        self.assertEqual(rows[0], ["path"] + NAMES + ["kind"])
        self.assertEqual([r[0] for r in rows[1:]],
                         ['notes/a, "q".md', "notes/ch1.md", "notes/part two/ch2.md"])
        ch1 = dict(zip(NAMES, map(int, rows[2][1:-1])))
        self.assertEqual({r[-1] for r in rows[1:]}, {"text"})
        self.assertEqual((ch1["words"], ch1["periods"], ch1["commas"], ch1["exclamations"],
                          ch1["spaces"], ch1["files"]), (5, 1, 1, 1, 4, 1))

        status, out, err = report(["--json"] + args, self.dir)
        self.assertEqual((status, err), (0, ""))
        doc = json.loads(out)
        self.assertEqual(list(doc), ["patterns", "files", "totals", "kinds", "problems"])
        self.assertEqual(doc["kinds"], {"text": 3, "markdown": 0, "docx": 0, "odt": 0})
        self.assertEqual(doc["patterns"], ["notes/**/*.md"])
        self.assertEqual([f["path"] for f in doc["files"]], [r[0] for r in rows[1:]])
        self.assertEqual([list(f)[1:] for f in doc["files"]], [NAMES + ["kind"]] * 3)
        for f, row in zip(doc["files"], rows[1:]):
            self.assertEqual([f[n] for n in NAMES] + [f["kind"]],
                             list(map(int, row[1:-1])) + [row[-1]])
        self.assertEqual(doc["totals"]["assignments"], 1)
        self.assertEqual(doc["totals"]["files"], 3)
        self.assertEqual(doc["problems"], [])

        status, out, _ = report(["--summary", "--csv", "--columns=words,files"] + args, self.dir)
        self.assertEqual((status, out), (0, "words,files\n9,3\n"))
        # The value of an option is never an option of the report.
        status, out, _ = report(["-n", "--json", "--note", "--csv", "notes/ch1.md"], self.dir)
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith("Path"), out)

    def test_a_pattern_ending_in_a_separator_takes_the_files_of_its_directory(self):
        self.put("notes/a.txt", b"one two\n")
        self.put("notes/b", b"three\n")
        self.put("notes/sub/c.txt", b"not this\n")
        self.put("a.txt", b"nor this one\n")
        for pattern in ("notes/", "NOTES\\"):
            status, out, err = report(["--csv", "--columns=words", pattern], self.dir)
            self.assertEqual((status, err), (0, ""), pattern)
            self.assertEqual(out.splitlines(), ["path,words", "notes/a.txt,2", "notes/b,1"],
                             pattern)

    def test_case_is_ignored_for_every_letter(self):
        self.put("Épilogue/fin.txt", b"the end\n")
        for pattern in ("épilogue/*.txt", "ÉPILOGUE/FIN.TXT", "**/FIN.TXT"):
            status, out, err = report(["--csv", "--columns=words", pattern], self.dir)
            self.assertEqual((status, err, out.splitlines()),
                             (0, "", ["path,words", "Épilogue/fin.txt,2"]), pattern)

    def test_names_that_are_not_utf8_and_hold_controls(self):
        name = b"d\xffraft\x1b[2J.txt"
        with open(os.path.join(os.fsencode(self.dir), name), "wb") as f:
            f.write(b"one two\n")
        status, out, _ = report(["--json", "*.txt"], self.dir)
        self.assertEqual(status, 0)
        doc = json.loads(out)
        self.assertEqual(bytes.fromhex(doc["files"][0]["path_hex"]), name)
        self.assertEqual(doc["files"][0]["path"], "d\ufffdraft\x1b[2J.txt")
        self.assertNotIn("\x1b", out)
        status, out, _ = report(["*.txt"], self.dir)
        self.assertIn("d?raft?[2J.txt", out)
        self.assertNotIn("\x1b", out)

    def test_totals_equal_the_screen_run_over_a_random_tree(self):
        rnd = random.Random(19)
        alphabet = (b"abcXYZ \t\n\n\r,.;:?!=+-{}/*():=\x1a\xe9" + bytes(range(0x80, 0x84)))
        dirs = [""]
        for i in range(14):
            parent = rnd.choice(dirs)
            name = rnd.choice(["D%d" % i, "d%d" % i, ".hid%d" % i, "Sub %d" % i])
            dirs.append(os.path.join(parent, name))
        for i in range(70):
            name = "%s%d%s" % (rnd.choice(["f", "F", "note", "."]), i,
                               rnd.choice([".txt", ".TXT", ".md", "", ".c"]))
            self.put(os.path.join(rnd.choice(dirs), name),
                     bytes(rnd.choice(alphabet) for _ in range(rnd.randint(0, 3000))))
        os.symlink(os.path.join(self.dir, dirs[1]), os.path.join(self.dir, "linked"))
        patterns = ["**/*.*", "**/*.TXT", "d1/**/*.md", "*.", "nothing.zz"]
        for options in [[], ["-u"], ["--exclude=d*"]]:
            screen = wmtest.run(options + patterns, cwd=self.dir)
            grid = [s for s in screen.screens if s[24].startswith("For hard copy")][-1]
            status, out, _ = report(["--json"] + options + patterns, self.dir)
            self.assertEqual(status, 1)  # nothing.zz
            doc = json.loads(out)
            self.assertEqual(doc["totals"], screen_totals(grid), options)
            self.assertGreater(doc["totals"]["files"], 10)
            for name in NAMES:
                self.assertEqual(sum(f[name] for f in doc["files"]), doc["totals"][name], name)

    def test_problems_on_standard_error_and_the_status(self):
        self.put("good.txt", b"fine words\n")
        unreadable = [] if os.geteuid() == 0 else ["locked.txt"]
        if unreadable:
            self.put("locked.txt", b"secret\n")
            os.chmod(os.path.join(self.dir, "locked.txt"), 0)
        cases = [
            (["good.txt"], 0, []),
            (["missing.txt"], 1, ["wordmill: missing.txt: No such file or directory"]),
            (["."], 1, ["wordmill: .: Is a directory"]),
            (["good.txt", "/proc/self/mem", "no/*.md"], 1,
             ["wordmill: /proc/self/mem: Input/output error", "wordmill: no files match 'no/*.md'"]),
            (unreadable + ["good.txt"], 1 if unreadable else 0,
             ["wordmill: locked.txt: Permission denied"] if unreadable else []),
        ]
        for args, want, lines in cases:
            status, out, err = report(args, self.dir)
            self.assertEqual(status, want, args)
            self.assertEqual(err.splitlines(), lines, args)
            self.assertIn("good.txt" if "good.txt" in args else "Total", out)
        # A wrong counter is told with the names it could have been.
        for args, text in [(["--columns=words,bogus", "*.*"],
                            "unknown counter 'bogus' in --columns; the counters are: characters "
                            "words lines files commas periods tabs colons questions blank_lines "
                            "equals plus minus exclamations spaces c_comments braces "
                            "pascal_comments assignments semicolons\n"),
                           (["--csv", "--json", "*.*"], "do not go together"),
                           (["--exclude"], "needs a pattern"),
                           (["--note=", "*.*"], "no note given with -n"),
                           (["--output=", "*.*"], "no file name given with -o"),
                           ([], "needs a file pattern")]:
            status, out, err = report(args, self.dir)
            self.assertEqual((status, out), (2, ""), args)
            self.assertIn(text, err)
            self.assertIn("Try 'wordmill --help'", err)

    def test_mode_options_anywhere_and_never_as_a_value_or_after_the_end(self):
        self.put("a.txt", b"one two\n")
        self.put("--history", b"three four five\n")
        cases = [
            # arguments after the program's name, the paths counted
            (["--report", "a.txt", "-n", "--history"], ["a.txt"]),
            (["-u", "--report", "a.txt"], ["a.txt"]),
            (["a.txt", "-s", "--report"], ["a.txt"]),
            (["--report", "--", "--history"], ["--history"]),
            (["--report", "a.txt", "--", "--history"], ["a.txt", "--history"]),
        ]
        for args, paths in cases:
            with self.subTest(args=args):
                p = subprocess.run([os.path.abspath(wmtest.BIN), "--json"] + args, cwd=self.dir,
                                   stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                self.assertEqual([f["path"] for f in json.loads(p.stdout)["files"]], paths)

    def test_no_limit_on_the_number_or_length_of_arguments(self):
        deep = os.path.join("d" * 100, "e" * 90, "chapter.txt")
        self.assertGreater(len(os.path.join(self.dir, deep)), 200)
        self.put(deep, b"deep words\n")
        names = ["f%02d.txt" % n for n in range(31)]
        for name in names:
            self.put(name, b"a\n")
        status, out, err = report(["--summary", "--csv", "--columns=files,words",
                                   os.path.join(self.dir, deep)] + names, self.dir)
        self.assertEqual((status, err, out), (0, "", "files,words\n32,33\n"))

    def test_a_record_that_cannot_be_written_is_said_with_status_255(self):
        self.put("ch.txt", b"one two three\n")
        for args in (["--output=/dev/full", "-s", "ch.txt"], ["--summary", "-o/dev/full", "-s",
                                                             "--csv", "ch.txt"]):
            status, out, err = report(args, self.dir)
            self.assertEqual((status, err), (255, "wordmill: statistics not saved to /dev/full: "
                                                  "No space left on device\n"), args)
            self.assertIn("3", out)  # the report itself is still written

    def test_record_is_appended_without_a_screen(self):
        self.put("ch.txt", b"one two three\n")
        for _ in range(2):
            status, out, err = report(["-oprogress.log", "-s", "-nDay", "ch.txt"], self.dir)
            self.assertEqual((status, err), (0, ""))
            self.assertTrue(out.startswith("Path"))
        with open(os.path.join(self.dir, "progress.log"), "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(len(lines), 3)
        self.assertIn(b"[Wd]:", lines[1])
        self.assertIn(b"Day", lines[1])


# One thread, so that the run lasts seconds however many cores the machine has.
ONE_THREAD = {"WORDMILL_THREADS": "1"}


@unittest.skipUnless(os.path.isdir("/dev/shm"), "no /dev/shm")
class LongReportTest(unittest.TestCase):
    """Many large sparse files in memory (holes cost none): a report that runs for seconds."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_long_", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, self.dir)
        for i in range(16):
            with open(os.path.join(self.dir, "big%02d.txt" % i), "wb") as f:
                f.truncate((8 << 30) if i == 0 else (512 << 20))

    def test_no_progress_line_in_a_pipe(self):
        status, out, err = report(["--summary", "--csv", "--columns=files", "*.txt"], self.dir,
                                  ONE_THREAD)
        self.assertEqual((status, out, err), (0, "files\n16\n", ""))

    def test_rows_before_a_long_file_reach_a_pipe_while_it_is_counted(self):
        for name in ("a0.txt", "a1.txt"):
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(b"short\n")
        p = subprocess.Popen([os.path.abspath(wmtest.BIN), "--report", "--csv",
                              "--columns=files", "a0.txt", "a1.txt", "big00.txt"], cwd=self.dir,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=dict(os.environ, **ONE_THREAD))
        self.addCleanup(p.kill)
        got = b""
        deadline = time.monotonic() + 20
        while b"a1.txt,1\n" not in got and time.monotonic() < deadline:
            if select.select([p.stdout], [], [], 0.1)[0]:
                chunk = os.read(p.stdout.fileno(), 4096)
                if not chunk:
                    break
                got += chunk
        self.assertEqual((got, p.poll()), (b"path,files\na0.txt,1\na1.txt,1\n", None))
        p.kill()
        p.wait(timeout=20)
        p.stdout.close()

    def test_ctrl_c_ends_with_130_and_no_record(self):
        p = subprocess.Popen([os.path.abspath(wmtest.BIN), "--report", "-oday.log", "-s",
                              "*.txt"], cwd=self.dir, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, **ONE_THREAD))
        log = os.path.join(self.dir, "day.log")
        deadline = time.monotonic() + 10
        while not os.path.exists(log) and time.monotonic() < deadline:
            time.sleep(0.01)
        time.sleep(0.1)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 130)
        self.assertEqual((out, err), (b"", b""))
        self.assertEqual(os.path.getsize(log), 0)

    @unittest.skipUnless(tmuxpane.have_tmux(), "tmux is not installed")
    def test_progress_line_in_a_terminal_then_erased(self):
        # Within the first file, which takes seconds, then over the others.
        pane = tmuxpane.Pane(self.dir, 100, 10)
        self.addCleanup(pane.close)
        pane.type("WORDMILL_THREADS=1 '%s' --report --summary '*.txt' > out.log; echo end-$?"
                  % os.path.abspath(wmtest.BIN))
        shown = pane.wait_for(lambda t: "MB/s" in t, "the progress line", timeout=60)
        line = [l for l in shown.splitlines() if "MB/s" in l][0]
        self.assertRegex(line, r"^0 files, [\d.]+ MB, [\d.]+ MB/s  big00\.txt$")
        final = pane.wait_for("end-0", "the end of the report", timeout=120)
        self.assertNotIn("MB/s", final)
        with open(os.path.join(self.dir, "out.log")) as f:
            self.assertIn("16 files", f.read())

    @unittest.skipUnless(tmuxpane.have_tmux(), "tmux is not installed")
    def test_progress_line_after_one_file_then_ctrl_c_erases_it(self):
        # A small file first, then the large one: the line counts "1 file" while it is read.
        pane = tmuxpane.Pane(self.dir, 100, 10)
        self.addCleanup(pane.close)
        pane.type("WORDMILL_THREADS=1 '%s' --report --summary big01.txt big00.txt > out.log; "
                  "echo end-$?" % os.path.abspath(wmtest.BIN))
        shown = pane.wait_for(lambda t: "MB/s  big00.txt" in t, "the progress line", timeout=60)
        line = [l for l in shown.splitlines() if "MB/s" in l][0]
        self.assertRegex(line, r"^1 file, [\d.]+ MB, [\d.]+ MB/s  big00\.txt$")
        pane.keys("C-c")
        final = pane.wait_for("end-130", "the end of the report", timeout=60)
        self.assertNotIn("MB/s", final)

    @unittest.skipUnless(tmuxpane.have_tmux(), "tmux is not installed")
    def test_progress_line_while_standard_input_waits(self):
        # A pipe that gives nothing yet: the line names "-" while the report waits on it.
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        pane = tmuxpane.Pane(self.dir, 100, 10)
        self.addCleanup(pane.close)
        pane.type("'%s' --report --csv --columns=words - < fifo > out.log; echo end-$?"
                  % os.path.abspath(wmtest.BIN))
        shown = pane.wait_for(lambda t: "MB/s  -" in t, "the progress line", timeout=60)
        line = [l for l in shown.splitlines() if "MB/s" in l][0]
        self.assertRegex(line, r"^0 files, 0\.0 MB, [\d.]+ MB/s  -$")
        os.write(writer, b"one two\n")
        os.close(writer)
        final = pane.wait_for("end-0", "the end of the report", timeout=60)
        self.assertNotIn("MB/s", final)
        with open(os.path.join(self.dir, "out.log")) as f:
            self.assertEqual(f.read(), "path,words\n-,2\n")


class StreamTest(unittest.TestCase):
    """The report in pipes: line ends for awk and csv readers, rows as they are counted, lists of
    names from find and git, and standard input."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_stream_")
        self.addCleanup(shutil.rmtree, self.dir)

    def put(self, rel, data):
        path = os.path.join(os.fsencode(self.dir), os.fsencode(rel))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def wordmill(self, args, stdin=b""):
        return subprocess.run([os.path.abspath(wmtest.BIN)] + args, cwd=self.dir, input=stdin,
                              capture_output=True, timeout=60)

    def test_csv_line_ends_for_awk_and_csv_readers(self):
        self.put("a.txt", b"x; y;\n")
        self.put("b.txt", b"one\ntwo\nthree\n")
        # The counters chosen: the last field is a number (without --columns it is the kind).
        columns = "--columns=characters,words,lines,semicolons"
        lf = self.wordmill(["--report", "--csv", columns, "*.txt"])
        self.assertEqual((lf.returncode, lf.stderr), (0, b""))
        self.assertNotIn(b"\r", lf.stdout)
        # Numbers compare as numbers, the last field too: no CR clings to it.
        awk = subprocess.run(["awk", "-F,", "NR > 1 && $4 > 2 { print $1 } $NF == 2 { print \"semis \" $1 }"],
                             input=lf.stdout, capture_output=True, check=True)
        self.assertEqual(awk.stdout, b"semis a.txt\nb.txt\n")
        crlf = self.wordmill(["--report", "--csv", "--crlf", columns, "*.txt"])
        self.assertEqual(crlf.stdout, lf.stdout.replace(b"\n", b"\r\n"))
        read = [list(csv.reader(io.StringIO(out.decode(), newline=""), strict=True))
                for out in (lf.stdout, crlf.stdout)]
        self.assertEqual(read[0], read[1])
        self.assertEqual([r[0] for r in read[0]], ["path", "a.txt", "b.txt"])

    def test_first_row_reaches_head_before_the_walk_ends(self):
        # The list of names is still open, so the walk cannot have ended when the row comes: the
        # CSV's first row read by head -2, the JSON's first row (its line is ended by the next).
        self.put("a.txt", b"first file\n")
        for fmt, reader, want in (("--csv", ["head", "-2"], b"a.txt,"),
                                  ("--json", None, b'{"path": "a.txt", "characters": 10,')):
            with self.subTest(fmt=fmt):
                wm = subprocess.Popen([os.path.abspath(wmtest.BIN), "--report", fmt,
                                       "--files0-from=-"], cwd=self.dir, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                out = wm.stdout
                if reader:
                    head = subprocess.Popen(reader, stdin=wm.stdout, stdout=subprocess.PIPE)
                    wm.stdout.close()
                    out = head.stdout
                wm.stdin.write(b"a.txt\0")
                wm.stdin.flush()
                got = b""
                deadline = time.monotonic() + 20
                while want not in got and time.monotonic() < deadline:
                    if select.select([out], [], [], 0.1)[0]:
                        chunk = os.read(out.fileno(), 4096)
                        if not chunk:
                            break
                        got += chunk
                early = want in got and wm.poll() is None  # the walk waits for more names
                wm.stdin.close()
                if reader:
                    head.wait(timeout=20)
                got += out.read()
                out.close()
                wm.wait(timeout=20)
                self.assertTrue(early, got)
                if reader:
                    self.assertEqual(got.count(b"\n"), 2)

    def test_files0_from_counts_each_name_as_named(self):
        names = ["plain.txt", "new\nline.txt", "star*.txt", "[ab].txt", ".hidden",
                 "sub dir/deep.txt", "back\\slash.txt", "a.txt", "b.txt"]
        for k, name in enumerate(names):
            self.put(name, b"word\n" * (k + 1))
        # From find: every file once, wc's line total.
        found = subprocess.run(["find", ".", "-type", "f", "-print0"], cwd=self.dir,
                               capture_output=True, check=True).stdout
        p = self.wordmill(["--report", "--csv", "--files0-from=-"], found)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        rows = list(csv.reader(io.StringIO(p.stdout.decode(), newline=""), strict=True))
        self.assertEqual(sorted(r[0] for r in rows[1:]), sorted("./" + n for n in names))
        wc = subprocess.run(["wc", "-l", "--files0-from=-"], cwd=self.dir, input=found,
                            capture_output=True, check=True).stdout.split(b"\n")
        lines = sum(int(r[NAMES.index("lines") + 1]) for r in rows[1:])
        self.assertEqual(lines, int(wc[-2].split()[0]))
        # A name with wildcards names itself alone, and a list from a file is read as well.
        self.put("list", b"star*.txt\0[ab].txt")
        p = self.wordmill(["--report", "--summary", "--csv", "--columns=files,lines",
                           "--files0-from=list"])
        self.assertEqual((p.returncode, p.stdout), (0, b"files,lines\n2,7\n"))
        # A name of no bytes, a missing name (a name is not looked up regardless of case), a
        # directory and a device are problems and no files: no row, nothing in Files, as when a
        # pattern names them; the others are counted.
        p = self.wordmill(["--report", "--csv", "--columns=files,lines", "--files0-from=-"],
                          b"a.txt\0\0missing.txt\0A.TXT\0sub dir\0/dev/null\0a.txt/x\0")
        self.assertEqual((p.returncode, p.stdout), (1, b"path,files,lines\na.txt,1,8\n"))
        self.assertEqual(p.stderr.decode().splitlines(), [
            "wordmill: -:2: invalid zero-length file name",
            "wordmill: missing.txt: No such file or directory",
            "wordmill: A.TXT: No such file or directory",
            "wordmill: sub dir: Is a directory",
            "wordmill: /dev/null: not a regular file",
            "wordmill: a.txt/x: Not a directory"])
        # The log being written is no file of the report, whatever names it.
        p = self.wordmill(["--report", "--csv", "--columns=lines", "-oday.log", "-s",
                           "--files0-from=-"], b"a.txt\0./day.log\0")
        self.assertEqual((p.returncode, p.stdout), (0, b"path,lines\na.txt,8\n"))
        # Names and patterns do not go together.
        p = self.wordmill(["--report", "--files0-from=list", "*.txt"])
        self.assertEqual(p.returncode, 2)

    @unittest.skipUnless(shutil.which("git"), "git is not installed")
    def test_git_ls_files_gives_the_totals_of_wc(self):
        for k, name in enumerate(["src/main.c", "README", "odd\tname.md", "docs/a b.txt"]):
            self.put(name, b"int x;\n\n" * (k + 2) + b"end")
        git = dict(os.environ, GIT_CONFIG_GLOBAL="/dev/null", GIT_CONFIG_NOSYSTEM="1")
        subprocess.run(["git", "init", "-q"], cwd=self.dir, check=True, env=git)
        subprocess.run(["git", "add", "."], cwd=self.dir, check=True, env=git)
        listed = subprocess.run(["git", "ls-files", "-z"], cwd=self.dir, capture_output=True,
                                check=True, env=git).stdout
        p = self.wordmill(["--report", "--summary", "--csv", "--columns=files,lines",
                           "--files0-from=-"], listed)
        wc = subprocess.run(["wc", "-l", "--files0-from=-"], cwd=self.dir, input=listed,
                            capture_output=True, check=True).stdout.split(b"\n")
        self.assertEqual((p.returncode, p.stdout),
                         (0, b"files,lines\n4,%d\n" % int(wc[-2].split()[0])))

    def test_standard_input_as_the_file_named_dash(self):
        self.put("a.txt", b"one two\n")
        p = self.wordmill(["--report", "--csv", "--columns=words,lines", "-", "a.txt"],
                          b"three four five\r\nsix\n")
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(p.stdout, b"path,words,lines\n-,4,2\na.txt,2,1\n")
        # Standard input closed is no empty file, for "-" and for a list read from it.
        for args in (["-"], ["--files0-from=-"]):
            p = subprocess.run([os.path.abspath(wmtest.BIN), "--report", "--csv"] + args,
                               cwd=self.dir, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=lambda: os.close(0),
                               timeout=60)
            self.assertEqual((p.returncode, p.stderr), (1, b"wordmill: -: Bad file descriptor\n"))
            self.assertEqual(p.stdout.count(b"\n"), 1, args)  # the header alone
        # In a run with a screen, standard input carries the keys.
        p = self.wordmill(["-"], b"")
        self.assertEqual(p.returncode, 255)
        self.assertIn(b"wordmill --report -", p.stderr)


if __name__ == "__main__":
    unittest.main()
