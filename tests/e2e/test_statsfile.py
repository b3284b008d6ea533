"""The statistics file through the binary: created, appended to, refused, and its failures."""
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402

QUESTION = 'The Output disk file "BOOK.LOG" already exists, add to it? (Y/N)'
END_MESSAGE = "End of program - type WORDMILL and press Enter for help."
# A plain record whose counts stay below 10,000,000: 280 characters, then CR LF.
PLAIN = re.compile(rb"Mo\d\dDa\d\dYr\d{4}Hr\d\dMin\d\d(\[[^]]+\]: {0,6}\d{1,7}){20}\[.{20}\]\r\n")
OLD = b"an earlier line\r\n"

NO_MATCH = 1  # the status of a run in which a pattern matched nothing


def records(data):
    """The record lines of a log, each with its CR LF."""
    lines = data.split(b"\r\n")
    assert lines[-1] == b"", data
    return [line + b"\r\n" for line in lines[:-1]]


class StatsFile(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = self.tmp.name
        with open(self.path("A.TXT"), "w") as f:
            f.write("one two, three.\n\nfour\n")

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_wm(self, args, keys=b""):
        return wmtest.run(args, keys=keys, cwd=self.dir)

    def log(self, name="BOOK.LOG"):
        with open(self.path(name), "rb") as f:
            return f.read()

    def put_log(self, data, name="BOOK.LOG"):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def assert_record(self, line, note):
        self.assertRegex(line, PLAIN)
        self.assertEqual(len(line), 282)
        self.assertIn(b"[Fl]:      1", line)
        self.assertTrue(line.endswith(b"[" + note.ljust(20).encode() + b"]\r\n"), line)

    def test_created_then_appended_after_yes(self):
        first = self.run_wm(["-oBOOK.LOG", "-n", "day one", "*.TXT"])
        self.assertEqual(first.status, 0)
        self.assertTrue(all(QUESTION not in s[6] for s in first.screens))
        [one] = records(self.log())
        self.assert_record(one, "day one")

        for key in (b"y", b"Y"):
            again = self.run_wm(["-oBOOK.LOG", "-n", "again", "*.TXT"], keys=key)
            self.assertEqual(again.status, 0)
            self.assertEqual(again.screens[0][6], QUESTION)
        lines = records(self.log())
        self.assertEqual(len(lines), 3)
        self.assertEqual(lines[0], one)
        for line in lines[1:]:
            self.assert_record(line, "again")

    def test_control_bytes_of_a_note_are_stored_as_question_marks(self):
        # ESC, BEL, TAB, C1 as UTF-8 and as a lone byte: each one '?', so the note stays one
        # field of its line and reads back harmless; the log then shows the same through
        # --history (table and CSV).
        note = "\x1b]0;pwned\x07\x1b[2J\t\u009b\udc9b\u00e9"
        field = "?]0;pwned??[2J???\u00e9".ljust(20).encode()
        for log, args, end in (("BOOK.LOG", [], b"[" + field + b"]\r\n"),
                               ("CSV.LOG", ["-d"], b'"' + field + b'"\r\n')):
            r = self.run_wm(args + ["-o" + log, "-n", note, "A.TXT"])
            self.assertEqual(r.status, 0, r.stderr)
            [line] = records(self.log(log))
            self.assertTrue(line.endswith(end), line)
            for view in ([], ["--csv"]):
                shown = subprocess.run([os.path.abspath(wmtest.BIN), "--history", log] + view,
                                       cwd=self.dir, capture_output=True, timeout=30)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertIn("?]0;pwned??[2J???\u00e9".encode(), shown.stdout)
                self.assertFalse(set(shown.stdout) & (set(range(32)) - {10, 13}), shown.stdout)

    def test_declined_leaves_the_file_unchanged(self):
        for key in (b"n", b"\r", b"\x1b"):
            self.put_log(OLD)
            r = self.run_wm(["-oBOOK.LOG", "*.TXT"], keys=key)
            self.assertEqual(r.status, 255)
            self.assertEqual(r.screens[0][6], QUESTION)
            self.assertEqual(r.last[6], END_MESSAGE)
            self.assertEqual(self.log(), OLD)

    def test_suppressed_question_appends(self):
        self.put_log(OLD)
        r = self.run_wm(["-s", "-oBOOK.LOG", "*.TXT"])
        self.assertEqual(r.status, 0)
        self.assertTrue(all(QUESTION not in s[6] for s in r.screens))
        data = self.log()
        self.assertTrue(data.startswith(OLD))
        [line] = records(data[len(OLD):])
        self.assert_record(line, "")

    def test_create_failure_screen(self):
        r = self.run_wm(["-oNOWHERE/BOOK.LOG", "*.TXT"])
        self.assertEqual(r.status, 255)
        self.assertEqual(r.last[6], 'Disk error, can not create the file: "NOWHERE/BOOK.LOG"')
        self.assertEqual(r.last[8], "An example of the correct form is: -Omyfile.doc")
        self.assertEqual(r.last[10], "Please correct and try again.")
        self.assertEqual(sorted(os.listdir(self.dir)), ["A.TXT"])

    def test_no_record_without_a_completed_walk(self):
        # Esc at the first poll cancels: the new file stays empty.
        r = self.run_wm(["-oNEW.LOG", "*.TXT"], keys=b"\x1b")
        self.assertEqual(r.status, 0)
        self.assertEqual(self.log("NEW.LOG"), b"")
        # Options only: created and left empty; an existing one is not touched.
        os.remove(self.path("NEW.LOG"))
        r = self.run_wm(["-oNEW.LOG"])
        self.assertEqual(r.status, 0)
        self.assertEqual(self.log("NEW.LOG"), b"")
        self.put_log(OLD)
        r = self.run_wm(["-s", "-oBOOK.LOG"])
        self.assertEqual(r.status, 0)
        self.assertEqual(self.log(), OLD)

    def test_full_device_is_reported_and_ends_with_255(self):
        os.symlink("/dev/full", self.path("FULL.LOG"))
        r = self.run_wm(["-s", "-oFULL.LOG", "*.TXT"])
        self.assertEqual(r.status, 255)
        final = [s for s in r.screens if s[24].startswith("For hard copy")]
        self.assertEqual(len(final), 1)
        self.assertEqual(final[0][5].strip(" │"),
                         "Statistics not saved to FULL.LOG: No space left on device")
        self.assertEqual(os.readlink(self.path("FULL.LOG")), "/dev/full")

    def test_sixteen_runs_ending_together_leave_whole_lines(self):
        self.put_log(b"")
        notes = [f"run {i:02d}" for i in range(16)]
        procs = [subprocess.Popen([os.path.abspath(wmtest.BIN), "-s", "-oBOOK.LOG", "-n", n,
                                   "*.TXT"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                 for n in notes]
        self.assertEqual([p.wait(timeout=120) for p in procs], [0] * 16)
        lines = records(self.log())
        self.assertEqual(len(lines), 16)
        for line in lines:
            self.assertRegex(line, PLAIN)
        self.assertEqual(sorted(line[-23:-3].decode().strip() for line in lines), notes)

    def waiting_run(self, note, log="NEW.LOG"):
        """A run that has opened (or created) the log and waits at its "No files for" message.
        It ends with status NO_MATCH, as NOMATCH.XYZ matched nothing."""
        p = subprocess.Popen([os.path.abspath(wmtest.BIN), "NOMATCH.XYZ", "A.TXT", "-s",
                              "-o" + log, "-n", note], cwd=self.dir, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        seen = b""
        while b"\f\n" not in seen:  # the screen is written when the run waits for the key
            chunk = p.stdout.read1(65536)
            self.assertTrue(chunk, "the run ended before its first key wait")
            seen += chunk
        return p

    @staticmethod
    def release(p):
        p.stdin.write(b"\r")
        p.stdin.close()

    @staticmethod
    def finish(p):
        p.stdout.read()
        p.stdout.close()
        return p.wait(timeout=60)

    def notes_of(self, log="NEW.LOG"):
        lines = records(self.log(log))
        for line in lines:
            self.assertRegex(line, PLAIN)
        return [line[-23:-3].decode().strip() for line in lines]

    def test_created_log_keeps_the_record_another_run_appended(self):
        creator = self.waiting_run("creator")
        self.assertTrue(os.path.exists(self.path("NEW.LOG")))
        other = self.waiting_run("other")
        self.release(other)
        self.assertEqual(self.finish(other), NO_MATCH)
        self.release(creator)
        self.assertEqual(self.finish(creator), NO_MATCH)
        self.assertEqual(self.notes_of(), ["other", "creator"])

    def test_sixteen_runs_ending_together_on_a_new_log(self):
        runs = [self.waiting_run("run 00")]
        runs += [self.waiting_run(f"run {i:02d}") for i in range(1, 16)]
        for p in reversed(runs):  # the run that created the log ends last
            self.release(p)
        self.assertEqual([self.finish(p) for p in runs], [NO_MATCH] * 16)
        self.assertEqual(sorted(self.notes_of()), [f"run {i:02d}" for i in range(16)])

    def test_lock_held_by_another_program_is_waited_for_briefly(self):
        self.put_log(OLD)
        holder = subprocess.Popen(["flock", "-x", self.path("BOOK.LOG"), "sleep", "60"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.addCleanup(holder.wait)
        self.addCleanup(os.killpg, holder.pid, signal.SIGKILL)
        while subprocess.run(["flock", "-n", self.path("BOOK.LOG"), "true"]).returncode == 0:
            pass  # until the holder has the lock
        r = wmtest.run(["-s", "-oBOOK.LOG", "-n", "locked", "A.TXT"], cwd=self.dir, timeout=30)
        self.assertEqual(r.status, 0)
        old, line = records(self.log())
        self.assertEqual(old, OLD)
        self.assert_record(line, "locked")

    def test_record_past_the_file_size_limit_is_cut_back_and_reported(self):
        limit = 4096
        earlier = b"x" * (limit - 100 - 2) + b"\r\n"  # room for 100 bytes of the record
        self.put_log(earlier)

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        p = subprocess.run([os.path.abspath(wmtest.BIN), "-s", "-oBOOK.LOG", "A.TXT"],
                           cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, preexec_fn=small_files, timeout=60)
        self.assertEqual(p.returncode, 255)
        self.assertEqual(self.log(), earlier)
        screens = wmtest.parse_screens(p.stdout)
        self.assertIn("Statistics not saved to BOOK.LOG: File too large", screens[-2][5])

    def test_full_standard_output_ends_with_255_after_the_record(self):
        with open("/dev/full", "wb") as full:
            p = subprocess.run([os.path.abspath(wmtest.BIN), "-oBOOK.LOG", "-n", "full", "A.TXT"],
                               cwd=self.dir, stdin=subprocess.DEVNULL, stdout=full,
                               stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(p.returncode, 255)
        self.assertEqual(p.stderr, b"wordmill: write error: No space left on device\n")
        [line] = records(self.log())
        self.assert_record(line, "full")

    def test_closed_standard_output_is_a_write_error_not_a_silent_success(self):
        # The closed descriptor is held (so no file takes its number) but writes to it still fail.
        for args, status in ((["-oBOOK.LOG", "-n", "closed", "A.TXT"], 255),
                             (["--report", "-s", "-oBOOK.LOG", "-n", "closed", "A.TXT"], 1)):
            with self.subTest(args=args):
                if os.path.exists(self.path("BOOK.LOG")):
                    os.remove(self.path("BOOK.LOG"))
                p = subprocess.run([os.path.abspath(wmtest.BIN)] + args, cwd=self.dir,
                                   stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: os.close(1), timeout=60)
                self.assertEqual(p.returncode, status)
                self.assertEqual(p.stderr, b"wordmill: write error: Bad file descriptor\n")
                [line] = records(self.log())
                self.assert_record(line, "closed")


if __name__ == "__main__":
    unittest.main()
