#!/usr/bin/env python3
"""The report over a real tree and over a generated one, beside the tools a user has for it.

  bench/report.py [--build DIR] [--tree DIR] [--pattern GLOB] [--files N] [--runs N]

Timed side by side, round after round after a warm-up round (medians, peak memory by GNU time):
  - `wordmill --report --summary 'TREE/**/PATTERN'` (default /usr/include and *.h), the report
    with a row per file (--json), and the screen run over the same files, headless;
  - `LC_ALL=C wc -lwc` over the same files, their names from find (hidden names pruned, links to
    files kept, linked directories not entered, the name matched regardless of case), read with
    --files0-from so that one process does all the work;
  - `cloc --quiet TREE` when cloc is installed (it is no dependency of wordmill: the bench only
    uses it where it is there).
Then a generated tree of N small files (default 100,000) in nested directories: the report with
a row per file (--csv) and --summary, their peak memory, and the same for a few large files, to
show that memory follows the number of files, not their sizes (--files 0 leaves this out). Every exit status is checked and
the report's files and lines against wc's. Figures, not verdicts: nothing here fails on a slow
result.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from bench import built_programs, peak_mib

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, cwd=None, stdin=None):
    p = subprocess.run(cmd, cwd=cwd, stdin=stdin or subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"))
    if p.returncode not in (0, 1):
        raise SystemExit(f"{cmd[0]} exited with {p.returncode}")
    return p.stdout


def timed(commands, runs):
    """{label: median wall seconds} of (label, argv, stdin path or None), interleaved."""
    walls = {label: [] for label, _, _ in commands}
    for i in range(runs + 1):
        for label, argv, stdin in commands:
            with open(stdin or os.devnull, "rb") as f:
                t0 = time.perf_counter()
                run(argv, stdin=f)
                if i:  # the first round warms the page cache
                    walls[label].append(time.perf_counter() - t0)
    return {label: statistics.median(v) for label, v in walls.items()}


def find_names(tree, pattern):
    """The files the walk counts, as find names them, NUL-separated."""
    return run(["find", tree, "-name", ".*", "-prune", "-o", "-iname", pattern, "-xtype", "f",
                "-print0"])


def show(title, med, peaks, base):
    print(title)
    for label in med:
        ratio = med[label] / med[base]
        print(f"  {label:<40} {med[label]:8.3f} s  {ratio:6.2f}x  peak {peaks[label]:7.1f} MiB")


def gen_tree(top, count):
    """count small files, 100 to a directory, three levels deep, mixed-case names."""
    for i in range(count):
        d = os.path.join(top, "Part%02d" % (i // 10000), "chap%03d" % (i // 100 % 100))
        if i % 100 == 0:
            os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "Note%06d.txt" % i), "w") as f:
            f.write("It was a dark and stormy night; the rain fell in torrents.\n" * (1 + i % 4))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build-test"))
    ap.add_argument("--tree", default="/usr/include")
    ap.add_argument("--pattern", default="*.h")
    ap.add_argument("--files", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    (wordmill,) = built_programs(args.build, "wordmill")
    wanted = os.path.join(args.tree, "**", args.pattern)  # the files the commands count
    top = tempfile.mkdtemp(prefix="wm-report-")
    try:
        names = os.path.join(top, "names0")
        with open(names, "wb") as f:
            f.write(find_names(args.tree, args.pattern))
        wc_cmd = ["wc", "-lwc", "--files0-from=" + names]
        # The report's totals against wc's: the same files, the same lines.
        doc = json.loads(run([wordmill, "--report", "--summary", "--json", wanted]))
        wc_total = run(wc_cmd).decode().splitlines()[-1].split()
        files = open(names, "rb").read().count(b"\0")
        if (doc["totals"]["files"], doc["totals"]["lines"]) != (files, int(wc_total[0])):
            raise SystemExit(f"the report counted {doc['totals']['files']} files and "
                             f"{doc['totals']['lines']} lines, find and wc {files} and "
                             f"{wc_total[0]}")
        commands = [
            ("wordmill --report --summary", [wordmill, "--report", "--summary", wanted], None),
            ("wordmill --report --json (rows)", [wordmill, "--report", "--json", wanted], None),
            ("wordmill (screen run, headless)", [wordmill, wanted], None),
            ("wc -lwc (names from find)", wc_cmd, None),
        ]
        if shutil.which("cloc"):
            commands.append(("cloc --quiet", ["cloc", "--quiet", args.tree], None))
        else:
            print("cloc is not installed: its row is left out")
        med = timed(commands, args.runs)
        peaks = {label: peak_mib(argv, None) for label, argv, _ in commands}
        show(f"{wanted}: {files} files", med, peaks, "wordmill --report --summary")

        if args.files == 0:
            return
        tree = os.path.join(top, "tree")
        gen_tree(tree, args.files)
        many = os.path.join(tree, "**", "*.txt")
        big = os.path.join(top, "big")
        os.mkdir(big)
        for i in range(4):
            with open(os.path.join(big, "big%d.txt" % i), "wb") as f:
                f.write(b"It was a dark and stormy night; the rain fell in torrents.\n" * 4500000)
        commands = [
            (f"--report --csv, {args.files} files", [wordmill, "--report", "--csv", many], None),
            (f"--report --summary, {args.files} files", [wordmill, "--report", "--summary", many],
             None),
            ("--report --csv, 4 files of 270 MB",
             [wordmill, "--report", "--csv", os.path.join(big, "*.txt")], None),
        ]
        med = timed(commands, max(1, args.runs // 2))
        peaks = {label: peak_mib(argv, None) for label, argv, _ in commands}
        show("memory follows the files, not their sizes:", med, peaks, commands[0][0])
    finally:
        shutil.rmtree(top)


if __name__ == "__main__":
    main()
