"""--watch: the panel stays live while files are edited, in a real terminal (tmux) and headless.

Edits are made the ways editors make them: written in place, written to a new file renamed over
the old one, a new file, a file deleted. Each wait is a bounded poll of the screen."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tmuxpane  # noqa: E402
import wmtest  # noqa: E402
from test_terminal import DONE, GO  # noqa: E402

WATCHING = "Watching for changes - Esc ends"


def value(text, label):
    """A value of the totals panel by its label (Words, Files, ...), from screen text."""
    m = re.search(r"│ %s\s*│\s*(\d+) │" % re.escape(label), text)
    return int(m.group(1)) if m else None


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class WatchInTerminalTest(unittest.TestCase):
    def setUp(self):
        if not tmuxpane.have_tmux():
            self.skipTest("tmux is not installed")
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_watch_")
        self.addCleanup(shutil.rmtree, self.dir, True)
        write(os.path.join(self.dir, "go.sh"), GO.encode())
        for name, words in (("a.txt", 2), ("b.txt", 3), ("c.txt", 4)):
            write(self.path(name), b" ".join([b"word"] * words) + b"\n")

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_edits_of_every_kind_then_esc_leaves_one_record(self):
        pane = tmuxpane.Pane(self.dir, 100, 30)
        self.addCleanup(pane.close)
        pane.wait_for("$", "the shell prompt")
        pane.type("WM=%s bash go.sh --watch '*.txt' -oday.log -s --goal 20" %
                  os.path.abspath(wmtest.BIN))

        def shows(words, files, what):
            return pane.wait_for(
                lambda t: WATCHING in t and value(t, "Words") == words and
                value(t, "Files") == files, what)

        text = shows(9, 3, "the first totals while watching")
        self.assertIn("Since the watch began: +0", text)
        self.assertIn("Goal: 20 to go", text)  # a new log: today's words count from the watch

        write(self.path("b.txt"), b"word " * 10 + b"\n")  # rewritten in place: 3 -> 10
        text = shows(16, 3, "the file written in place")
        self.assertIn("Since the watch began: +7", text)

        write(self.path(".c.txt.swp"), b"word\n" * 6)  # saved as a new file, renamed over
        os.rename(self.path(".c.txt.swp"), self.path("c.txt"))
        shows(18, 3, "the file renamed over the old one")

        write(self.path("d.txt"), b"one two\n")  # a new file that matches
        shows(20, 4, "the new file")
        write(self.path("d.md"), b"not counted at all\n")  # one that does not

        os.remove(self.path("a.txt"))
        text = shows(18, 3, "the deleted file")
        self.assertIn("Goal: 11 to go", text)

        pane.keys("Escape")
        pane.wait_for("For hard copy, press", "the last prompt after Esc")
        pane.keys("x")
        text = pane.wait_for(DONE.search, "the program to end", history=80)
        self.assertEqual(DONE.search(text).group(1), "0")
        with open(self.path("day.log"), "rb") as f:
            log = f.read()
        self.assertEqual(log.count(b"\r\n"), 1, log)  # one record, with the last totals
        self.assertRegex(log, rb"\[Wd\]: +18\[Ln\]: +8\[Fl\]: +3")


class WatchHeadlessTest(unittest.TestCase):
    """Headless the screen is written each time the totals change; the keys are the bytes of
    standard input, and the watch ends with them."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_watch_")
        self.addCleanup(shutil.rmtree, self.dir, True)
        write(os.path.join(self.dir, "a.txt"), b"one two\n")

    def start(self, *args, env=None, preexec_fn=None):
        e = dict(os.environ)
        e.update(env or {})
        p = subprocess.Popen([os.path.abspath(wmtest.BIN)] + list(args), cwd=self.dir, env=e,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, preexec_fn=preexec_fn)

        def stop():
            p.kill()
            p.wait()
            for f in (p.stdin, p.stdout, p.stderr):
                f.close()

        self.addCleanup(stop)
        self.out = b""
        lock = threading.Lock()

        def read():
            for chunk in iter(lambda: p.stdout.read1(65536), b""):
                with lock:
                    self.out += chunk

        threading.Thread(target=read, daemon=True).start()
        self.lock = lock
        return p

    def wait_screen(self, predicate, what, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                text = self.out.decode("utf-8", "replace")
            screens = text.split("\n\f\n")
            if any(predicate(s) for s in screens[:-1] if s):
                return
            time.sleep(0.02)
        self.fail("timed out waiting for %s; output so far:\n%s" % (what, text[-3000:]))

    def test_without_change_notices_the_files_are_checked_every_second(self):
        p = self.start("--watch", "*.txt", env={"WORDMILL_WATCH": "poll"})
        self.wait_screen(lambda s: WATCHING in s and value(s, "Words") == 2, "the watch")
        self.wait_screen(lambda s: "Checked every second (WORDMILL_WATCH=poll)" in s,
                         "the notice that the files are checked every second")
        write(os.path.join(self.dir, "a.txt"), b"one two three four five\n")
        self.wait_screen(lambda s: value(s, "Words") == 5, "the change, seen by checking")
        p.stdin.write(b"\x1b")  # Esc ends the watch; the last prompt then takes Enter
        p.stdin.close()
        self.assertEqual(p.wait(10), 0)

    def test_a_folder_too_deep_to_watch_is_checked_every_second_and_said(self):
        # A folder whose real path is longer than inotify takes (4096 bytes).
        fd = os.open(self.dir, os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(18):
            os.mkdir("d" * 250, dir_fd=fd)
            inner = os.open("d" * 250, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        self.addCleanup(os.close, fd)

        def put(data):
            f = os.open("deep.txt", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, dir_fd=fd)
            os.write(f, data)
            os.close(f)

        put(b"three more words\n")
        p = self.start("--watch", "**/*.txt")
        why = "Checked every second (a folder's path is too long to watch)"
        self.wait_screen(lambda s: WATCHING in s and value(s, "Words") == 5 and why in s,
                         "the watch, checking every second")
        put(b"now there are five more words\n")
        self.wait_screen(lambda s: value(s, "Words") == 8, "the change, seen by checking")
        p.stdin.write(b"\x1b")
        p.stdin.close()
        self.assertEqual(p.wait(10), 0)
        self.assertIn(b"wordmill: --watch: a folder's path is too long to watch; the files are "
                      b"checked every second instead\n", p.stderr.read())

    def test_today_counts_from_the_log_and_the_goal_from_today(self):
        # Yesterday's last run found 1 word, today's first 3: the watch starts at 2 words (a.txt)
        # and today's words are taken against yesterday's record, as the history takes them.
        import datetime
        tags = ["[Ch]:", "[Wd]:", "[Ln]:", "[Fl]:", "[com]:", "[.]:", "[T]:", "[:]:", "[?]:",
                "[BL]:", "[=]:", "[+]:", "[-]:", "[!]:", "[SP]:", "[/*]:", "[{}]:", "[(*]:",
                "[:=]:", "[semi]:"]

        def record(day, words):
            counts = [words * 4, words, 1, 1] + [0] * 16
            return ("Mo%02dDa%02dYr%04dHr09Min00" % (day.month, day.day, day.year) +
                    "".join("%s%7d" % (t, v) for t, v in zip(tags, counts)) +
                    "[%-20s]\r\n" % "")

        today = datetime.date.today()
        log = os.path.join(self.dir, "book.log")
        write(log, (record(today - datetime.timedelta(days=1), 1) + record(today, 3)).encode())
        p = self.start("--watch", "--goal=4", "*.txt", "-obook.log", "-s")
        self.wait_screen(lambda s: "Today: +1" in s and "Goal: 3 to go" in s, "today's words")
        write(os.path.join(self.dir, "a.txt"), b"one two three four five\n")
        self.wait_screen(lambda s: "Since the watch began: +3" in s and "Today: +4" in s and
                         "Goal: reached" in s, "the goal reached")
        p.stdin.close()
        self.assertEqual(p.wait(10), 0)
        with open(log, "rb") as f:
            self.assertEqual(f.read().count(b"\r\n"), 3)

    def test_a_folder_deleted_or_moved_away_then_made_again_is_followed(self):
        # As a checkout or a tool that writes a folder afresh does: the folder's new files count.
        book = os.path.join(self.dir, "book", "part")
        os.makedirs(book)
        write(os.path.join(book, "ch1.md"), b"one two\n")
        # notes/ is made only once the watch runs (its "no files" wait takes the Enter).
        p = self.start("--watch", "notes/*.md", "book/part/*.md")
        p.stdin.write(b"\r")
        p.stdin.flush()
        self.wait_screen(lambda s: WATCHING in s and value(s, "Words") == 2, "the watch")
        os.makedirs(os.path.join(self.dir, "notes"))
        write(os.path.join(self.dir, "notes", "n.md"), b"x y z w v u\n")
        self.wait_screen(lambda s: value(s, "Words") == 8, "the folder made after the start")
        for away, words in ((lambda: shutil.rmtree(os.path.join(self.dir, "book")), 3),
                            (lambda: os.rename(book, book + ".old"), 4)):
            away()
            self.wait_screen(lambda s: value(s, "Files") == 1 and value(s, "Words") == 6,
                             "the folder gone")
            os.makedirs(book)
            write(os.path.join(book, "ch2.md"), b"word " * words + b"\n")
            self.wait_screen(lambda s, w=words: value(s, "Words") == w + 6 and
                             value(s, "Files") == 2, "the folder made again")
        p.stdin.close()
        self.assertEqual(p.wait(10), 1)  # notes/*.md matched nothing in the run
        self.assertEqual(p.stderr.read(), b"wordmill: no files match 'notes/*.md'\n")

    def test_the_end_of_the_keys_ends_the_watch(self):
        p = self.start("--watch", "*.txt")
        self.wait_screen(lambda s: WATCHING in s, "the watch")
        p.stdin.close()
        self.assertEqual(p.wait(10), 0)
        # The output still in the pipe when the program ended is read by the reader thread.
        self.wait_screen(lambda s: "End of processing" in s, "the end of the run")

    def test_a_file_that_cannot_be_read_is_reported_and_the_watch_goes_on(self):
        # As user nobody when the tests run as root, who reads every file.
        os.chmod(self.dir, 0o777)
        p = self.start("--watch", "*.txt", preexec_fn=wmtest.drop_root)
        self.wait_screen(lambda s: WATCHING in s, "the watch")
        locked = os.path.join(self.dir, "b.txt")
        write(locked, b"x\n")
        os.chmod(locked, 0)
        os.chmod(os.path.join(self.dir, "a.txt"), 0o644)
        write(os.path.join(self.dir, "c.txt"), b"three more words\n")
        self.wait_screen(lambda s: value(s, "Files") == 3 and value(s, "Words") == 5,
                         "the watch going on past the unreadable file")
        p.stdin.close()
        self.assertEqual(p.wait(10), 1)
        self.assertIn(b"b.txt: Permission denied", p.stderr.read())


if __name__ == "__main__":
    unittest.main()
