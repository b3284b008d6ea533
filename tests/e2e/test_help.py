"""The help pager through the binary: paging, leaving it, the example run and the summary."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402

PRESS = " " * 31 + "Press any key..."
PROMPT = " " * 22 + "║ Run WORDMILL Example now (Y/N) ?║"
# Screen row of "Press any key..." on each of the nine pages.
PRESS_ROWS = [8, 21, 14, 24, 18, 24, 10, 23, 7]


class HelpPager(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        with open(os.path.join(self.dir, "notes.txt"), "wb") as f:
            f.write(b"one two three\r\nfour\r\n")

    def tearDown(self):
        self.tmp.cleanup()

    def run_help(self, keys, args=()):
        return wmtest.run(list(args), keys=keys, cwd=self.dir)

    def assert_pages(self, r):
        for page, press_row in enumerate(PRESS_ROWS):
            self.assertEqual(r.row(press_row, page), PRESS, f"page {page + 1}")
        self.assertEqual(r.row(5, 9), PROMPT)

    def assert_notice(self, screen):
        self.assertIn("SEND TO", screen[9])
        self.assertIn("Quillstone Software", screen[10])

    def test_esc_at_the_first_page_break(self):
        r = self.run_help(b"\x1b" + b"more keys")
        self.assertEqual(r.status, 0)
        self.assertEqual(len(r.screens), 2)
        self.assertEqual(r.row(8, 0), PRESS)
        self.assertEqual(r.last, [""] * 25)

    def test_every_page_then_no(self):
        r = self.run_help(b" " * 9 + b"n")
        self.assertEqual(r.status, 0)
        self.assertEqual(len(r.screens), 11)
        self.assert_pages(r)
        self.assert_notice(r.last)
        self.assertEqual(os.listdir(self.dir), ["notes.txt"])

    def test_every_page_then_yes_runs_the_example(self):
        # After "y" the input is used up, so the run's last prompt is answered with Enter.
        r = self.run_help(b" " * 9 + b"y")
        self.assertEqual(r.status, 0)
        self.assert_pages(r)
        # The run screen lists the example's file pattern; then the closing notice.
        self.assertGreaterEqual(len(r.screens), 12)
        self.assertIn("[*.*]", r.row(2, -2))
        files = [line for line in r.screens[-2] if line.startswith("│ Files")]
        self.assertRegex(files[0], r"│ Files +│ +1 │")
        self.assert_notice(r.last)
        self.assertEqual(os.listdir(self.dir), ["notes.txt"])

    def test_question_mark_shows_only_the_summary(self):
        r = self.run_help(b"y", args=["?"])
        self.assertEqual(r.status, 0)
        self.assertEqual(len(r.screens), 1)
        self.assertEqual(r.row(1), "Here is the DOS command form summary:")
        self.assertEqual(r.row(20),
                         "If you type WORDMILL and press Enter, you'll get full help information.")
        self.assertEqual(r.last[20:], [""] * 5)
        self.assertNotIn(PRESS, r.last)


if __name__ == "__main__":
    unittest.main()
