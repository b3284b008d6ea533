#!/usr/bin/env python3
"""Naming every file of a directory one by one against one pattern for all, side by side.

  bench/names.py [--build DIR] [--counts 10,1000,5000,50000] [--runs N]

For each count a directory holds that many small files (named as a writer names chapters).
Timed, round after round after a warm-up round: `wordmill -- NAME...` with every name,
`wordmill '*.*'` and `LC_ALL=C wc -lwc -- NAME...` over the same files. Prints each median wall
time, the time per name, and the ratio of the two wordmill runs: the walk reads a directory once
however many names point into it, so the cost of the names stays linear in their number.
Figures, not verdicts: nothing here fails on a slow result.
"""
import argparse
import os
import shutil
import statistics
import tempfile
import time

from bench import built_programs, run_once

HERE = os.path.dirname(os.path.abspath(__file__))


def timed(cmd, cwd, runs):
    """The median wall time of the runs after a first one that warms the page cache."""
    return statistics.median([run_once(cmd, cwd) for _ in range(runs + 1)][1:])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build-test"))
    ap.add_argument("--counts", default="10,1000,5000,50000")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    (wordmill,) = built_programs(args.build, "wordmill")
    os.environ["LC_ALL"] = "C"  # wc counts bytes, as wordmill does
    top = tempfile.mkdtemp(prefix="wm-names-")
    try:
        print(f"{'names':>8} {'wordmill -- names':>18} {'wordmill *.*':>13} {'wc':>9} "
              f"{'us/name':>8} {'names / *.*':>11}")
        for count in [int(c) for c in args.counts.split(",")]:
            d = os.path.join(top, str(count))
            os.mkdir(d)
            names = [f"chapter-{i:06d}.txt" for i in range(count)]
            for n in names:
                with open(os.path.join(d, n), "w") as f:
                    f.write("It was a dark and stormy night; the rain fell in torrents.\n")
            time.sleep(0.05)  # past the clock tick of the directory's last change
            each = timed([wordmill, "--"] + names, d, args.runs)
            star = timed([wordmill, "*.*"], d, args.runs)
            wc = timed(["wc", "-lwc", "--"] + names, d, args.runs)
            print(f"{count:>8} {each:>16.3f} s {star:>11.3f} s {wc:>7.3f} s "
                  f"{each / count * 1e6:>8.1f} {each / star:>11.2f}")
    finally:
        shutil.rmtree(top)


if __name__ == "__main__":
    main()
