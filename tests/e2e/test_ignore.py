"""Walks in a git work tree leave out what git ignores: held against git's own listing on random
trees and on this project's repository; --no-ignore, an exact name, and a tree git does not
know."""
import csv
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402


class IgnoreTest(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="wm_e2e_ignore_")
        self.addCleanup(shutil.rmtree, self.top)
        self.dir = os.path.join(self.top, "tree")
        os.makedirs(self.dir)
        # git's settings from the tree alone, for git and for wordmill.
        os.makedirs(os.path.join(self.top, "home"))
        self.env = dict(os.environ, HOME=os.path.join(self.top, "home"), GIT_CONFIG_NOSYSTEM="1",
                        LC_ALL="C")
        self.env.pop("XDG_CONFIG_HOME", None)

    def put(self, rel, data=b"one two\n"):
        path = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def git(self, *args, cwd=None):
        return subprocess.run(["git", *args], cwd=cwd or self.dir, env=self.env, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout

    def report(self, *args, cwd=None):
        """The paths the report counts, in its order, and its status."""
        p = subprocess.run([os.path.abspath(wmtest.BIN), "--report", "--csv", *args],
                           cwd=cwd or self.dir, env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        self.assertIn(p.returncode, (0, 1), p.stderr)
        rows = list(csv.reader(io.StringIO(p.stdout.decode("utf-8", "surrogateescape"))))
        return [r[0] for r in rows[1:]], p.returncode

    def git_listed(self, cwd=None):
        """What git lists as tracked or untracked and not ignored, as the walk would count it:
        no hidden names, regular files (and links to them) only."""
        out = self.git("ls-files", "-z", "--cached", "--others", "--exclude-standard", cwd=cwd)
        root = cwd or self.dir
        return sorted(p for p in out.decode("utf-8", "surrogateescape").split("\0")
                      if p and not any(c.startswith(".") for c in p.split("/"))
                      and os.path.isfile(os.path.join(root, p)))

    def test_random_trees_as_git_lists_them(self):
        rng = random.Random(20270103)
        dirs = ["a", "b", "build", "Doc", "x y", "node_modules"]
        files = ["f.txt", "g.log", "Main.c", "h", "sp ace", "#x", "!y", "bx", "a.LOG", "z~"]
        names = ["f.txt", "*.log", "*.LOG", "Main.c", "h", "b*", "?", "[a-c]*", "[!a]*", "M*",
                 "*.[ch]", "\\#x", "\\!y", "sp\\ ace", "*~", "build", "Doc", "x y", "a", "b",
                 "node_modules", "*", "**", "a**", "*/*"]

        def rule():
            r = ("!" if rng.random() < 0.25 else "") + ("/" if rng.random() < 0.2 else "")
            r += "**/" if rng.random() < 0.15 else ""
            r += rng.choice(dirs) + "/" if rng.random() < 0.25 else ""
            r += rng.choice(names)
            r += "/**" if rng.random() < 0.08 else ""
            return r + ("/" if rng.random() < 0.2 else "")

        for round in range(12):
            shutil.rmtree(self.dir)
            os.makedirs(self.dir)
            self.git("init", "-q")
            made, paths = [""], []
            for _ in range(14):
                d = "".join(rng.choice(dirs) + "/" for _ in range(rng.randint(0, 1 + round % 3)))
                made.append(d)
                paths.append(d + rng.choice(files))
                self.put(paths[-1])
            for d in made:
                if rng.random() < 0.6:
                    self.put(d + ".gitignore",
                             "".join(rule() + "\n" for _ in range(rng.randint(1, 5))).encode())
            if rng.random() < 0.3:
                self.put(".git/info/exclude", (rule() + "\n").encode())
            if rng.random() < 0.4:
                self.git("add", "-f", "--", rng.choice(paths))
            with self.subTest(round=round):
                counted, _ = self.report("**")
                self.assertEqual(sorted(counted), self.git_listed())
                everything, _ = self.report("--no-ignore", "**")
                self.assertEqual(sorted(everything), sorted(set(paths)))
                # A walk started below the root, by a relative pattern.
                sub = rng.choice([d for d in made if d]).split("/")[0]
                counted, _ = self.report(sub + "/**")
                want = [p for p in self.git_listed() if p.startswith(sub + "/")]
                self.assertEqual(sorted(counted), want)

    def test_this_repository(self):
        src = os.path.abspath(wmtest.SRC)
        inside = subprocess.run(["git", "-C", src, "rev-parse", "--is-inside-work-tree"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        if inside.returncode != 0:
            self.skipTest("the sources are not a git work tree")
        # Other tests may make and remove files in the tree meanwhile: what git lists both before
        # and after is counted, and nothing that git lists neither time.
        before = set(self.git_listed(cwd=src))
        counted, status = self.report("**", cwd=src)
        after = set(self.git_listed(cwd=src))
        self.assertIn(status, (0, 1))
        self.assertEqual(before & after - set(counted), set())
        self.assertEqual(set(counted) - (before | after), set())

    def test_exact_names_and_plain_directories(self):
        self.git("init", "-q")
        self.put(".gitignore", b"*.log\nbuild/\n")
        self.put("notes.txt")
        self.put("debug.log")
        self.put("build/out.txt")
        cases = [
            (["**"], ["notes.txt"], 0),
            (["*.*"], ["notes.txt"], 0),
            # A name without wildcards is counted as named, ignored or not.
            (["debug.log"], ["debug.log"], 0),
            (["build/out.txt"], ["build/out.txt"], 0),
            (["*.log"], [], 1),
            (["build/*.*"], [], 1),  # nothing comes back below an ignored directory
            (["--no-ignore", "*.log"], ["debug.log"], 0),
            (["--no-ignore", "**"], ["debug.log", "notes.txt", "build/out.txt"], 0),
        ]
        for args, want, status in cases:
            with self.subTest(args=args):
                self.assertEqual(self.report(*args), (want, status))
        # A pattern whose matches git all ignores says so, in the report and in a run.
        for args in (["--report", "*.log"], ["*.log"]):
            p = subprocess.run([os.path.abspath(wmtest.BIN), *args, "zz*"], cwd=self.dir,
                               env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(p.stderr.decode().splitlines(), [
                "wordmill: no files match '*.log' (git ignores 1 that does; --no-ignore counts "
                "them)", "wordmill: no files match 'zz*'"], args)

    def test_tracked_files_are_counted_in_either_object_format(self):
        for form in ("sha1", "sha256"):
            with self.subTest(form=form):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                self.git("init", "-q", "--object-format=" + form)
                self.put(".gitignore", b"build/\n*.log\n")
                for name in ("build/kept.c", "build/gone.c", "kept.log", "gone.log", "k.txt"):
                    self.put(name)
                self.git("add", "-f", "build/kept.c", "kept.log")
                counted, _ = self.report("**")
                self.assertEqual(counted, ["k.txt", "kept.log", "build/kept.c"])
                self.assertEqual(sorted(counted), self.git_listed())

    def test_a_repository_inside_walks_with_its_own_rules(self):
        # Outside any work tree, then inside another one: each repository by its rules alone.
        for outer in (False, True):
            with self.subTest(outer=outer):
                shutil.rmtree(self.dir)
                os.makedirs(self.dir)
                self.put(".gitignore", b"*.log\n")
                self.put("a.log")
                self.put("sub/.gitignore", b"*.tmp\n")
                for name in ("sub/b.log", "sub/c.tmp", "sub/d.txt"):
                    self.put(name)
                if outer:
                    self.git("init", "-q")
                self.git("init", "-q", cwd=os.path.join(self.dir, "sub"))
                counted, _ = self.report("**")
                want = [] if outer else ["a.log"]
                self.assertEqual(counted, want + ["sub/b.log", "sub/d.txt"])

    def test_outside_a_work_tree_nothing_is_left_out(self):
        self.put(".gitignore", b"*.log\n")
        self.put("debug.log")
        self.put("notes.txt")
        self.assertEqual(self.report("**"), (["debug.log", "notes.txt"], 0))

    def test_the_screen_run_walks_alike(self):
        self.git("init", "-q")
        self.put(".gitignore", b"*.log\n")
        self.put("debug.log")
        self.put("notes.txt")
        for args, files in ((["**"], 1), (["--no-ignore", "**"], 2)):
            r = wmtest.run(args, cwd=self.dir, env=self.env)
            self.assertRegex(r.screens[0][14], rf"│ Files +│ +{files} │", args)


    def test_repository_named_by_git_dir_and_git_work_tree(self):
        """GIT_DIR names a repository apart from its work tree, which is GIT_WORK_TREE or the
        working directory; the rules are those git lists by, from the top and from below."""
        repo = os.path.join(self.top, "repo.git")
        self.git("init", "-q", "--bare", repo)
        self.git("--git-dir", repo, "config", "core.bare", "false")
        # The repository's own settings are read from it (here a file of rules of its own).
        excludes = os.path.join(self.top, "excludes")
        with open(excludes, "w") as f:
            f.write("*.tmp\n")
        self.git("--git-dir", repo, "config", "core.excludesFile", excludes)
        self.put(".gitignore", b"build/\n*.log\n")
        self.put("sub/.gitignore", b"!keep.log\n")
        for rel in ("a.txt", "x.log", "build/o.txt", "sub/s.txt", "sub/t.log", "sub/keep.log",
                    "sub/x.tmp"):
            self.put(rel)
        sub = os.path.join(self.dir, "sub")
        for cwd, env in ((self.dir, {"GIT_DIR": repo}),
                         (self.dir, {"GIT_DIR": "../repo.git"}),
                         (sub, {"GIT_DIR": repo, "GIT_WORK_TREE": ".."})):
            with self.subTest(cwd=cwd, env=env):
                saved = self.env
                self.env = dict(saved, **env)
                try:
                    want = self.git_listed(cwd=cwd)
                    got, status = self.report("**", cwd=cwd)
                finally:
                    self.env = saved
                self.assertEqual((sorted(got), status), (want, 0))
                self.assertFalse({"x.log", "x.tmp"} & {os.path.basename(p) for p in got})


if __name__ == "__main__":
    unittest.main()
