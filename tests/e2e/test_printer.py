"""The envelope printout through a real print service: a private scheduler of the test's own,
with queues that send to a listener on 127.0.0.1 standing in for the printer."""
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "printer"))
import scheduler  # noqa: E402
import tmuxpane  # noqa: E402
import wmtest  # noqa: E402

# A destination named by the user's environment would stand in for the scheduler's default.
os.environ.pop("LPDEST", None)
os.environ.pop("PRINTER", None)

NOT_READY = " " * 17 + "║Printer not ready.. please correct and rerun║"
PRINTING = " " * 18 + "║Printing.... Press any key to cancel print║"


def publisher():
    """The publisher's four lines as the program's source gives them."""
    with open(os.path.join(wmtest.SRC, "src", "screen", "publisher.h"), encoding="utf-8") as f:
        src = f.read()
    names = ("WM_PUBLISHER", "WM_PUBLISHER_STREET", "WM_PUBLISHER_TOWN", "WM_PUBLISHER_POSTCODE")
    return [re.search(r"#define %s \"([^\"]*)\"" % n, src).group(1) for n in names]


def expected_sheet():
    name, street, town, postcode = publisher()
    rows = [""] * 60
    rows[0] = rows[20] = rows[41] = "=" * 80
    rows[1] = 'Enclosed is the $5.00 Payment for the ShareWare Program "WORDMILL 2.1",'
    rows[2] = f"by {name}:"
    rows[3] = "   ------ fill in below if you would like to be on our mailing list ------"
    rows[5], rows[6] = "Name", " " * 4 + "-" * 73
    rows[7], rows[8] = "Address", " " * 8 + "-" * 69
    rows[10] = "-" * 77
    rows[11], rows[12] = "City", " " * 4 + "-" * 73
    rows[13] = "State" + " " * 39 + "Zip"
    rows[14] = " " * 5 + "-" * 38 + " " * 5 + "-" * 29
    rows[15], rows[16] = "Telephone", " " * 9 + "-" * 68
    rows[17], rows[18] = 'Where did you get "WORDMILL" ?', " " * 29 + "-" * 48
    rows[19] = " " * 33 + "FOLD HERE FIRST"
    rows[21] = " " * 63 + "Put Stamp Here"
    rows[22] = " " * 63 + "The Post Office"
    rows[23] = " " * 63 + "will not Deliver"
    rows[24] = " " * 65 + "mail without"
    rows[25] = " " * 67 + "postage"
    for i, text in enumerate((name, street, town, postcode)):
        rows[29 + i] = " " * 28 + text
    rows[42] = " " * 32 + "FOLD HERE LAST"
    rows[48] = " " * 27 + "FOLD THIS AS THE BACK SIDE"
    rows[52] = " " * 35 + "THANK YOU!"
    rows[58] = " " * 24 + "TAPE OR STAPLE HERE AND ON EDGES"
    rows[59] = "=" * 78 + "\f"
    return "".join(r + "\r\n" for r in rows).encode("ascii")


def pdf_of(job):
    """The PDF document inside a job (the driver may wrap it in printer job language)."""
    start, end = job.find(b"%PDF"), job.rfind(b"%%EOF")
    if start < 0 or end < 0:
        raise AssertionError(f"no PDF in the job: {job[:80]!r}")
    return job[start:end + 5]


@unittest.skipIf(scheduler.available(), scheduler.available())
class PrintService(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.listener = scheduler.Listener()
        cls.sched = scheduler.Scheduler()
        try:
            cls.sched.start()
            cls.sched.add_queue("envelope", cls.listener.port, default=True)
            cls.sched.add_queue("pdf", cls.listener.port, ppd=scheduler.PDF_PPD)
        except Exception:
            cls.sched.cleanup()
            cls.listener.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sched.cleanup()
        cls.listener.close()

    def setUp(self):
        self.sched.lpadmin("-d", "envelope")

    def print_envelope(self, keys=b"\r", env=None, status=0):
        with tempfile.TemporaryDirectory() as cwd:
            r = wmtest.run(["PRINT"], keys=keys, cwd=cwd, env=env or self.sched.env)
        self.assertEqual(r.status, status, r.stderr)
        if status == 0:
            self.assertEqual(r.stderr, b"")
        return r

    def next_job(self):
        count = len(self.listener.jobs) + 1
        return lambda: self.listener.wait_jobs(count)[-1]

    def test_raw_queue_receives_the_sheet_byte_for_byte(self):
        job = self.next_job()
        r = self.print_envelope()
        self.assertEqual(r.row(9), PRINTING)
        self.assertEqual(r.row(14), "")
        self.assertEqual(job(), expected_sheet(), self.sched.log_tail())

    def test_rendered_sheet_is_one_page(self):
        self.sched.lpadmin("-d", "pdf")
        job = self.next_job()
        self.print_envelope()
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "sheet.pdf")
            with open(path, "wb") as f:
                f.write(pdf_of(job()))
            info = subprocess.run(["pdfinfo", path], stdout=subprocess.PIPE, text=True).stdout
            self.assertRegex(info, r"(?m)^Pages:\s+1$", info)
            # Every text row of the sheet made it onto that page (the rules of "=" may render
            # as blanks in the extracted text, so they are not counted).
            text = subprocess.run(["pdftotext", "-layout", path, "-"], stdout=subprocess.PIPE,
                                  text=True).stdout
        shown = [line for line in text.splitlines() if line.strip() and line.strip() != "\f"]
        rows = expected_sheet().decode().split("\r\n")[:60]
        written = [row for row in rows if row.strip(" =\f")]
        self.assertGreaterEqual(len(shown), len(written), text)

    def test_refusing_or_paused_destination_is_not_ready(self):
        # The screens as for any printer not ready; the reason on standard error, status 1.
        for stop, restart, why in (("cupsreject", "cupsaccept", "does not accept jobs"),
                                   ("cupsdisable", "cupsenable", "is paused")):
            with self.subTest(stop):
                subprocess.run([stop, "-h", self.sched.socket, "envelope"],
                               env=self.sched.client_env(), check=True)
                try:
                    r = self.print_envelope(status=1)
                finally:
                    subprocess.run([restart, "-h", self.sched.socket, "envelope"],
                                   env=self.sched.client_env(), check=True)
                self.assertEqual(r.row(14), NOT_READY)
                self.assertEqual(r.stderr.decode(), "wordmill: the envelope was not printed: the "
                                 "destination 'envelope' %s\n" % why)

    def test_esc_sends_no_job(self):
        r = self.print_envelope(keys=b"\x1b")
        self.assertEqual(r.row(7), " " * 32 + "│Print canceled│")
        # A job sent after it is the next one the printer sees.
        job = self.next_job()
        self.print_envelope()
        self.assertEqual(job(), expected_sheet())

    def test_a_key_while_printing_cancels_it_quietly(self):
        # Enter starts the print and the key after it is waiting before the first row: the
        # user's cancel ends 0 with nothing on standard error, and no job reaches the printer.
        before = len(self.listener.jobs)
        r = self.print_envelope(keys=b"\rx")
        self.assertEqual(r.row(9), PRINTING)
        job = self.next_job()
        self.print_envelope()
        self.assertEqual(job(), expected_sheet())
        self.assertEqual(len(self.listener.jobs), before + 1)


@unittest.skipIf(scheduler.available(), scheduler.available())
class NoPrinter(unittest.TestCase):
    """A scheduler with no destinations, then no scheduler at all."""

    def test_not_ready_without_default_destination_and_without_scheduler(self):
        sched = scheduler.Scheduler()
        try:
            sched.start()
            for case, why in (("no default destination", "the print service has no default "
                               "destination"),
                              ("scheduler stopped", "no print service answers at " +
                               sched.socket)):
                with self.subTest(case):
                    with tempfile.TemporaryDirectory() as cwd:
                        r = wmtest.run(["PRINT"], keys=b"\r", cwd=cwd, env=sched.env)
                    self.assertEqual(r.status, 1, r.stderr)
                    self.assertEqual(r.row(9), PRINTING)
                    self.assertEqual(r.row(14), NOT_READY)
                    self.assertEqual(r.stderr.decode(),
                                     "wordmill: the envelope was not printed: %s\n" % why)
                sched.stop()
        finally:
            sched.cleanup()


@unittest.skipUnless(tmuxpane.have_tmux(), "tmux is not installed")
class SlowPrintService(unittest.TestCase):
    """In a real terminal, while the open waits on a print service that never answers."""

    def test_printing_box_shows_while_the_open_waits(self):
        d = tempfile.mkdtemp(prefix="wm-mute-")
        self.addCleanup(shutil.rmtree, d, True)
        # Connections wait in the backlog, never accepted nor answered.
        mute = socket.socket(socket.AF_UNIX)
        self.addCleanup(mute.close)
        mute.bind(os.path.join(d, "mute.sock"))
        mute.listen(4)
        pane = tmuxpane.Pane(d, 80, 25)
        self.addCleanup(pane.close)
        pane.wait_for("$", "the shell prompt")
        pane.type("CUPS_SERVER=%s %s PRINT; echo WM-RC=$?" % (
            shlex.quote(os.path.join(d, "mute.sock")), shlex.quote(os.path.abspath(wmtest.BIN))))
        pane.wait_for("press Escape to cancel", "the prompt")
        pane.keys("Enter")
        text = pane.wait_for(lambda t: "Printing...." in t or "Printer not ready" in t,
                             "the printing box")
        self.assertNotIn("Printer not ready", text)
        self.assertIn(PRINTING, [line.rstrip() for line in text.splitlines()])
        # "WM-RC=" and a digit: the typed command line holds "WM-RC=$?".
        text = pane.wait_for(re.compile(r"WM-RC=\d").search, "the program to end", timeout=60,
                             history=30)
        self.assertIn(NOT_READY, [line.rstrip() for line in text.splitlines()])
        self.assertIn("wordmill: the envelope was not printed: the print service at %s did not "
                      "answer" % os.path.join(d, "mute.sock"), text.replace("\n", ""))
        self.assertIn("WM-RC=1", text)


if __name__ == "__main__":
    unittest.main()
