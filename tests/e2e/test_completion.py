"""The shell completions: bash's completion function and fish's run on command lines, zsh's
parsed, and the options each offers held against the ones --help names."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import wmtest  # noqa: E402

COMPLETIONS = os.path.join(wmtest.SRC, "completions")
BASH = os.path.join(COMPLETIONS, "wordmill.bash")
ZSH = os.path.join(COMPLETIONS, "_wordmill")
FISH = os.path.join(COMPLETIONS, "wordmill.fish")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# Each command line (the cursor at its end) and what completing it offers.
BASH_CASES = [
    ("wordmill --rep", ["--report"]),
    ("wordmill --report --columns=wo", ["words"]),
    ("wordmill --report --columns=words,li", ["words,lines"]),
    ("wordmill --report --columns b", ["blank_lines", "braces"]),
    ("wordmill --report --s", ["--summary"]),
    ("wordmill --col", ["--color="]),  # --columns only with --report
    ("wordmill --color=a", ["auto", "always"]),
    ("wordmill --report --color=n", ["never"]),
    ("wordmill -ob", ["-obook.log"]),
    ("wordmill --output b", ["book.log"]),
    ("wordmill --history ", ["book.log", "notes", "ch1.txt"]),
    ("wordmill --history=b", ["book.log"]),
    ("wordmill --history book.log --r", ["--runs"]),
    ("wordmill --history book.log --s", []),  # no option of a run
    ("wordmill --su", []),  # --summary only with --report
    ("wordmill -- --", []),  # after --, file names only
    ("wordmill -n ", []),  # a note is typed
    ("wordmill c", ["ch1.txt"]),
    ("wordmill P", ["PRINT"]),
    ("wordmill ch1.txt P", []),
]

FISH_CASES = [
    ("wordmill --rep", ["--report"]),
    ("wordmill --report --columns=words,li", ["--columns=words,lines"]),
    ("wordmill --report --su", ["--summary"]),
    ("wordmill --color=a", ["--color=auto", "--color=always"]),
    ("wordmill -ob", ["-obook.log"]),
    ("wordmill --history book.log --r", ["--runs"]),
    ("wordmill --history book.log --su", []),
    ("wordmill --su", []),
    ("wordmill c", ["ch1.txt"]),
]


def help_options():
    """The long options --help names."""
    text = subprocess.run([wmtest.BIN, "--help"], stdout=subprocess.PIPE, check=True,
                          timeout=30).stdout.decode()
    return set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", text))


class Completion(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        for name in ("book.log", "ch1.txt"):
            open(os.path.join(self.dir.name, name), "w").close()
        os.mkdir(os.path.join(self.dir.name, "notes"))

    def need(self, program):
        if shutil.which(program) is None:
            self.fail(f"{program} is not installed (scripts/setup.sh installs it)")

    def test_bash(self):
        self.need("bash")
        self.assertTrue(os.path.exists(BASH_COMPLETION), "bash-completion is not installed")
        # The function as bash calls it at a Tab: the words, the cursor's word, the line.
        script = f"""
            source {BASH_COMPLETION}
            source {BASH}
            compopt() {{ :; }}
            while IFS= read -r line; do
                COMP_LINE=$line COMP_POINT=${{#line}}
                read -ra COMP_WORDS <<<"$line"
                [[ $line == *" " ]] && COMP_WORDS+=("")
                COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
                COMPREPLY=()
                _wordmill wordmill "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
                printf '%s\\x1f' "${{COMPREPLY[@]}}"
                printf '\\n'
            done
        """
        lines = "".join(line + "\n" for line, _ in BASH_CASES)
        p = subprocess.run(["bash", "--norc", "-c", script], input=lines.encode(),
                           cwd=self.dir.name, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=60)
        self.assertEqual(p.stderr.decode(), "")
        got = p.stdout.decode().split("\n")
        for (line, expected), offered in zip(BASH_CASES, got):
            with self.subTest(line=line):
                self.assertEqual(sorted(x for x in offered.split("\x1f") if x), sorted(expected))
        self.assertEqual(len(got), len(BASH_CASES) + 1)

    def test_fish(self):
        self.need("fish")
        for line, expected in FISH_CASES:
            with self.subTest(line=line):
                p = subprocess.run(["fish", "--no-config", "-c",
                                    f"source {FISH}; complete -C '{line}'"],
                                   cwd=self.dir.name, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(p.stderr.decode(), "")
                offered = [x.split("\t")[0] for x in p.stdout.decode().splitlines()]
                self.assertEqual(sorted(offered), sorted(expected))

    def test_zsh_parses(self):
        self.need("zsh")
        p = subprocess.run(["zsh", "-n", ZSH], stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((p.returncode, p.stderr.decode()), (0, ""))

    def test_each_offers_the_options_of_help(self):
        # A new option in the table shows in --help: each completion must offer it, and none
        # may offer an option that is gone.
        options = help_options()
        self.assertIn("--report", options)
        with open(BASH) as f:
            bash = set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", f.read()))
        with open(ZSH) as f:
            zsh = set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]*", f.read()))
        with open(FISH) as f:
            fish = {"--" + o for line in f if line.startswith("complete ")
                    for o in re.findall(r" -l ([a-z][a-z0-9-]*)", line)}
        for shell, offered in (("bash", bash), ("zsh", zsh), ("fish", fish)):
            with self.subTest(shell=shell):
                self.assertEqual(sorted(offered - options), [], "offered but not in --help")
                self.assertEqual(sorted(options - offered), [], "in --help but not offered")


if __name__ == "__main__":
    unittest.main()
