"""The built binary in a real terminal (tmux): colours, special keys, resize, and the terminal
given back at the end with the last screen left above the prompt."""
import os
import re
import shlex
import shutil
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import tmuxpane  # noqa: E402
import wmtest  # noqa: E402
from tmuxpane import BLUE, BRIGHT_WHITE, CYAN, GREEN, MAGENTA, RED  # noqa: E402

# Runs the program in the foreground of the pane, leaving its pid in a file, then reports its
# status and the terminal modes. A plain (non-interactive) shell does this, because an
# interactive one repairs the terminal after a job killed by a signal and would hide a fault.
GO = """\
sh -c 'echo $$ > "$0.pid"; if [ -n "$WM_OUT" ]; then exec "$@" >"$WM_OUT"; else exec "$@"; fi' \
    "$0" "$WM" "$@"
echo "WM-RC=$?"
echo "WM-STTY=$(stty -a | tr '\\n' ' ')"
"""
DONE = re.compile(r"WM-RC=(\d+)\nWM-STTY=(.*)")
LAST_PROMPT = "For hard copy, press"
CLOSING = "SEND TO"


def setUpModule():
    if not tmuxpane.have_tmux():
        raise unittest.SkipTest("tmux is not installed")


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_term_")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name, data in (("A.TXT", b"hello world\n"), ("B.TXT", b"one two\nthree\n")):
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        self.go = os.path.join(self.dir, "go.sh")
        with open(self.go, "w") as f:
            f.write(GO)

    def start(self, *args, width=100, height=30, env="", raw=None, words=""):
        """A fresh tmux server whose pane runs wordmill with args (env: assignments for it), then
        words as the shell reads them; with raw, everything the pane is sent is copied into that
        file."""
        if os.path.exists(self.go + ".pid"):
            os.remove(self.go + ".pid")
        pane = tmuxpane.Pane(self.dir, width, height)
        self.addCleanup(pane.close)
        pane.wait_for("$", "the shell prompt")
        if raw:
            pane.tmux("pipe-pane", "-O", "-t", "0", "cat > %s" % shlex.quote(raw))
        pane.type("%s WM=%s bash %s %s %s" % (env, shlex.quote(os.path.abspath(wmtest.BIN)),
                                          shlex.quote(self.go),
                                          " ".join(map(shlex.quote, args)), words))
        return pane

    def pid(self):
        with open(self.go + ".pid") as f:
            return int(f.read())

    def finish(self, pane):
        """Waits for the program to end; returns (status, stty modes, pane text with history)."""
        text = pane.wait_for(DONE.search, "the program to end", history=80)
        m = DONE.search(text)
        return int(m.group(1)), m.group(2).split(), text

    def assertSane(self, modes):
        self.assertIn("icanon", modes)
        self.assertIn("echo", modes)

    def test_colours_of_the_run_screen(self):
        pane = self.start("*.TXT", "*.XYZ")
        pane.wait_for("No files for: [*.XYZ] Press any key..", "the No files for message")
        screen = [r[:80] for r in pane.cells()[:25]]
        text = ["".join(c.ch for c in r).ljust(80) for r in screen]

        # The background every cell of rows 1 to 22 should have: blue, except the listed entries
        # (magenta), the pattern being searched (cyan), the message (red) and the value cells.
        want = [[BLUE] * 80 for _ in range(22)]

        def paint(row, start, width, colour):
            for x in range(start, start + width):
                want[row - 1][x] = colour

        for m in re.finditer(r"\[\*\.\w+\]", text[1]):
            paint(2, m.start(), len(m.group()), MAGENTA)
        paint(4, text[3].index("[ *.XYZ ]"), 9, CYAN)
        msg = "No files for: [*.XYZ] Press any key.."
        paint(6, text[5].index(msg), len(msg), RED)
        values = {}
        for row in range(9, 22, 2):
            for x in (15, 41, 67):  # 0-based first columns of the three value columns
                cell = text[row - 1][x:x + 10]
                if cell.strip().isdigit():
                    paint(row, x, 10, GREEN)
                    values[(row, x)] = int(cell)
        self.assertEqual(len(values), 20, "\n".join(text))
        self.assertEqual(values[(9, 15)], 23)  # characters of both files
        self.assertEqual(values[(15, 15)], 2)  # files

        got = [[c.bg for c in r] + [None] * (80 - len(r)) for r in screen[:22]]
        for y in range(22):
            self.assertEqual(got[y], want[y], "background of row %d: %s" % (y + 1, text[y]))
        self.assertEqual({c.fg for r in screen for c in r}, {BRIGHT_WHITE})
        self.assertTrue(all(len(r) == 80 for r in screen), "a row of the screen is short")

    def test_keys_at_the_no_files_for_message(self):
        # Esc ends the run at once; a special key is one ordinary key: it answers the message it
        # meets and nothing more, so the next message waits for the next key. So is a character
        # that the terminal sends as several UTF-8 bytes.
        for key in ("Left", "F1", "Home", "F12", "é", "€"):
            with self.subTest(key=key):
                pane = self.start("*.Q1", "*.Q2", "*.Q3", "A.TXT")
                pane.wait_for("No files for: [*.Q1]", "the first message")
                pane.keys(key)
                pane.wait_for("No files for: [*.Q2]", "the second message after " + key)
                pane.keys("x")
                pane.wait_for("No files for: [*.Q3]", "the third message")
                pane.keys("Escape")
                pane.wait_for(CLOSING, "the closing notice")
                status, _, _ = self.finish(pane)
                self.assertEqual(status, 1)  # the patterns matched nothing
                pane.close()

    def test_esc_at_the_no_files_for_message(self):
        pane = self.start("*.Q1", "A.TXT")
        pane.wait_for("No files for: [*.Q1]", "the message")
        pane.keys("Escape")
        status, modes, text = self.finish(pane)
        self.assertEqual(status, 1)
        self.assertIn(CLOSING, text)
        self.assertNotIn("End of processing", text)  # A.TXT was never walked
        self.assertSane(modes)

    def test_terminal_given_back_at_the_normal_end(self):
        pane = self.start("*.TXT")
        pane.wait_for(LAST_PROMPT, "the last prompt")
        pane.keys("Enter")
        status, modes, text = self.finish(pane)
        self.assertEqual(status, 0)
        self.assertSane(modes)
        # The closing notice stays above the prompt, whole.
        before = text[:text.index("WM-RC=")]
        self.assertIn("Full C source code of WORDMILL", before)
        box = [line.strip() for line in before.splitlines()
               if line.strip().startswith(("┌", "└")) and len(line.strip()) == 69]
        self.assertEqual(len(box), 2, before)
        self.assertEqual(box[0], "┌" + "─" * 67 + "┐")

    def test_totals_stay_above_the_closing_notice(self):
        # After the last key, and after Esc during the run, the terminal keeps the run's last
        # totals screen (header frame and panel), then the closing notice below it.
        for key, words in (("Enter", 5), ("Escape", 3)):
            with self.subTest(key=key):
                pane = self.start("B.TXT", "*.Q1", "A.TXT")
                pane.wait_for("No files for: [*.Q1]", "the message")
                if key == "Enter":
                    pane.keys("Enter")
                    pane.wait_for(LAST_PROMPT, "the last prompt")
                pane.keys(key)
                status, modes, text = self.finish(pane)
                self.assertEqual(status, 1)  # *.Q1 matched nothing
                self.assertSane(modes)
                lines = text[:text.index("WM-RC=")].splitlines()

                def at(test):
                    return [i for i, line in enumerate(lines) if test(line)]

                header = at(lambda line: "Calculating text file Statistics" in line)
                word_row = at(lambda line: line.startswith("│ Words      │"))
                notice = at(lambda line: line.strip() == "┌" + "─" * 67 + "┐")
                self.assertTrue(header and word_row and notice, "\n".join(lines))
                self.assertEqual(word_row[-1] - header[-1], 10, "the panel whole below the frame")
                self.assertEqual(lines[word_row[-1]].split("│")[2].strip(), str(words))
                self.assertLess(word_row[-1], notice[-1])
                self.assertIn(CLOSING, "\n".join(lines[notice[-1]:]))
                pane.close()

    def test_failures_after_the_terminal_is_given_back(self):
        # An error screen stays on the terminal, so its message is not written again there, but
        # the way past a limit is, below the kept screen; a pattern that matched nothing is named
        # below the last screen.
        for args, line in ((["-o"], None),
                           (["A" * 65], "wordmill: argument longer than 64 characters before '--': "
                            "'%s'; after '--' there is no limit" % ("A" * 65))):
            pane = self.start(*args)
            status, modes, text = self.finish(pane)
            self.assertEqual(status, 255)
            before = text[:text.index("WM-RC=")]
            self.assertIn("Please correct and try again.", before)
            shown = [row.rstrip() for row in before.splitlines() if "wordmill:" in row]
            self.assertEqual(shown, [line] if line else [])
            if line:
                self.assertLess(before.index("Please correct"), before.index(line))
            pane.close()
        pane = self.start("*.Q1", "A.TXT")
        pane.wait_for("No files for: [*.Q1]", "the message")
        pane.keys("Enter")
        pane.wait_for(LAST_PROMPT, "the last prompt")
        pane.keys("Enter")
        status, modes, text = self.finish(pane)
        self.assertEqual(status, 1)
        before = text[:text.index("WM-RC=")]
        self.assertEqual(before.count("wordmill: no files match '*.Q1'"), 1)
        self.assertGreater(before.index("wordmill: no files match"), before.index(CLOSING))

    def test_terminal_given_back_after_a_signal(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name):
                pane = self.start("*.Q1", "*.TXT")
                pane.wait_for("No files for: [*.Q1]", "the message")
                pane.keys("Enter")
                pane.wait_for(LAST_PROMPT, "the last prompt")
                os.kill(self.pid(), sig)
                status, modes, text = self.finish(pane)
                self.assertEqual(status, 128 + sig)
                self.assertSane(modes)
                before = text[:text.index("WM-RC=")]
                self.assertIn("End of processing", before)  # the run screen is still readable
                self.assertIn(LAST_PROMPT, before)
                # What could not be counted is said below it, as at a normal end.
                self.assertEqual(before.count("wordmill: no files match '*.Q1'"), 1)
                self.assertGreater(before.index("wordmill: no files"), before.index(LAST_PROMPT))
                pane.close()

    def test_frame_stays_straight_with_wide_combined_and_broken_names(self):
        # The broken name reaches the program through the shell's $'...' quoting.
        stems = [os.fsdecode(s) for s in wmtest.ODD_NAMES[:2]]
        broken = "".join("\\x%02x" % b for b in wmtest.ODD_NAMES[2])
        pane = self.start(*(s + ".Q" for s in stems), "A.TXT", words="$'%s.Q'" % broken)
        shown = ("第第第.Q", "CAFE\u0301.Q", "BADτ¼\u00a0.Q")

        def straight(rows, what):
            for row in rows:
                self.assertEqual(wmtest.columns(row.rstrip()), 80, "%s: %s" % (what, row))
                self.assertIn(row.rstrip()[-1], "┐│┤┘", "%s: %s" % (what, row))

        for name in shown:
            message = "No files for: [%s] Press any key.." % name
            text = pane.wait_for(message, "the message for " + name)
            straight(text.split("\n")[:7], name)
            self.assertIn("[ %s ]" % name, text.split("\n")[3])
            pane.keys("x")
        pane.wait_for(LAST_PROMPT, "the last prompt")
        pane.keys("Enter")
        status, _, text = self.finish(pane)
        self.assertEqual(status, 1)
        # The screen left above the prompt: the totals, kept, then the closing notice.
        rows = text.split("\n")
        top = next(i for i, r in enumerate(rows) if r.startswith("┌──────── Calculating"))
        straight(rows[top:top + 7], "after the end")
        self.assertIn("[%s]" % shown[0], rows[top + 1])

    def test_locale_that_is_not_utf8(self):
        # The frame is drawn with the terminal's own line-drawing set (tmux shows those cells by
        # their letters: l q k), and the screen left after exit is plain ASCII.
        pane = self.start("*.TXT", env="LC_ALL=C")
        text = pane.wait_for(LAST_PROMPT, "the last prompt")
        self.assertTrue(text.startswith("lqqqqqqqq Calculating"), text)
        self.assertNotIn("\ufffd", text)
        pane.keys("Enter")
        status, modes, text = self.finish(pane)
        self.assertEqual(status, 0)
        self.assertSane(modes)
        before = text[:text.index("WM-RC=")]
        self.assertIn("+" + "-" * 67 + "+", before)
        self.assertTrue(all(ord(c) < 128 for c in before), before)

    def test_resize(self):
        pane = self.start("*.Q1", "*.TXT")
        pane.wait_for("No files for: [*.Q1]", "the message")
        for w, h in ((79, 30), (100, 23), (60, 10)):
            with self.subTest(size=(w, h)):
                pane.resize(w, h)
                pane.wait_for("(It is now %d x %d.)" % (w, h), "the request to enlarge")
                self.assertIn("Please enlarge this terminal to at least 80 x 24.", pane.capture())
        # The run goes on while the request shows, but a key typed then answers nothing: the
        # message it cannot see still waits once the screen is back.
        self.assertIn("Keys are ignored until then.", pane.capture())
        pane.keys("Enter")
        pane.resize(80, 25)
        text = pane.wait_for("No files for: [*.Q1]", "the message back at 80 x 25")
        self.assertNotIn("Please enlarge", text)
        self.assertNotIn("End of processing", text)
        pane.keys("Enter")
        text = pane.wait_for("End of processing", "the run after a key seen")
        rows = text.split("\n")
        self.assertEqual(rows[0], "┌" + "─" * 8 + " Calculating text file Statistics for the"
                         " following filespecs " + "─" * 8 + "┐")
        self.assertTrue(rows[24].startswith(LAST_PROMPT), rows[24])
        pane.keys("Enter")
        status, modes, _ = self.finish(pane)
        self.assertEqual(status, 1)  # *.Q1 matched nothing
        self.assertSane(modes)

    def test_standard_output_not_a_terminal(self):
        # Standard input is the pane's terminal, standard output a file: no key is ever read, so
        # the run ends by itself, its screens in the file as the headless transcript.
        out = os.path.join(self.dir, "out.txt")
        pane = self.start("*.TXT", env="WM_OUT=%s" % shlex.quote(out))
        status, modes, text = self.finish(pane)
        self.assertEqual(status, 0)
        self.assertSane(modes)
        self.assertNotIn("wordmill:", text)  # no question, so nothing to say
        with open(out, "rb") as f:
            screens = wmtest.parse_screens(f.read())
        self.assertTrue(screens[-2][24].startswith(LAST_PROMPT), screens[-2])
        self.assertIn(CLOSING, "\n".join(screens[-1]))

        # The Y/N question is a No: the existing log is left unchanged, status 255.
        log = os.path.join(self.dir, "RUN.LOG")
        with open(log, "wb") as f:
            f.write(b"before\r\n")
        pane = self.start("*.TXT", "-orun.log", env="WM_OUT=%s" % shlex.quote(out))
        status, modes, text = self.finish(pane)
        self.assertEqual(status, 255)
        # One line when the question comes, then the reminder of -s: no near-copy.
        said = text.replace("\n", "").split("wordmill: ")[1:]
        self.assertTrue(said[0].startswith(
            "standard output is not a terminal: Enter answers the question"), said)
        self.assertIn(": exists and was not added to; -s (--no-confirm)", said[1])
        self.assertEqual(text.count("not a terminal"), 1, text)
        with open(log, "rb") as f:
            self.assertEqual(f.read(), b"before\r\n")
        with open(out, "rb") as f:
            self.assertIn("End of program", "\n".join(wmtest.parse_screens(f.read())[-1]))

    def test_terminal_that_curses_cannot_drive(self):
        # Text screens on the terminal; each key acts at once, without Enter and without echo;
        # the terminal's modes are given back at the end and after a signal.
        # A special key is one key, as on the full screen, never an Esc.
        for term, key in (("dumb", "x"), ("no-such-terminal", "Left"), (None, "F1")):
            with self.subTest(term=term):
                env = "TERM=%s" % term if term else "env -u TERM"
                pane = self.start("*.Q1", "*.Q2", "A.TXT", env=env)
                pane.wait_for("No files for: [*.Q1]", "the first message")
                pane.keys(key)
                pane.wait_for("No files for: [*.Q2]", "the second message after one key")
                self.assertNotIn("x", pane.capture().split("[*.Q2]")[-1])
                pane.keys("Escape")
                status, modes, text = self.finish(pane)
                self.assertEqual(status, 1)  # *.Q1 and *.Q2 matched nothing
                self.assertSane(modes)
                self.assertIn(CLOSING, text)
                self.assertIn("so there is no full screen", text)
                self.assertNotIn("End of processing", text)
                pane.close()
        pane = self.start("*.Q1", env="TERM=dumb")
        pane.wait_for("No files for: [*.Q1]", "the message")
        os.kill(self.pid(), signal.SIGTERM)
        status, modes, _ = self.finish(pane)
        self.assertEqual(status, 128 + signal.SIGTERM)
        self.assertSane(modes)

    def test_80_by_24(self):
        # Row 25 holds the last prompt: the view is moved down by one row, the grid whole.
        pane = self.start("*.TXT", width=80, height=24)
        text = pane.wait_for(LAST_PROMPT, "the last prompt")
        self.assertNotIn("Please enlarge", text)
        rows = text.split("\n")
        self.assertTrue(rows[23].startswith(LAST_PROMPT), text)
        self.assertTrue(rows[0].startswith("│ [*.TXT]"), text)  # model row 2
        self.assertEqual(rows[6].rstrip(), "┌" + "┬".join(["─" * 12] * 6) + "┐")  # model row 8
        self.assertTrue(rows[7].startswith("│ Characters │         23 │"), rows[7])
        self.assertEqual(rows[20].rstrip(), "└" + "┴".join(["─" * 12] * 6) + "┘")  # model row 22
        pane.keys("Enter")
        status, modes, _ = self.finish(pane)
        self.assertEqual(status, 0)
        self.assertSane(modes)

    def test_final_screen_keeps_its_first_row(self):
        # In an 80 x 25 pane the screens end with the cursor two rows below their last output:
        # left on the terminal up to there, the shell prompt does not scroll their first row away.
        cases = (("?", "Here is the DOS command form summary:", 20),
                 ("-d", "┌──────── Calculating text file Statistics", 19))
        for arg, first, prompt_row in cases:
            with self.subTest(arg=arg):
                pane = tmuxpane.Pane(self.dir, 80, 25)
                pane.wait_for("$", "the shell prompt")
                pane.type("clear; %s %s" % (shlex.quote(os.path.abspath(wmtest.BIN)),
                                            shlex.quote(arg)))
                text = pane.wait_for(lambda t: t.split("\n")[prompt_row].startswith("$"),
                                     "the prompt below the final screen")
                rows = text.split("\n")
                self.assertTrue(rows[0].startswith(first), text)
                pane.close()

    def test_modes_switched_on_are_switched_off(self):
        # xterm's meta mode (and keypad mode, alternate screen) are each switched off after the
        # last time they are switched on, at the normal end and after a signal.
        pairs = (("\x1b[?1034h", "\x1b[?1034l"), ("\x1b[?1h", "\x1b[?1l"),
                 ("\x1b[?1049h", "\x1b[?1049l"))
        for how in ("key", "signal"):
            with self.subTest(end=how):
                raw = os.path.join(self.dir, "raw-%s.out" % how)
                pane = self.start("*.TXT", env="TERM=xterm", raw=raw)
                pane.wait_for(LAST_PROMPT, "the last prompt")
                if how == "key":
                    pane.keys("Enter")
                else:
                    os.kill(self.pid(), signal.SIGTERM)
                self.finish(pane)
                pane.close()
                with open(raw, "rb") as f:
                    out = f.read().decode("utf-8", errors="replace")
                self.assertIn(pairs[0][0], out)  # the terminfo entry does switch it on
                for on, off in pairs:
                    if on in out:
                        self.assertGreater(out.rfind(off), out.rfind(on), repr(on))

    def test_reverse_video_without_colours(self):
        # Slots, the searched pattern, the message and the values stand out in reverse video; the
        # blue ground is the terminal's normal.
        for env, option in (("TERM=vt100", ()), ("TERM=xterm-mono", ()), ("NO_COLOR=", ()),
                            ("", ("--color=never",))):
            with self.subTest(env=env, option=option):
                pane = self.start(*option, "*.TXT", "*.XYZ", env=env)
                pane.wait_for("No files for: [*.XYZ] Press any key..", "the message")
                screen = pane.cells()[:25]
                text = ["".join(c.ch for c in r) for r in screen]

                def reversed_cells(row):
                    return "".join(c.ch if c.reverse else "_" for c in screen[row - 1]).rstrip("_")

                self.assertEqual(reversed_cells(2).strip("_"), "[*.TXT]_[*.XYZ]", text[1])
                self.assertEqual(reversed_cells(4).strip("_"), "[ *.XYZ ]", text[3])
                self.assertEqual(reversed_cells(6).strip("_"),
                                 "No files for: [*.XYZ] Press any key..", text[5])
                self.assertEqual(reversed_cells(9).strip("_").split("_")[0].strip(), "23", text[8])
                self.assertFalse(any(c.reverse for c in screen[0]), text[0])
                self.assertTrue(all(c.bg is None for r in screen for c in r))
                pane.keys("Escape")
                status, modes, _ = self.finish(pane)
                self.assertEqual(status, 1)  # *.XYZ matched nothing
                self.assertSane(modes)
                pane.close()

    def test_color_always_wins_over_no_color(self):
        pane = self.start("--color=always", "*.TXT", "*.XYZ", env="NO_COLOR=1")
        pane.wait_for("No files for: [*.XYZ] Press any key..", "the message")
        screen = pane.cells()[:25]
        self.assertFalse(any(c.reverse for r in screen for c in r))
        self.assertEqual({c.bg for c in screen[1][2:9]}, {MAGENTA},
                         [c.bg for c in screen[1][:20]])
        pane.keys("Escape")
        status, modes, _ = self.finish(pane)
        self.assertEqual(status, 1)
        self.assertSane(modes)


if __name__ == "__main__":
    unittest.main()
