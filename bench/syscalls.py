#!/usr/bin/env python3
"""System calls per file of a walk, counted with `strace -c -f`, against a baseline.

  bench/syscalls.py [--build DIR] [--bin PROGRAM] [--files N] [--siblings N]

A directory docs/ of N small files stands beside N siblings entries in its parent. wordmill walks
`docs\\*.*` (upper-cased, so the directory is found case-insensitively) headless from the parent;
the baseline is the plain read loop (bench/readloop.cpp) over the same files, which does only the
bare work: open, read until end, close. Prints each program's calls per file, by call and in
all, and the ratio. Counts, not verdicts: nothing here fails.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def strace_counts(cmd, cwd):
    """{syscall: calls} of cmd and its children, from strace's summary table."""
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as out:
        subprocess.run(["strace", "-c", "-f", "-o", out.name] + cmd, cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        counts = {}
        for line in out.read().splitlines():
            parts = line.split()
            # % time, seconds, usecs/call, calls, [errors], syscall
            if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
                counts[parts[-1]] = int(parts[3])
        return counts


def show(title, counts, files):
    total = sum(counts.values())
    print(f"{title}: {total / files:.2f} calls per file ({total} in all)")
    for name, n in sorted(counts.items(), key=lambda kv: -kv[1]):
        if n >= files / 10:
            print(f"  {name:<16} {n / files:6.2f}")
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build-test"))
    ap.add_argument("--bin", help="the wordmill to measure (default: BUILD/wordmill)")
    ap.add_argument("--files", type=int, default=1000)
    ap.add_argument("--siblings", type=int, default=0)
    args = ap.parse_args()
    if not shutil.which("strace"):
        sys.exit("strace is not installed")
    wordmill = os.path.abspath(args.bin or os.path.join(args.build, "wordmill"))
    readloop = os.path.abspath(os.path.join(args.build, "readloop"))
    top = tempfile.mkdtemp(prefix="wm-syscalls-")
    try:
        docs = os.path.join(top, "docs")
        os.mkdir(docs)
        names = []
        for k in range(args.files):
            name = f"f{k:05d}.txt"
            with open(os.path.join(docs, name), "w") as f:
                f.write(f"file {k}, a few words; x := {k}\n")
            names.append(os.path.join("docs", name))
        for k in range(args.siblings):
            open(os.path.join(top, f"s{k:06d}"), "w").close()
        print(f"{args.files} files under docs/, {args.siblings} siblings beside docs/")
        ours = show("wordmill 'docs\\*.*'", strace_counts([wordmill, "docs\\*.*"], top),
                    args.files)
        base = show("baseline read loop", strace_counts([readloop] + names, top), args.files)
        print(f"ratio: {ours / base:.2f}")
    finally:
        shutil.rmtree(top)


if __name__ == "__main__":
    main()
