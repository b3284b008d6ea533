"""The walk over the file set as the built binary does it: directories read once per run."""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402


def syscall_count(args, cwd, name):
    """How many times the run of wordmill with args makes the system call name."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        subprocess.run(["strace", "-f", "-c", "-e", "trace=" + name, "-o", out.name,
                        os.path.abspath(wmtest.BIN)] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        for line in out.read().splitlines():
            parts = line.split()
            if parts and parts[-1] == name:
                return int(parts[3])
        return 0


class WalkTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_walk_")
        self.addCleanup(shutil.rmtree, self.dir)

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_names_given_one_by_one_read_their_directory_once(self):
        names = ["note%04d.txt" % i for i in range(2000)]
        for n in names:
            with open(os.path.join(self.dir, n), "w") as f:
                f.write("a b\n")
        # Changed long ago: nothing can change it within the tick of the read.
        past = time.time() - 100
        os.utime(self.dir, (past, past))
        few = syscall_count(["--"] + names[:10], self.dir, "getdents64")
        many = syscall_count(["--"] + names, self.dir, "getdents64")
        self.assertGreater(few, 0)
        self.assertEqual(few, many)
        r = wmtest.run(["--"] + names, cwd=self.dir)
        self.assertIn("%10d" % 2000, r.screens[0][14])  # Files

    def test_many_names_give_what_one_thread_gives(self):
        # Plain names are read ahead as a pattern's matches are: a missing name, a directory, a
        # hidden name, a FIFO, a repeated name and names in two directories taking turns must be
        # said in their place, and the rows and totals must stay those of one thread.
        for d in ("a", "b", "sub"):
            os.mkdir(os.path.join(self.dir, d))
        os.mkfifo(os.path.join(self.dir, "pipe"))
        names = []
        for i in range(1300):
            name = "n%04d.txt" % i
            with open(os.path.join(self.dir, name), "w") as f:
                f.write("w " * (i % 7) + "x\n" * (i % 3))
            names.append(name)
            if i % 97 == 5:
                names += ["gone%d.txt" % i, "sub", name]
            if i == 1030:
                names += [".hidden", "pipe", "missing.txt"]
        for i in range(30):
            for d in ("a", "b"):
                with open(os.path.join(self.dir, d, "f%d.txt" % i), "w") as f:
                    f.write(d * (i + 1) + "\n")
        turns = ["%s/f%d.txt" % (d, i) for i in range(30) for d in ("a", "b")]
        args = names[:700] + turns + ["a/none.txt"] + names[700:]
        existing = [n for n in args if os.path.isfile(os.path.join(self.dir, n))
                    and not n.startswith(".")]

        def run(threads, report):
            env = dict(os.environ, WORDMILL_THREADS=threads)
            if report:
                p = subprocess.run([os.path.abspath(wmtest.BIN), "--report", "--csv", "--"] + args,
                                   cwd=self.dir, capture_output=True, env=env, timeout=60)
                return p.returncode, p.stdout.decode(), p.stderr.decode()
            r = wmtest.run(["--"] + args, cwd=self.dir, env={"WORDMILL_THREADS": threads})
            return r.status, r.stdout, r.stderr.decode()

        one = run("1", True)
        rows = list(csv.DictReader(io.StringIO(one[1])))
        self.assertEqual([r["path"] for r in rows if r["path"] in existing], existing)
        errors = one[2].splitlines()
        self.assertEqual(errors[:4], ["wordmill: gone5.txt: No such file or directory",
                                      "wordmill: sub: Is a directory",
                                      "wordmill: gone102.txt: No such file or directory",
                                      "wordmill: sub: Is a directory"])
        self.assertIn("wordmill: a/none.txt: No such file or directory", errors)
        self.assertIn("wordmill: pipe: not a regular file", errors)
        for threads in ("2", "8"):
            self.assertEqual(run(threads, True), one, threads)
        screen = run("1", False)
        files = [s[14] for s in wmtest.parse_screens(screen[1]) if "Files" in s[14]]
        self.assertIn("%10d" % len(existing), files[-1])
        self.assertEqual(run("8", False), screen)

    def test_double_star_and_exclude_in_a_screen_run(self):
        for rel in ["src/main.c", "src/util/str.c", "src/build/gen.c", "build/out.c",
                    "src/util/str.h", ".git/hook.c"]:
            os.makedirs(os.path.join(self.dir, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(self.dir, rel), "w") as f:
                f.write("int x;\n")
        cases = [
            (["**/*.c"], 4),
            (["--exclude", "build", "**/*.c"], 2),
            (["--exclude=src/build", "**/*.c"], 3),
            (["--exclude=*.h", "--exclude=util", "src/**"], 2),
            (["--exclude=STR.C", "src/util/*.*"], 1),
        ]
        for args, files in cases:
            r = wmtest.run(args, cwd=self.dir)
            self.assertEqual(r.status, 0, args)
            self.assertIn("%10d" % files, r.screens[0][14], args)

    def test_an_excluded_directory_is_never_opened(self):
        # build/ cannot be read (by nobody, when the tests run as root): an exclusion that takes
        # the directory itself leaves it unopened, so nothing is said of it.
        for rel in ["src/a.c", "build/gen/out.c"]:
            os.makedirs(os.path.join(self.dir, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(self.dir, rel), "w") as f:
                f.write("int x;\n")
        os.chmod(self.dir, 0o755)
        os.chmod(os.path.join(self.dir, "build"), 0)
        self.addCleanup(os.chmod, os.path.join(self.dir, "build"), 0o755)
        cases = [("build/**", 0, ""), ("BUILD", 0, ""), ("**/build/**", 0, ""),
                 ("*.h", 1, "wordmill: build: Permission denied\n"
                            "wordmill: --exclude '*.h' matched nothing\n")]
        for exclude, status, err in cases:
            p = subprocess.run([os.path.abspath(wmtest.BIN), "--report", "--summary", "--csv",
                                "--exclude", exclude, "**"], cwd=self.dir, capture_output=True,
                               preexec_fn=wmtest.drop_root, timeout=60)
            self.assertEqual((p.returncode, p.stderr.decode()), (status, err), exclude)

    def test_the_log_is_never_counted(self):
        # A daily log inside the folder counted, three days running with nothing written: the
        # screen run and the report leave the log out however it is named, so no words are added.
        book = os.path.join(self.dir, "book")
        os.makedirs(book)
        for name, text in (("ch1.txt", "one two three\n"), ("ch2.txt", "four\n")):
            with open(os.path.join(book, name), "w") as f:
                f.write(text)
        days = [["-s", "-u", "**/*.*", "-obook.log", "-n", "Day 1"],
                ["--report", "--summary", "-s", "**", "-oBOOK.LOG"],
                ["-s", "../book/*.*", "-o../book/book.log"]]
        log = os.path.join(book, "book.log")
        for day, args in enumerate(days, start=1):
            p = subprocess.run([os.path.abspath(wmtest.BIN)] + args, cwd=book, timeout=60,
                               stdin=subprocess.DEVNULL, capture_output=True)
            self.assertEqual(p.returncode, 0, args)
            with open(log, "rb") as f:
                records = f.read()
            with open(log, "wb") as f:  # the run of day N, as if made that day
                f.write(records.replace(time.strftime("Mo%mDa%dYr%Y").encode(),
                                        b"Mo12Da%02dYr2026" % day))
        p = subprocess.run([os.path.abspath(wmtest.BIN), "--history", "--csv", "book.log"],
                           cwd=book, capture_output=True, timeout=60,
                           env=dict(os.environ, WORDMILL_TODAY="2026-12-03"))
        rows = list(csv.DictReader(io.StringIO(p.stdout.decode())))
        self.assertEqual([(r["words"], r["added"], r["files"]) for r in rows],
                         [("4", "", "2"), ("4", "0", "2"), ("4", "0", "2")])

    def test_exclude_takes_the_paths_the_report_prints(self):
        for rel in ["src/main.c", "src/build/junk.c", "build/out.c", "src/util/build.c"]:
            os.makedirs(os.path.join(self.dir, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(self.dir, rel), "w") as f:
                f.write("int x;\n")
        everything = ["build/out.c", "src/main.c", "src/build/junk.c", "src/util/build.c"]
        nothing = "wordmill: --exclude '%s' matched nothing\n"
        cases = [
            ("**/*.c", ["src/build"], ["build/out.c", "src/main.c", "src/util/build.c"], ""),
            ("**/*.c", ["./src/build/"], ["build/out.c", "src/main.c", "src/util/build.c"], ""),
            ("src/**", ["src/build"], ["src/main.c", "src/util/build.c"], ""),
            ("src/**", ["./src/build/junk.c"], ["src/main.c", "src/util/build.c"], ""),
            ("./src/*.*", ["src/main.c"], [], ""),
            ("**/*.c", ["./build"], everything[1:], ""),
            ("**/*.c", ["build.c", "nope", "src/nope/**"], everything[:3],
             nothing % "nope" + nothing % "src/nope/**"),
        ]
        for pattern, excludes, paths, err in cases:
            args = [a for x in excludes for a in ("--exclude", x)]
            p = subprocess.run([os.path.abspath(wmtest.BIN), "--report", "--csv", "--columns=words"]
                               + args + [pattern], cwd=self.dir, capture_output=True, timeout=60)
            rows = [r["path"] for r in csv.DictReader(io.StringIO(p.stdout.decode()))]
            want_status = 0 if paths else 1
            self.assertEqual((p.returncode, rows), (want_status, paths), (pattern, excludes))
            if paths:
                self.assertEqual(p.stderr.decode(), err, (pattern, excludes))
        # In a screen run the line comes at the end, and the status stays 0.
        r = wmtest.run(["--exclude=nope", "**/*.c"], cwd=self.dir)
        self.assertEqual((r.status, r.stderr.decode()), (0, nothing % "nope"))

    def test_names_as_typed(self):
        # Standard error, the report's rows and its JSON name the patterns as typed; the screen
        # keeps its upper-case forms.
        os.makedirs(os.path.join(self.dir, "Notes"))
        with open(os.path.join(self.dir, "Notes", "ch1.md"), "w") as f:
            f.write("one\n")
        r = wmtest.run(["missing.txt", "notes/*.md"], cwd=self.dir)
        self.assertEqual((r.status, r.stderr.decode()),
                         (1, "wordmill: missing.txt: No such file or directory\n"))
        self.assertIn("[ MISSING.TXT ]", r.screens[0][3])
        self.assertIn("No files for: [MISSING.TXT] Press any key..", r.screens[0][5])
        p = subprocess.run([os.path.abspath(wmtest.BIN), "--report", "--json", "missing.txt",
                            "notes/*.md"], cwd=self.dir, capture_output=True, timeout=60)
        doc = json.loads(p.stdout)
        self.assertEqual(doc["patterns"], ["missing.txt", "notes/*.md"])
        self.assertEqual([f["path"] for f in doc["files"]], ["Notes/ch1.md"])
        self.assertEqual([q["pattern"] for q in doc["problems"]], ["missing.txt"])
        self.assertEqual(p.stderr.decode(), "wordmill: missing.txt: No such file or directory\n")

    def test_a_name_without_wildcards_takes_its_exact_file_over_case_twins(self):
        # x_A.h and x_a.h both exist: each name means its own file; a name that is neither takes
        # both, as a lookup regardless of case; a wildcard takes both.
        for name, text in (("x_A.h", "a\n"), ("x_a.h", "b b\n")):
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        cases = [(["x_A.h"], ["x_A.h"]), (["x_a.h"], ["x_a.h"]), (["X_A.H"], ["x_A.h", "x_a.h"]),
                 (["x_?.h"], ["x_A.h", "x_a.h"]), (["x_A.h", "x_a.h"], ["x_A.h", "x_a.h"])]
        for args, rows in cases:
            p = subprocess.run([os.path.abspath(wmtest.BIN), "--report", "--json"] + args,
                               cwd=self.dir, capture_output=True, timeout=60)
            self.assertEqual(p.returncode, 0, args)
            self.assertEqual(sorted(f["path"] for f in json.loads(p.stdout)["files"]), rows, args)

    def test_an_exact_name_in_a_directory_that_cannot_be_listed(self):
        # lockdir can be entered but not listed (by nobody, when the tests run as root).
        lock = os.path.join(self.dir, "lockdir")
        os.makedirs(lock)
        for name in ("f.txt", ".f"):
            with open(os.path.join(lock, name), "w") as f:
                f.write("two words\n")
        # shut cannot even be entered: a name in it says so, not that it is missing.
        shut = os.path.join(self.dir, "shut")
        os.makedirs(shut)
        with open(os.path.join(shut, "f.txt"), "w") as f:
            f.write("two words\n")
        os.chmod(self.dir, 0o755)
        os.chmod(lock, 0o711)
        os.chmod(shut, 0)
        self.addCleanup(os.chmod, shut, 0o755)
        cases = [
            (["shut/f.txt"], 1, [],
             "wordmill: shut: Permission denied\nwordmill: shut/f.txt: Permission denied\n"),
            (["lockdir/f.txt"], 0, ["lockdir/f.txt"], ""),
            (["./lockdir/f.txt", "lockdir/none.txt"], 1, ["lockdir/f.txt"],
             "wordmill: lockdir/none.txt: No such file or directory\n"),
            (["lockdir/.f"], 1, [], "wordmill: no files match 'lockdir/.f'\n"),  # hidden
            (["lockdir/*.txt"], 1, [],
             "wordmill: lockdir: Permission denied\nwordmill: no files match 'lockdir/*.txt'\n"),
        ]
        for args, status, paths, err in cases:
            p = subprocess.run([os.path.abspath(wmtest.BIN), "--report", "--csv"] + args,
                               cwd=self.dir, capture_output=True, preexec_fn=wmtest.drop_root,
                               timeout=60)
            rows = [r["path"] for r in csv.DictReader(io.StringIO(p.stdout.decode()))]
            self.assertEqual((p.returncode, rows, p.stderr.decode()), (status, paths, err), args)
        r = wmtest.run(["lockdir/f.txt"], cwd=self.dir, preexec_fn=wmtest.drop_root)
        self.assertEqual((r.status, r.stderr.decode()), (0, ""))
        self.assertIn("%10d" % 2, r.screens[0][10])  # Words

    def test_a_match_is_opened_by_its_own_name(self):
        # "c:a.txt" read as a path is a.txt on drive C:, "B::x.txt" a file on drive B: that does
        # not exist; the walk found these names in the directory and must read those files.
        # "x\\y.txt" read as a path is y.txt in directory x.
        files = {"a.txt": "two three four five\n", "c:a.txt": "one\n", "B::x.txt": "six seven\n",
                 "x\\y.txt": "eight nine ten\n", "y.txt": "eleven\n"}
        for name, text in files.items():
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)
        for threads in ("1", "4"):
            p = subprocess.run([os.path.abspath(wmtest.BIN), "--report", "--csv",
                                "--columns=words", "*.txt"], cwd=self.dir, capture_output=True,
                               env=dict(os.environ, WORDMILL_THREADS=threads), timeout=60)
            self.assertEqual((p.returncode, p.stderr), (0, b""), threads)
            self.assertEqual(p.stdout.decode().split("\n"),
                             ["path,words", "B::x.txt,2", "a.txt,4", "c:a.txt,1", "x\\y.txt,3",
                              "y.txt,1", ""], threads)


if __name__ == "__main__":
    unittest.main()
