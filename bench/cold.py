#!/usr/bin/env python3
"""The tally with a cold page cache, beside a parallel cold read of the same files.

  bench/cold.py [--build DIR] [--size-mib N] [--files N] [--runs N] [--threads N]

Corpora (made in a temporary directory on the disk, not in memory): one large file of generated
text and a directory of small files of 1-20 KB. Before every run the files' pages are dropped
from the page cache (fsync, then posix_fadvise(POSIX_FADV_DONTNEED)), so each command reads
them from the disk. The commands run in turn, round after round: wordmill with its default
threads, and the floor, bench/readloop --threads N (one file's slices read by N threads with
pread, or the files taken in turn by N threads). Prints the median wall times and their ratio.
Figures, not verdicts: nothing here fails on a slow result.
"""
import argparse
import os
import shutil
import statistics
import tempfile

from bench import built_programs, gen_files, gen_text, run_once


def drop_pages(paths):
    for path in paths:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def cold(name, cwd, paths, commands, size, runs):
    for _, argv in commands:  # one round to check that each runs
        drop_pages(paths)
        run_once(argv, cwd)
    walls = {label: [] for label, _ in commands}
    for _ in range(runs):
        for label, argv in commands:
            drop_pages(paths)
            walls[label].append(run_once(argv, cwd))
    med = {label: statistics.median(v) for label, v in walls.items()}
    print(f"{name} ({size / 1e6:.0f} MB), cold cache:")
    for label, _ in commands:
        print(f"  {label:<32} {med[label]:8.3f} s  {size / 1e9 / med[label]:6.2f} GB/s  "
              f"(min {min(walls[label]):.3f}, max {max(walls[label]):.3f})")
    (wm, _), (floor, _) = commands[0], commands[1]
    print(f"  {wm} / {floor} {med[wm] / med[floor]:.2f}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--threads", type=int, default=min(len(os.sched_getaffinity(0)), 16),
                    help="threads of the parallel read floor (wordmill's default count)")
    a = ap.parse_args()
    wm, loop = built_programs(a.build, "wordmill", "readloop")
    # Beside the build, on its disk: a temporary directory may be in memory.
    tmp = tempfile.mkdtemp(prefix="wm-cold-", dir=os.path.abspath(a.build))
    try:
        big = os.path.join(tmp, "big.txt")
        gen_text(big, a.size_mib << 20, False)
        cold(f"{a.size_mib} MiB of text", tmp, [big],
             [("wordmill", [wm, "big.txt"]),
              (f"parallel floor, {a.threads} threads", [loop, "--threads", str(a.threads),
                                                        "big.txt"])], a.size_mib << 20, a.runs)
        os.remove(big)
        d = os.path.join(tmp, "small")
        gen_files(d, a.files, 1000, 20000, 2)
        paths = [os.path.join(d, n) for n in os.listdir(d)]
        size = sum(os.path.getsize(p) for p in paths)
        cold(f"{a.files} files of 1000-20000 bytes", d, paths,
             # --no-ignore: beside the build, in a git checkout, the files are ones git ignores.
             [("wordmill", [wm, "--no-ignore", "*.txt"]),
              (f"parallel floor, {a.threads} threads", [loop, "--threads", str(a.threads),
                                                        "--dir", "."])], size, a.runs)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
