"""wordmill --history through the binary: logs written by real runs read back as a table,
summary and chart, or as CSV; damaged and missing logs; a terminal left alone."""
import csv
import fcntl
import io
import os
import pty
import re
import struct
import subprocess
import sys
import tempfile
import termios
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402

HEADER = ("time,note,characters,words,lines,files,commas,periods,tabs,colons,questions,"
          "blank_lines,equals,plus,minus,exclamations,spaces,c_comments,braces,pascal_comments,"
          "assignments,semicolons").split(",")
NOTES = ["Chapter 1", 'say "hi", ok', "Kapitel \u00c4 \u2014 fin"]


def history(args, cwd, env=None):
    e = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LINES")}
    e.update({"LC_ALL": "C.UTF-8"})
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

    def test_table_summary_and_chart(self):
        self.make_log()
        p = history(["book.log"], self.dir)  # found as -o finds it, regardless of case
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        out = p.stdout.decode("utf-8")
        self.assertNotIn("\x1b", out)
        table, summary, chart = out.split("\n\n")
        rows = table.split("\n")
        self.assertRegex(rows[0], r"^Date +Note +Files +Lines +Words +Characters +Added$")
        words = [5, 10, 15]
        for row, note, w in zip(rows[1:], NOTES, words):
            self.assertRegex(row, r"^\d{4}-\d\d-\d\d \d\d:\d\d  " + re.escape(note) + " ")
            self.assertEqual(row.split()[-2 if w == 5 else -3], str(w))
        self.assertTrue(rows[2].endswith(" +5") and rows[3].endswith(" +5"), table)
        self.assertIn("Runs         3\n", summary)
        self.assertIn("Words added  +10 (5 to 15)\n", summary)
        lines = chart.rstrip("\n").split("\n")
        self.assertEqual(lines[0], "Words, one bar per record, a full bar 15:")
        self.assertEqual(len(lines), 4)
        self.assertTrue(all(len(line) <= 80 for line in lines), chart)
        self.assertIn("\u2588", chart)

        # Another width, and no block characters outside a UTF-8 locale.
        p = history(["BOOK.LOG"], self.dir, {"COLUMNS": "40", "LC_ALL": "C"})
        chart = p.stdout.split(b"\n\n")[-1]
        self.assertTrue(all(len(line) <= 40 for line in chart.split(b"\n")), chart)
        self.assertIn(b"#", chart)
        self.assertFalse(any(b >= 0x80 for b in chart), chart)

    def test_csv_read_back_strictly(self):
        self.make_log()
        # A total of 10,000,000 or more runs into the next tag in the plain form.
        lines = self.log().split(b"\r\n")
        lines[0] = re.sub(rb"\[Ch\]: *\d+", b"[Ch]:12345678901", lines[0])
        self.put("BOOK.LOG", b"\r\n".join(lines[:2]) + b"\n" + lines[2] + b"\r\n")
        p = history(["BOOK.LOG", "--csv"], self.dir)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        rows = list(csv.reader(io.StringIO(p.stdout.decode("utf-8"), newline=""), strict=True))
        self.assertEqual(rows[0], HEADER)
        self.assertEqual([r[1] for r in rows[1:]], NOTES)
        self.assertEqual([r[3] for r in rows[1:]], ["5", "10", "15"])
        self.assertEqual(rows[1][2], "12345678901")
        for r in rows[1:]:
            self.assertEqual(len(r), 22)
            self.assertRegex(r[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d$")
            self.assertTrue(all(re.fullmatch(r"-?\d+", v) for v in r[2:]), r)
        self.assertTrue(p.stdout.endswith(b"\r\n"))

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
        self.assertIn(b"Runs         2\n", p.stdout)

    def test_failures_are_one_line_and_status_1(self):
        os.mkdir(self.path("DIR"))
        self.put("EMPTY.LOG", b"")
        self.put("JUNK.LOG", b"hello\r\n")
        cases = [
            (["MISSING.LOG"], [b"wordmill: MISSING.LOG: No such file or directory"]),
            (["DIR"], [b"wordmill: DIR: Is a directory"]),
            (["EMPTY.LOG"], [b"wordmill: EMPTY.LOG: no statistics record"]),
            (["JUNK.LOG"], [b"wordmill: JUNK.LOG: line 1 is not a statistics record, skipped",
                            b"wordmill: JUNK.LOG: no statistics record"]),
        ]
        if os.geteuid() != 0:  # root reads the file anyway
            self.put("LOCKED.LOG", b"x")
            os.chmod(self.path("LOCKED.LOG"), 0)
            cases.append((["LOCKED.LOG"], [b"wordmill: LOCKED.LOG: Permission denied"]))
        for args, err in cases:
            with self.subTest(args=args):
                p = history(args, self.dir)
                self.assertEqual((p.returncode, p.stdout, p.stderr.splitlines()), (1, b"", err))
        for args in ([], ["A.LOG", "B.LOG"], ["--csv"]):
            with self.subTest(args=args):
                p = history(args, self.dir)
                self.assertEqual(p.returncode, 2)
                self.assertEqual(p.stderr, b"usage: wordmill --history LOG [--csv]\n")

    def test_terminal_left_alone(self):
        """In a terminal: plain text only, the chart as wide as the terminal, modes unchanged."""
        self.make_log()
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
        self.assertIn("\u2588" * 30, chart)
        again = os.open(name, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, again)
        self.assertEqual(termios.tcgetattr(again), before)


if __name__ == "__main__":
    unittest.main()
