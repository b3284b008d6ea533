"""The built binary headless: whole runs, their screens and exit statuses."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402

MIXED = b"Hi, you!\r\n\r\nx := 1; (* c *)\r\n\t{ y = x+1-2; } /* ok? */\r\nz:=4.2"
BLANK = "│" + " " * 78 + "│"


def cell(row, x, width=10):
    """The text of a value cell (columns x..x+width-1, 1-based) of a dumped row."""
    return row.ljust(80)[x - 1:x - 1 + width]


class RunTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_run_")
        self.addCleanup(shutil.rmtree, self.dir)

    def put(self, name, data, where=None):
        path = os.path.join(where or self.dir, name)
        with open(path, "wb") as f:
            f.write(data)

    def test_whole_run(self):
        self.put("EX.TXT", MIXED)
        self.put("two.txt", b"more words here\n")
        r = wmtest.run(["*.txt"], cwd=self.dir)
        self.assertEqual(r.status, 0)
        self.assertEqual(len(r.screens), 2)  # the last prompt, then the end
        s = r.screens[0]
        self.assertEqual(s[0], "┌" + "─" * 8 + " Calculating text file Statistics for the following"
                         " filespecs " + "─" * 8 + "┐")
        self.assertEqual(s[1], "│ [*.TXT]".ljust(79) + "│")
        self.assertEqual(s[2], "├" + "─" * 30 + " Current FileSpec " + "─" * 30 + "┤")
        self.assertEqual(s[3], "│" + " " * 30 + "End of processing" + " " * 31 + "│")
        self.assertEqual(s[4], "├" + "─" * 32 + " Current File " + "─" * 32 + "┤")
        self.assertEqual(s[5], BLANK)
        self.assertEqual(s[6], "└" + "─" * 78 + "┘")
        totals = {(9, 16): 69, (11, 16): 12, (13, 16): 5, (15, 16): 2, (9, 68): 15,
                  (13, 42): 1, (21, 68): 2}
        for (y, x), value in totals.items():
            self.assertEqual(cell(s[y - 1], x), "%10d" % value, (y, x))
        self.assertEqual(s[24], 'For hard copy, press "Print Screen" on your keyboard, or press'
                         ' any key to end..')
        self.assertIn("SEND TO", r.last[9])
        self.assertEqual(r.last[8], "     │" + " " * 67 + "│")

    def test_unicode_counts_on_the_panel_and_in_the_record(self):
        # 36 characters in 44 bytes; 7 words (the byte rules make 10 of them).
        self.put("fr.txt", "Le café de Müller était naïf, l’été.\n".encode())
        for args, chars, words in ((["-u"], 36, 7), (["--unicode"], 36, 7), ([], 44, 10)):
            with self.subTest(args=args):
                log = os.path.join(self.dir, "STATS.LOG")
                if os.path.exists(log):
                    os.remove(log)
                r = wmtest.run(args + ["-o" + log, "*.txt"], cwd=self.dir)
                self.assertEqual(r.status, 0, r.stderr)
                s = r.screens[0]
                self.assertEqual(cell(s[8], 16), "%10d" % chars)
                self.assertEqual(cell(s[10], 16), "%10d" % words)
                with open(log, encoding="ascii") as f:
                    record = f.read()
                self.assertRegex(record, r"\[Ch\]: *%d\b" % chars)
                self.assertRegex(record, r"\[Wd\]: *%d\b" % words)

    def test_unicode_counts_of_large_files_do_not_depend_on_threads(self):
        # Files large enough to be sliced, with sequences across every slice and read edge, and
        # small ones the pool would read ahead: the totals of one thread and of four.
        piece = "l’été « naïf » 日本語の文 e\u0301 don't — ".encode()
        big = piece * ((5 << 20) // len(piece) + 1)
        self.put("a.txt", big[:5 << 20])
        for k in range(6):
            self.put("b%d.txt" % k, piece * (k + 1) + b"\xe2\x82")
        screens = []
        for threads in ("1", "4"):
            r = wmtest.run(["-u", "*.txt"], cwd=self.dir, env={"WORDMILL_THREADS": threads})
            self.assertEqual(r.status, 0, r.stderr)
            screens.append(r.screens[0][7:22])
        self.assertEqual(screens[0], screens[1])

    def test_file_of_size_zero_with_data_is_read_to_its_end(self):
        # /proc/kallsyms says its size is 0, and each read gives about a page of it: every line
        # of it is counted, not only the first read's.
        try:
            with open("/proc/kallsyms", "rb") as f:
                data = f.read()
        except OSError:
            self.skipTest("no /proc/kallsyms here")
        r = wmtest.run(["--", "/proc/kallsyms"], cwd=self.dir)
        self.assertEqual(r.status, 0)
        end = [s for s in r.screens if "End of processing" in s[3]][-1]
        self.assertGreater(data.count(b"\n"), 10000)
        self.assertEqual(cell(end[12], 16), "%10d" % data.count(b"\n"))  # Lines

    def test_exit_statuses(self):
        self.put("A.TXT", b"a\n")
        cases = [
            ("normal end", ["*.TXT"], 0),
            ("no file matches", ["*.NONE"], 1),
            ("options only", ["-d"], 0),
            ("argument too long", ["X" * 65], 255),
        ]
        for name, args, status in cases:
            with self.subTest(name):
                self.assertEqual(wmtest.run(args, cwd=self.dir).status, status)

    def test_empty_arguments_are_no_arguments(self):
        r = wmtest.run(["", "?"], cwd=self.dir)
        self.assertEqual(r.status, 0)
        self.assertEqual(len(r.screens), 1)
        self.assertEqual(r.row(1), "Here is the DOS command form summary:")
        r = wmtest.run(["", ""], keys=b"\x1b", cwd=self.dir)
        self.assertEqual(r.status, 0)
        self.assertIn('"WORDMILL" version 2.1', r.row(1, screen=0))

    def test_esc_at_the_first_poll(self):
        self.put("A.TXT", b"never counted\n")
        r = wmtest.run(["*.TXT"], keys=b"\x1b", cwd=self.dir)
        self.assertEqual(r.status, 0)
        # The poll before the first character read the Esc; the grid was never filled.
        self.assertEqual(cell(r.screens[0][8], 16), " " * 10)
        self.assertIn("[ A.TXT ]", r.screens[0][5])
        self.assertIn("SEND TO", r.last[9])
        self.assertFalse(any("End of processing" in row for scr in r.screens for row in scr))

    def test_esc_at_no_files_for(self):
        self.put("A.TXT", b"a\n")
        r = wmtest.run(["*.XYZ", "*.TXT"], keys=b"\x1b", cwd=self.dir)
        self.assertEqual(r.status, 1)  # *.XYZ matched nothing
        self.assertEqual(len(r.screens), 2)
        row6 = r.screens[0][5]
        self.assertEqual(row6.index("No files for: [*.XYZ] Press any key.."), 20)
        self.assertEqual(cell(r.screens[0][14], 16), " " * 10)
        self.assertIn("SEND TO", r.last[9])

    def test_other_keys_go_on(self):
        self.put("A.TXT", b"abc\n")
        r = wmtest.run(["*.XYZ", "*.TXT"], keys=b"xq", cwd=self.dir)
        self.assertEqual(r.status, 1)
        self.assertEqual(cell(r.screens[-2][8], 16), "%10d" % 3)

    def test_a_key_at_a_poll_sees_the_value_of_that_poll(self):
        # Polls: before the file, at the 1000th character, at the newline after it.
        self.put("A.TXT", b"a" * 1000 + b"\n" + b"b" * 999)
        r = wmtest.run(["A.TXT"], keys=b"xyz", cwd=self.dir)
        self.assertEqual(r.status, 0)
        self.assertEqual([cell(s[23], 44) for s in r.screens[:3]],
                         [" " * 10, "%10d" % 1000, "%10d" % 1000])

    def test_threads_write_the_transcript_of_one_thread(self):
        # A file of 9 MiB (sliced), then small files read ahead; keys waiting up to chosen
        # polls, some ending in Esc in a later slice or a later file.
        line = b"x := y + 1, (* note *) /* c */ if (a == b) { return -1; }\r\n"
        self.put("A.TXT", line * (9 * 2**20 // len(line)) + b"tail\x1a" + line * 9)
        for k in range(40):
            self.put("B%02d.TXT" % k, line * (k % 7) + b"\n" * (k % 3))
        # -u files are opened ahead, read on the main thread.
        runs = [(["*.TXT"], keys) for keys in (b"", b"k" * 40, b"k" * 2500 + b"\x1b",
                                                b"k" * 4100 + b"\x1b", b"k" * 9700 + b"\x1b",
                                                b"k" * 20000)] + [(["-u", "*.TXT"], b"k" * 40)]
        for args, keys in runs:
            with self.subTest(args=args, keys=len(keys)):
                one, four = (wmtest.run(args, keys=keys, cwd=self.dir,
                                        env={"WORDMILL_THREADS": n}) for n in ("1", "4"))
                self.assertEqual(one.status, 0)
                self.assertEqual((four.status, len(four.screens)), (0, len(one.screens)))
                self.assertTrue(four.stdout == one.stdout)

    def test_spec_after_a_glued_note_is_walked(self):
        self.put("A.TXT", b"aa\n")
        self.put("B.TXT", b"bbb\n")
        r = wmtest.run(["A.TXT", "-nNote", "B.TXT"], cwd=self.dir)
        self.assertEqual(r.status, 0)
        self.assertEqual(r.screens[0][1], "│ [A.TXT] [B.TXT]".ljust(79) + "│")
        self.assertEqual(cell(r.screens[0][8], 16), "%10d" % 5)

    def test_only_options(self):
        r = wmtest.run(["-d", "-nNote"], cwd=self.dir)
        self.assertEqual(r.status, 0)
        self.assertEqual(len(r.screens), 1)
        s = r.last
        self.assertEqual(s[1], "│     No filespecs were entered at the DOS command line. Please try"
                         " again.     │")
        self.assertIn(" [Note] ", s[6])
        self.assertFalse(any("SEND TO" in row for row in s))

    def test_listing_and_more(self):
        names = ["ABCDEF.TX%d" % k for k in range(10)]
        for n in names:
            self.put(n, b"x")
        r = wmtest.run(names, cwd=self.dir)
        self.assertEqual(r.status, 0)
        row2 = r.screens[0][1]
        self.assertEqual(row2, "│ " + "".join("[%s] " % n for n in names[:5]) + "and more... │")
        self.assertEqual(cell(r.screens[0][14], 16), "%10d" % 10)  # all ten walked

    def test_frame_stays_straight_with_wide_combined_and_broken_names(self):
        for stem in wmtest.ODD_NAMES:
            self.put(os.fsdecode(stem + b".txt"), b"one two\n")
        # A key waiting at each file's poll shows the screen with that file's name.
        r = wmtest.run(["*.txt"] + [stem + b".Q" for stem in wmtest.ODD_NAMES] + ["中文.Q"],
                       keys=b"kkk", cwd=self.dir)
        self.assertEqual(r.status, 1)  # the .Q patterns matched nothing
        framed = r.screens[:-1]  # the last is the closing notice
        shown = ["\n".join(s[:7]) for s in framed]
        for want in ("[ 第第第.txt ]", "[ cafe\u0301.txt ]", "[ badτ¼\u00a0.txt ]",
                     "No files for: [第第第.Q] Press any key..", "[ 第第第.Q ]",
                     "No files for: [CAFE\u0301.Q]", "No files for: [BADτ¼\u00a0.Q]",
                     "No files for: [中文.Q]",
                     "│ [*.TXT] [第第第.Q] [CAFE\u0301.Q] [BADτ¼\u00a0.Q] [中文.Q] "):
            self.assertTrue(any(want in s for s in shown), want)
        for s in framed:
            for y in range(7):
                self.assertEqual(wmtest.columns(s[y]), 80, s[y])
                self.assertIn(s[y][-1], "┐│┤┘", s[y])

    def test_long_working_directory(self):
        deep = self.dir
        for k in range(8):
            deep = os.path.join(deep, "directory-with-a-long-name-%02d" % k + "x" * 20)
        os.makedirs(deep)
        self.assertGreater(len(deep), 300)
        self.put("ONE.TXT", b"one two\n", where=deep)
        self.put("TWO.TXT", b"three\n", where=deep)
        r = wmtest.run(["*.TXT"], cwd=deep)
        self.assertEqual(r.status, 0)
        s = r.screens[0]
        self.assertEqual(cell(s[8], 16), "%10d" % 12)
        self.assertEqual(cell(s[10], 16), "%10d" % 3)
        self.assertEqual(cell(s[14], 16), "%10d" % 2)

    def test_directory_specs(self):
        os.makedirs(os.path.join(self.dir, "docs"))
        self.put("NOTE.TXT", b"abcd\n", where=os.path.join(self.dir, "docs"))
        r = wmtest.run(["DOCS\\", "Docs/*.txt"], cwd=self.dir)
        self.assertEqual(r.status, 0)
        self.assertEqual(cell(r.screens[0][8], 16), "%10d" % 8)
        self.assertEqual(cell(r.screens[0][14], 16), "%10d" % 2)

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_system_calls_of_a_match_do_not_grow_with_its_parent(self):
        """Beside 20,000 entries, the directory reads of a walk are the same for 10 files as
        for 60, and each further file costs its open, fstat, reads and close, nothing more."""
        for k in range(20000):
            open(os.path.join(self.dir, f"e{k:05d}"), "wb").close()
        counts = []
        for files in (10, 60):
            docs = os.path.join(self.dir, f"docs{files}")
            os.mkdir(docs)
            for k in range(files):
                self.put(f"f{k:02d}.txt", b"some words\n", docs)
            trace = os.path.join(self.dir, f"trace{files}")
            subprocess.run(["strace", "-f", "-c", "-o", trace, os.path.abspath(wmtest.BIN),
                            f"docs{files}\\*.*"], cwd=self.dir, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, check=True)
            calls = {}
            with open(trace) as f:
                for line in f:  # % time, seconds, usecs/call, calls, [errors], syscall
                    parts = line.split()
                    if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                        name = {"newfstatat": "fstat", "statx": "fstat",
                                "pread64": "read"}.get(parts[-1], parts[-1])
                        calls[name] = calls.get(name, 0) + int(parts[3])
            counts.append(calls)
        few, many = counts
        self.assertEqual(few.get("getdents64"), many.get("getdents64"))
        # The allocator's, and the pool's threads starting and handing work over: not the walk's.
        memory = {"brk", "mmap", "munmap", "mremap", "mprotect", "futex", "sched_yield", "clone",
                  "clone3", "set_robust_list", "rseq", "rt_sigprocmask", "madvise", "exit"}
        extra = {name: many.get(name, 0) - few.get(name, 0)
                 for name in (set(few) | set(many)) - memory}
        extra = {name: n for name, n in extra.items() if n}
        # A small file is read whole by one read: a short read that reaches the size seen at the
        # open ends it.
        self.assertEqual(extra, {"openat": 50, "fstat": 50, "read": 50, "close": 50})


if __name__ == "__main__":
    unittest.main()
