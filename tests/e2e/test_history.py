"""wordmill --history through the binary: logs written by real runs and a fixture log read back
as the day and run tables, summary and chart, or as CSV and JSON; damaged and missing logs; a
terminal left alone. WORDMILL_TODAY fixes today's date."""
import csv
import fcntl
import io
import json
import os
import pty
import re
import resource
import struct
import subprocess
import sys
import tempfile
import termios
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402

HEADER = ("time,note,characters,words,added,lines,files,commas,periods,tabs,colons,questions,"
          "blank_lines,equals,plus,minus,exclamations,spaces,c_comments,braces,pascal_comments,"
          "assignments,semicolons").split(",")
NOTES = ["Chapter 1", 'say "hi", ok', "Kapitel \u00c4 \u2014 fin"]
USAGE = (b"usage: wordmill --history LOG [--runs | --days] [--goal=N]\n"
         b"                [--csv [--crlf] | --json]\n"
         b"                [--target=N [--deadline=YYYY-MM-DD] [--writing-days=mon,tue,...]]\n")
EXPECTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "history")

TAGS = ["[Ch]:", "[Wd]:", "[Ln]:", "[Fl]:", "[com]:", "[.]:", "[T]:", "[:]:", "[?]:", "[BL]:",
        "[=]:", "[+]:", "[-]:", "[!]:", "[SP]:", "[/*]:", "[{}]:", "[(*]:", "[:=]:", "[semi]:"]


def record(when, words, note, form="plain", files=3):
    """A record line: plain, delimited (quotes doubled, as written today) or old (delimited with
    the note as typed, as older versions wrote it). A run with no file has every total 0."""
    y, mo, d, h, mi = when
    totals = [words * 6, words, words // 10, files] + list(range(5, 21)) if files else [0] * 20
    field = note.ljust(20)
    if form == "plain":
        return ("Mo%02dDa%02dYr%04dHr%02dMin%02d" % (mo, d, y, h, mi) +
                "".join("%s%7d" % (t, v) for t, v in zip(TAGS, totals)) + "[" + field + "]\r\n")
    quoted = field.replace('"', '""') if form == "delimited" else field
    return ("Mo,%02d,Da,%02d,Yr,%04d,Hr,%02d,Min,%02d," % (mo, d, y, h, mi) +
            "".join(f"{t},{v}," for t, v in zip(TAGS, totals)) + '"' + quoted + '"\r\n')


# A month of a book: gaps of days, several runs on some days, a loss on 2 December (in an old
# record whose note holds undoubled quotes), a run that matched no file, both record forms.
FIXTURE = [
    ((2026, 11, 23, 9, 10), 1200, "Start", "plain"),
    ((2026, 11, 24, 20, 5), 1650, "Chapter 1", "plain"),
    ((2026, 11, 25, 7, 30), 1900, "Chapter 1", "delimited"),
    ((2026, 11, 25, 21, 45), 2480, 'Ch. 2, "draft"', "delimited"),
    ((2026, 11, 26, 22, 0), 2480, "", "plain"),
    ((2026, 11, 30, 19, 0), 3010, "\u7b2c\u4e8c\u7ae0 \u8349\u7a3f", "plain"),
    ((2026, 12, 1, 8, 0), 0, "cron", "plain", 0),
    ((2026, 12, 1, 21, 10), 3400, "Chapter 3", "plain"),
    ((2026, 12, 2, 23, 50), 3150, 'cut "prologue"', "old"),
    ((2026, 12, 7, 18, 30), 3600, "Chapter 4 first pass", "plain"),
    ((2026, 12, 8, 19, 0), 3900, "", "delimited"),
    ((2026, 12, 9, 20, 0), 4300, "", "plain"),
    ((2026, 12, 10, 9, 0), 4400, "", "plain"),
    ((2026, 12, 10, 14, 0), 4600, "", "delimited"),
    ((2026, 12, 10, 22, 30), 4850, "Chapter 4 done", "plain"),
    ((2026, 12, 11, 21, 0), 5100, "", "plain"),
    ((2026, 12, 21, 20, 0), 5600, "Chapter 5", "plain"),
    ((2026, 12, 22, 23, 15), 6000, "Chapter 5", "delimited"),
]


def fixture_log():
    return "".join(record(*r) for r in FIXTURE).encode("utf-8")


def history(args, cwd, env=None):
    e = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
    e.update({"LC_ALL": "C.UTF-8", "WORDMILL_TODAY": "2026-12-23"})
    e.update(env or {})
    return subprocess.run([os.path.abspath(wmtest.BIN), "--history"] + list(args), cwd=cwd,
                          env=e, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)


class History(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = self.tmp.name

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def log(self):
        with open(self.path("book.log"), "rb") as f:
            return f.read()

    def make_log(self):
        """Three runs into book.log, the second delimited; the text grows between runs."""
        for k, note in enumerate(NOTES):
            self.put("A.TXT", b"one two, three.\n\nfour five\n" * (k + 1))
            args = ["-obook.log", "-s", "-n", note, "A.TXT"] + (["-d"] if k == 1 else [])
            self.assertEqual(wmtest.run(args, cwd=self.dir).status, 0)
        self.assertEqual(self.log().count(b"\r\n"), 3)

    def test_runs_of_a_real_log(self):
        """Three real runs today: one day row, the run table with the words each added."""
        self.make_log()
        p = history(["book.log"], self.dir)  # found as -o finds it, regardless of case
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        table = p.stdout.decode("utf-8").split("\n\n")[0].split("\n")
        self.assertRegex(table[0], r"^Date +Runs +Words +Added +Characters +Lines +Files +Note$")
        self.assertRegex(table[1], r"^\d{4}-\d\d-\d\d +3 +15 +\d+ +\d+ +1  " +
                         re.escape(NOTES[2]) + "$")
        p = history(["--runs", "BOOK.LOG"], self.dir)
        rows = p.stdout.decode("utf-8").split("\n\n")[0].split("\n")[1:]
        added = [None, "+5", "+5"]
        for row, note, words, a in zip(rows, NOTES, [5, 10, 15], added):
            cells = row.split()
            self.assertEqual(cells[2], str(words), row)
            self.assertEqual(cells[3] if a else None, a, row)
            self.assertTrue(row.endswith("  " + note), row)
        p = history(["BOOK.LOG", "--csv"], self.dir)
        rows = list(csv.reader(io.StringIO(p.stdout.decode("utf-8"), newline=""), strict=True))
        self.assertEqual(rows[0], HEADER)
        self.assertEqual([(r[1], r[3], r[4]) for r in rows[1:]],
                         [(NOTES[0], "5", ""), (NOTES[1], "10", "5"), (NOTES[2], "15", "5")])

    def views(self, variant, extra_env=None):
        self.put("BOOK.LOG", fixture_log())
        args, env = variant
        env = dict(env, **(extra_env or {}))
        p = history(args, self.dir, env)
        self.assertEqual((p.returncode, p.stderr), (0, b""), args)
        return p.stdout

    VIEWS = {
        "days-80.txt": (["BOOK.LOG"], {"COLUMNS": "80", "WORDMILL_TODAY": "2026-12-22"}),
        "goal-60.txt": (["BOOK.LOG", "--goal=450"], {"COLUMNS": "60", "LINES": "20"}),
        "runs-120.txt": (["--runs", "BOOK.LOG"], {"COLUMNS": "120", "LINES": "6"}),
        "c-locale-80.txt": (["BOOK.LOG", "--goal", "400"],
                            {"COLUMNS": "80", "LINES": "20", "LC_ALL": "C"}),
    }

    def test_views_of_the_fixture_whole(self):
        """Day table, run table, summary with and without a goal, and the chart per day, week
        and month, at 60, 80 and 120 columns and in a C locale, compared whole."""
        for name, variant in self.VIEWS.items():
            with self.subTest(name):
                out = self.views(variant)
                with open(os.path.join(EXPECTED, name), "rb") as f:
                    self.assertEqual(out.decode("utf-8"), f.read().decode("utf-8"))
                width = int(variant[1]["COLUMNS"])
                for line in out.decode("utf-8").split("\n"):
                    cells = sum(2 if unicodedata.east_asian_width(c) == "W" else 1 for c in line)
                    self.assertLessEqual(cells, width, line)
                if variant[1].get("LC_ALL") == "C":
                    self.assertFalse(any(b >= 0x80 for b in out.split(b"\n\n")[-1]))

    def test_csv_of_the_fixture(self):
        self.put("BOOK.LOG", fixture_log())
        p = history(["BOOK.LOG", "--csv"], self.dir)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        rows = list(csv.reader(io.StringIO(p.stdout.decode("utf-8"), newline=""), strict=True))
        self.assertEqual(rows[0], HEADER)
        self.assertEqual(len(rows), 1 + len(FIXTURE))
        self.assertEqual([r[1] for r in rows[1:]], [f[2] for f in FIXTURE])
        self.assertEqual([r[3] for r in rows[1:]], [str(f[1]) for f in FIXTURE])
        # Against the last run that found files; none for the first and for the run with none.
        self.assertEqual([r[4] for r in rows[1:10]],
                         ["", "450", "250", "580", "0", "530", "", "390", "-250"])
        self.assertEqual(rows[7][6], "0")
        for r in rows[1:]:
            self.assertEqual(len(r), len(HEADER))
            self.assertRegex(r[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d$")

        for goal in ([], ["--goal=500"]):
            p = history(["--csv", "--days", "--history", "BOOK.LOG"] + goal, self.dir)
            self.assertEqual((p.returncode, p.stderr), (0, b""))
            days = list(csv.DictReader(io.StringIO(p.stdout.decode("utf-8"), newline=""),
                                       strict=True))
            self.assertEqual(len(days), 14)
            self.assertEqual(days[2], dict(
                {"date": "2026-11-25", "runs": "2", "words": "2480", "added": "830",
                 "characters": "14880", "lines": "248", "files": "3",
                 "note": 'Ch. 2, "draft"'}, **({"goal": "yes"} if goal else {})))
            self.assertEqual((days[0]["added"], days[6]["added"], days[6]["note"]),
                             ("", "-250", 'cut "prologue"'))
            if goal:
                self.assertEqual([d["goal"] for d in days].count("yes"), 4)
        self.assertTrue(p.stdout.endswith(b"\n"))
        self.assertNotIn(b"\r", p.stdout)
        # --crlf: the same lines, each ended by CR LF.
        for view in ([], ["--days"]):
            plain = history(["BOOK.LOG", "--csv"] + view, self.dir).stdout
            crlf = history(["BOOK.LOG", "--csv", "--crlf"] + view, self.dir)
            self.assertEqual((crlf.returncode, crlf.stdout), (0, plain.replace(b"\n", b"\r\n")))

    def test_json_of_the_fixture(self):
        self.put("BOOK.LOG", fixture_log())
        p = history(["BOOK.LOG", "--json", "--goal=450"], self.dir)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        doc = json.loads(p.stdout)
        self.assertEqual(len(doc["records"]), len(FIXTURE))
        cron = doc["records"][6]
        self.assertEqual((cron["note"], cron["found_files"], cron["added"]), ("cron", False, None))
        self.assertEqual(doc["records"][8]["counts"]["words"], 3150)
        self.assertEqual(len(doc["records"][8]["counts"]), 20)
        self.assertEqual([d["added"] for d in doc["days"]][:7],
                         [None, 450, 830, 0, 530, 390, -250])
        self.assertEqual(doc["days"][5]["runs"], 2)
        s = doc["summary"]
        self.assertEqual((s["first_day"], s["last_day"], s["days_spanned"], s["days_written"],
                          s["words_added"], s["runs"], s["runs_without_files"]),
                         ("2026-11-23", "2026-12-22", 29, 11, 4800, 18, 1))
        self.assertEqual((s["goal"], s["goal_days"], s["goal_left_today"], s["today_added"]),
                         (450, 6, 450, None))
        self.assertEqual((s["streak"], s["longest_streak"], s["best_day"]), (0, 2, "2026-11-25"))

    def test_a_target_with_a_deadline(self):
        """The summary, the day CSV and the JSON give the same standing of a target; the chart
        marks the pace needed."""
        self.put("BOOK.LOG", fixture_log())
        plan = ["--target=8000", "--deadline", "2027-01-29", "--writing-days=mon-fri"]
        env = {"WORDMILL_TODAY": "2026-12-22", "COLUMNS": "80"}
        p = history(["BOOK.LOG"] + plan, self.dir, env)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        text = p.stdout.decode()
        # 2000 words in 29 weekdays from Tuesday 22 December, that day included, to 29 January;
        # the last 7 days added 900 on 5 weekdays: 12 weekdays more at that pace.
        self.assertIn("Target        8000 words by 2027-01-29, writing Mon Tue Wed Thu Fri\n"
                      "Written       6000 words, 2000 still needed\n"
                      "Days left     29 writing days: 69 words a writing day\n"
                      "Pace 7 days   +180.0 a writing day, the target on 2027-01-06\n", text)
        self.assertIn("\u2502 the pace needed:", text)

        p = history(["BOOK.LOG", "--json"] + plan, self.dir, env)
        target = json.loads(p.stdout)["summary"]["target"]
        self.assertEqual((target["words_needed"], target["writing_days_left"],
                          target["needed_per_writing_day"], target["target_at_pace_7_days"],
                          target["reached"], target["deadline_passed"]),
                         (2000, 29, 69, "2027-01-06", False, False))
        self.assertEqual(target["writing_days"], ["mon", "tue", "wed", "thu", "fri"])
        p = history(["BOOK.LOG", "--csv", "--days"] + plan, self.dir, env)
        last = list(csv.DictReader(io.StringIO(p.stdout.decode())))[-1]
        self.assertEqual(last["date"], "2026-12-22")
        self.assertEqual((int(last["words_needed"]), int(last["writing_days_left"]),
                          int(last["needed_per_writing_day"]), float(last["pace_7_days"]),
                          float(last["pace_28_days"]), last["target_at_pace_7_days"],
                          last["target_at_pace_28_days"]),
                         (2000, 29, 69, 180.0, round(target["pace_28_days"], 1),
                          "2027-01-06", target["target_at_pace_28_days"]))

        # Past the deadline, and once the target is reached, in words.
        p = history(["BOOK.LOG", "--target=8000", "--deadline=2026-12-01"], self.dir, env)
        self.assertIn("Days left     none, the deadline has passed\n", p.stdout.decode())
        p = history(["BOOK.LOG", "--target=6000", "--deadline=2027-01-29"], self.dir, env)
        self.assertIn("Written       6000 words, the target reached\n", p.stdout.decode())
        for args, why in [(["--deadline=2027-01-29"], b"--deadline needs --target"),
                          (["--writing-days=mon"], b"--writing-days needs --target"),
                          (["--target=0"], b"--target needs a whole number of words from 1"),
                          (["--target=9", "--deadline=2027-02-30"],
                           b"--deadline needs a date of the form 2026-12-31"),
                          (["--target=9", "--writing-days=monday"],
                           b"--writing-days needs days of the week such as mon,tue,thu or "
                           b"mon-fri")]:
            with self.subTest(args=args):
                p = history(["BOOK.LOG"] + args, self.dir, env)
                self.assertEqual((p.returncode, p.stdout), (2, b""))
                self.assertEqual(p.stderr, b"wordmill: " + why + b"\n" + USAGE)

    def test_control_bytes_never_reach_the_terminal(self):
        """A note holding ESC, BEL or C1 (raw or in UTF-8) comes out with each replaced."""
        notes = ["\x1b]0;pwned\x07\x1b[2J", "a\x9bb\x85", "c\u009bd\tz"]
        log = b"".join(record((2026, 12, 1 + k, 9, 0), 100 * k, "", form).encode().replace(
            b" " * 20, n.encode("latin-1" if k == 1 else "utf-8").ljust(20))
            for k, (n, form) in enumerate(zip(notes, ["plain", "delimited", "plain"])))
        self.put("BOOK.LOG", log)
        for args in (["--csv"], ["--csv", "--days"], ["--json"], [], ["--runs"]):
            with self.subTest(args=args):
                p = history(["BOOK.LOG"] + args, self.dir)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                out = p.stdout.replace(b"\r\n", b"\n").decode("utf-8")
                self.assertFalse(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", out), out)
        p = history(["BOOK.LOG", "--csv"], self.dir)
        self.assertIn(b"?]0;pwned??[2J", p.stdout)

    def test_a_huge_terminal_size_is_clamped(self):
        """COLUMNS and LINES beyond any terminal are taken as 4096, over 50,000 records."""
        lines = []
        for i in range(50000):
            day = i // 20
            lines.append(record((2000 + day // 336, 1 + day // 28 % 12, 1 + day % 28, i % 20, 0),
                                1000 + i, "n" if i % 7 else "", "plain" if i % 3 else "delimited"))
        self.put("BOOK.LOG", "".join(lines).encode())
        for args in ([], ["--runs"]):
            p = history(["BOOK.LOG"] + args, self.dir, {"COLUMNS": "100000", "LINES": "100000"})
            self.assertEqual((p.returncode, p.stderr), (0, b""), args)
            widest = max(len(line) for line in p.stdout.decode("utf-8").split("\n"))
            self.assertLessEqual(widest, 4096)

    def test_options_in_any_order(self):
        self.put("BOOK.LOG", fixture_log())
        same = [
            (["BOOK.LOG", "--csv"], ["--csv", "BOOK.LOG"], ["--history=BOOK.LOG", "--csv"]),
            (["BOOK.LOG", "--csv", "--days", "--goal=400"], ["--goal", "400", "--days",
                                                              "BOOK.LOG", "--csv"]),
            (["BOOK.LOG", "--runs"], ["--runs", "--", "BOOK.LOG"]),
            (["BOOK.LOG"], ["--days", "BOOK.LOG"]),
        ]
        for group in same:
            outs = set()
            for args in group:
                p = subprocess.run([os.path.abspath(wmtest.BIN)] + (
                    args if any(a.startswith("--history") for a in args) else
                    ["--history"] + args), cwd=self.dir, capture_output=True,
                    env=dict(os.environ, LC_ALL="C.UTF-8", WORDMILL_TODAY="2026-12-23"))
                self.assertEqual((p.returncode, p.stderr), (0, b""), args)
                outs.add(p.stdout)
            self.assertEqual(len(outs), 1, group)
        # --csv before --history, as the first argument.
        p = subprocess.run([os.path.abspath(wmtest.BIN), "--csv", "--history", "BOOK.LOG"],
                           cwd=self.dir, capture_output=True)
        self.assertEqual((p.returncode, p.stdout.split(b"\n")[0]),
                         (0, ",".join(HEADER).encode()))

    def test_damaged_lines_skipped(self):
        self.make_log()
        good = self.log().split(b"\r\n")[:3]
        self.put("BOOK.LOG", good[0] + b"\r\nnot a record\r\n" + good[1][:150] + b"\n" +
                 good[2] + b"\n\xff\xfe\x00junk")
        p = history(["BOOK.LOG"], self.dir)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(p.stderr.decode().splitlines(), [
            f"wordmill: BOOK.LOG: line {n} is not a statistics record, skipped"
            for n in (2, 3, 5)])
        self.assertIn(b"Runs          2\n", p.stdout)
        # Past the first five, the lines that are not records are counted, not each named; the
        # status stays that of the records read.
        for bad, more in ((6, "1 more line is not a statistics record"),
                          (40, "35 more lines are not statistics records")):
            with self.subTest(bad=bad):
                self.put("BOOK.LOG", good[0] + b"\r\n" + b"junk\n" * bad + good[2] + b"\r\n")
                p = history(["BOOK.LOG"], self.dir)
                self.assertEqual(p.returncode, 0)
                self.assertEqual(p.stderr.decode().splitlines(), [
                    f"wordmill: BOOK.LOG: line {n} is not a statistics record, skipped"
                    for n in range(2, 7)] + [f"wordmill: BOOK.LOG: {more}, skipped"])

    def test_failures_are_one_line_and_status_1(self):
        os.mkdir(self.path("DIR"))
        self.put("EMPTY.LOG", b"")
        self.put("JUNK.LOG", b"hello\r\n")
        self.put("TEXT.TXT", b"a line of prose\n" * 10000)
        cases = [
            (["MISSING.LOG"], [b"wordmill: MISSING.LOG: No such file or directory"]),
            (["DIR"], [b"wordmill: DIR: Is a directory"]),
            (["EMPTY.LOG"], [b"wordmill: EMPTY.LOG: no statistics record"]),
            (["JUNK.LOG"], [b"wordmill: JUNK.LOG: line 1 is not a statistics record, skipped",
                            b"wordmill: JUNK.LOG: no statistics record"]),
            # A file that is no log at all: a few lines named, the rest counted.
            (["TEXT.TXT"], [b"wordmill: TEXT.TXT: line %d is not a statistics record, skipped" % n
                            for n in range(1, 6)] +
             [b"wordmill: TEXT.TXT: 9995 more lines are not statistics records, skipped",
              b"wordmill: TEXT.TXT: no statistics record"]),
        ]
        if os.geteuid() != 0:  # root reads the file anyway
            self.put("LOCKED.LOG", b"x")
            os.chmod(self.path("LOCKED.LOG"), 0)
            cases.append((["LOCKED.LOG"], [b"wordmill: LOCKED.LOG: Permission denied"]))
        for args, err in cases:
            with self.subTest(args=args):
                p = history(args, self.dir)
                self.assertEqual((p.returncode, p.stdout, p.stderr.splitlines()), (1, b"", err))
        wrong = [
            ([], b"--history needs the statistics log to read (LOG)"),
            (["A.LOG", "B.LOG"], b"more than one LOG"),
            (["--csv"], b"--history needs the statistics log to read (LOG)"),
            (["A.LOG", "--goal=0"], b"--goal needs a whole number of words from 1"),
            (["A.LOG", "--goal", "x"], b"--goal needs a whole number of words from 1"),
            (["A.LOG", "--goal"], b"--goal needs a whole number of words from 1"),
            (["A.LOG", "--runs", "--days"], b"--runs and --days do not go together"),
            (["A.LOG", "--csv", "--json"], b"--csv and --json do not go together"),
            (["A.LOG", "--json", "--runs"], b"--json holds both the runs and the days"),
            (["A.LOG", "--csvv"], b"unknown option '--csvv'"),
            (["A.LOG", "-x\x1b[2J"], b"unknown option '-x?[2J'"),
        ]
        for args, why in wrong:
            with self.subTest(args=args):
                p = history(args, self.dir)
                self.assertEqual((p.returncode, p.stdout), (2, b""))
                self.assertEqual(p.stderr, b"wordmill: " + why + b"\n" + USAGE)
        for args in (["--help"], ["A.LOG", "-h", "--bad"]):
            p = history(args, self.dir)
            self.assertEqual((p.returncode, p.stderr), (0, b""))
            self.assertTrue(p.stdout.startswith(USAGE), p.stdout)
        p = history(["EMPTY.LOG"], self.dir, {"WORDMILL_TODAY": "2026-02-30"})
        self.assertEqual((p.returncode, p.stderr),
                         (2, b"wordmill: WORDMILL_TODAY is not a date of the form 2026-12-31\n"))

    def test_a_failed_write_is_reported(self):
        """Standard output on a full disk: status 1 and why, for a short view and for one written
        on in pieces as it grows."""
        self.put("BOOK.LOG", fixture_log())
        long_log = "".join(record((2000 + i // 300, 1 + i // 25 % 12, 1 + i % 25, 9, 0), 1000 + i,
                                  "n") for i in range(3000))
        self.put("LONG.LOG", long_log.encode())
        for args in (["BOOK.LOG"], ["LONG.LOG", "--runs"], ["LONG.LOG", "--json"]):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                e = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
                p = subprocess.run([os.path.abspath(wmtest.BIN), "--history"] + args,
                                   cwd=self.dir, env=e, stdout=full, stderr=subprocess.PIPE,
                                   timeout=60)
                self.assertEqual((p.returncode, p.stderr),
                                 (1, b"wordmill: write error: No space left on device\n"))

    def test_a_line_longer_than_any_record_is_not_held(self):
        """A log that starts with 48 MB without a line end (a binary file, a log run together):
        the line is skipped as it comes, never held whole, and the record after it is read."""
        good = record((2026, 12, 1, 9, 0), 100, "after").encode()
        with open(self.path("HUGE.LOG"), "wb") as f:
            for _ in range(48):
                f.write(b"x" * (1 << 20))
            f.write(b"\n" + good)

        def small_heap():
            # The packed records and the read buffer of this log take about 35 MB.
            resource.setrlimit(resource.RLIMIT_DATA, (80 << 20, 80 << 20))

        e = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
        p = subprocess.run([os.path.abspath(wmtest.BIN), "--history", "HUGE.LOG", "--csv"],
                           cwd=self.dir, env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           preexec_fn=small_heap, timeout=60)
        self.assertEqual(p.stderr,
                         b"wordmill: HUGE.LOG: line 1 is not a statistics record, skipped\n")
        self.assertEqual((p.returncode, p.stdout.count(b"\n")), (0, 2))

    def test_terminal_left_alone(self):
        """In a terminal: plain text only, the chart as wide as the terminal, modes unchanged."""
        self.put("BOOK.LOG", fixture_log())
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 50, 0, 0))
        before = termios.tcgetattr(slave)
        name = os.ttyname(slave)
        e = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
        e.update({"LC_ALL": "C.UTF-8", "TERM": "xterm-256color"})
        p = subprocess.Popen([os.path.abspath(wmtest.BIN), "--history", "BOOK.LOG"],
                             cwd=self.dir, env=e, stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        out = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the terminal closed
                break
            if not chunk:
                break
            out += chunk
        self.assertEqual(p.wait(timeout=60), 0)
        self.assertNotIn(b"\x1b", out)
        chart = out.replace(b"\r\n", b"\n").decode("utf-8").split("\n\n")[-1]
        self.assertTrue(all(len(line) <= 50 for line in chart.split("\n")), chart)
        self.assertTrue(chart.startswith("Words added per week (from Monday)"), chart)
        self.assertIn("\u2588" * 20, chart)
        again = os.open(name, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, again)
        self.assertEqual(termios.tcgetattr(again), before)


if __name__ == "__main__":
    unittest.main()
