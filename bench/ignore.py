#!/usr/bin/env python3
"""What the rules of a git work tree cost the walk.

  bench/ignore.py [--build DIR] [--files N] [--rules N] [--runs N]

A generated git work tree of N small files (default 20,000) in nested directories, with --rules
.gitignore files (default 50) spread over its directories whose rules (wildcards, anchored and
directory patterns, "**", negations) leave none of its files out; the files are tracked. Timed side
by side, round after round after a warm-up round (medians): `wordmill --report --summary '**'`
in the tree, which reads every .gitignore on the way, against the same report with --no-ignore,
the walk as it is outside a work tree; the ratio of the two is the cost of the rules. Both must
count every file. Figures, not verdicts: nothing here fails on a slow result.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from bench import built_programs

HERE = os.path.dirname(os.path.abspath(__file__))

RULES = [
    "*.o", "*.log", "build/", "/dist", "!keep.o", "**/tmp/*.swp", "node_modules/", "[Tt]humbs.db",
    "*~", ".cache/", "doc/**/*.html", "/out/", "!*.keep", "*.py[cod]", "cover*/", "a/**/b.tmp",
    "\\#*#", "*.min.js", "vendor/*/", "!vendor/keep/",
]


def make_tree(root, files, rules):
    dirs = []
    for i in range(10):
        for j in range(10):
            for k in range(10):
                dirs.append(os.path.join(f"part{i}", f"chapter{j}", f"sec{k}"))
    per_dir = max(1, files // len(dirs))
    made = 0
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
        for n in range(per_dir):
            if made == files:
                break
            with open(os.path.join(root, d, f"note{n}.txt"), "w") as f:
                f.write(f"Line one of {d} {n}.\nAnd a second, longer line.\n")
            made += 1
    # The .gitignore files: the root's, then one in every 20th directory of each level.
    places = [""] + sorted({os.path.dirname(os.path.dirname(d)) for d in dirs}) + \
        sorted({os.path.dirname(d) for d in dirs}) + dirs
    step = max(1, len(places) // rules)
    for n, place in enumerate(places[::step][:rules]):
        with open(os.path.join(root, place, ".gitignore"), "w") as f:
            f.write("# generated\n")
            for r in range(8):
                f.write(RULES[(n + r) % len(RULES)] + "\n")
    env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=root)
    subprocess.run(["git", "init", "-q"], cwd=root, check=True, env=env)
    subprocess.run(["git", "add", "-A"], cwd=root, check=True, env=env)
    listed = subprocess.run(["git", "ls-files"], cwd=root, check=True, env=env,
                            stdout=subprocess.PIPE).stdout.decode().splitlines()
    counted = [p for p in listed if not os.path.basename(p).startswith(".")]
    if len(counted) != made:
        raise SystemExit(f"the rules leave files out: git lists {len(counted)} of {made}")
    return made


def files_counted(out):
    # The summary's last line: "N files".
    return int(out.decode().strip().splitlines()[-1].split()[0].replace(",", ""))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"))
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--rules", type=int, default=50)
    ap.add_argument("--runs", type=int, default=11)
    args = ap.parse_args()
    (wordmill,) = built_programs(args.build, "wordmill")
    root = tempfile.mkdtemp(prefix="wm_bench_ignore_")
    try:
        made = make_tree(root, args.files, args.rules)
        commands = [("rules", [wordmill, "--report", "--summary", "**"]),
                    ("--no-ignore", [wordmill, "--report", "--summary", "--no-ignore", "**"])]
        walls = {label: [] for label, _ in commands}
        for i in range(args.runs + 1):
            for label, argv in commands:
                t0 = time.perf_counter()
                p = subprocess.run(argv, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(os.environ, HOME=root))
                wall = time.perf_counter() - t0
                if p.returncode != 0 or files_counted(p.stdout) != made:
                    raise SystemExit(f"{label}: status {p.returncode}, {p.stdout!r} {p.stderr!r}")
                if i:  # the first round warms the page cache
                    walls[label].append(wall)
        rules, plain = (statistics.median(walls[label]) for label, _ in commands)
        print(f"{made} files, {args.rules} .gitignore files, {os.cpu_count()} cores")
        print(f"  report in the work tree  {rules * 1000:8.1f} ms")
        print(f"  report with --no-ignore  {plain * 1000:8.1f} ms")
        print(f"  ratio                    {rules / plain:8.2f}x")
    finally:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
