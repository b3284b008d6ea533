#!/usr/bin/env python3
"""Reading a 100,000-record statistics log back, as ratios against baselines run side by side.

  bench/history.py [--build DIR] [--records N] [--runs N] [--keep LOG]

The log holds both record forms (one in four delimited, some written as older versions did, with
the note's quotes not doubled), CR LF line ends, notes with quotes, commas and UTF-8, runs that
found no file, and a few totals of 10,000,000 or more. Timed: each view of `wordmill --history
LOG` (the day table with summary and chart, --runs, --goal, --csv, --csv --days, --json), and the
bare floor of the work: a plain 256 KiB read loop (`readloop`) and `wc -l` over the same file.
Prints each median wall time (whole process), its ratio to the read loop, and the most memory
a run held (resident). --records 740000 makes a log of about 200 MB; --keep LOG writes the log
there too, for measuring by hand. Figures, not verdicts: nothing here fails on a slow result.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time

from bench import built_programs

HERE = os.path.dirname(os.path.abspath(__file__))
TAGS = ["[Ch]:", "[Wd]:", "[Ln]:", "[Fl]:", "[com]:", "[.]:", "[T]:", "[:]:", "[?]:", "[BL]:",
        "[=]:", "[+]:", "[-]:", "[!]:", "[SP]:", "[/*]:", "[{}]:", "[(*]:", "[:=]:", "[semi]:"]
NOTES = ["Chapter 1", 'say "hi", ok', "Kapitel \u00c4 \u2014 fin", "", "draft, part 2"]


def record(t, totals, note, delimited, doubled=True):
    """One record line as the program writes it (t: year, month, day, hour, minute); an older
    version wrote a delimited note's quotes undoubled."""
    note = note.ljust(20)
    if delimited:
        head = "Mo,%02d,Da,%02d,Yr,%04d,Hr,%02d,Min,%02d," % (t[1], t[2], t[0], t[3], t[4])
        body = "".join(f"{tag},{v}," for tag, v in zip(TAGS, totals))
        return head + body + '"' + (note.replace('"', '""') if doubled else note) + '"\r\n'
    head = "Mo%02dDa%02dYr%04dHr%02dMin%02d" % (t[1], t[2], t[0], t[3], t[4])
    return head + "".join("%s%7d" % (tag, v) for tag, v in zip(TAGS, totals)) + f"[{note}]\r\n"


def log_lines(n, seed=1):
    rnd = random.Random(seed)
    words, minute = 1000, 0
    for i in range(n):
        minute += 72  # twenty runs a day
        day = minute // 1440
        y, rest = 2000 + day // 360, day % 360  # twelve months of thirty days
        t = (y, 1 + rest // 30, 1 + rest % 30 if rest % 30 < 28 else 28, minute // 60 % 24,
             minute % 60)
        words += rnd.randint(-50, 400)
        chars = words * 6 if i % 1000 else 12345678 + words
        totals = [chars, words, words // 9, 1 + i % 40] + [rnd.randint(0, 99999)
                                                            for _ in range(16)]
        if i % 97 == 0:  # a run that matched no file
            totals = [0] * 20
        yield record(t, totals, rnd.choice(NOTES), i % 4 == 3, doubled=i % 8 != 3)


def gen_log(path, n):
    """Written line by line: the bench stays small, since the peak memory of a child it starts
    counts the bench's own peak at the fork."""
    with open(path, "w", encoding="utf-8", newline="") as f:
        for line in log_lines(n):
            f.write(line)


def timed(cmd, runs, cwd):
    """The median wall time of the runs and the most memory (resident, MB) one took."""
    times, most = [], 0
    for i in range(runs + 1):
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(p.pid, 0)
        p.returncode = 0
        if i:  # the first run warms the page cache
            times.append(time.perf_counter() - t0)
            most = max(most, usage.ru_maxrss / 1024)
    return statistics.median(times), most


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--records", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--keep", help="also write the generated log to this path")
    a = ap.parse_args()
    wm, loop = built_programs(a.build, "wordmill", "readloop")
    tmp = tempfile.mkdtemp(prefix="wm-bench-history-")
    try:
        gen_log(os.path.join(tmp, "BOOK.LOG"), a.records)
        size = os.path.getsize(os.path.join(tmp, "BOOK.LOG"))
        if a.keep:
            shutil.copyfile(os.path.join(tmp, "BOOK.LOG"), a.keep)
        # Every generated line must be read as a record, or the figures mean nothing.
        # Counted as it comes: output held here would count in every later child's peak.
        check = subprocess.Popen([wm, "--history", "BOOK.LOG", "--csv"], cwd=tmp,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        rows = -1
        for chunk in iter(lambda: check.stdout.read(1 << 20), b""):
            rows += chunk.count(b"\n")
        err = check.stderr.read()
        if check.wait() != 0 or err or rows != a.records:
            raise SystemExit(f"wordmill read {rows} of {a.records} records: {err[:200]!r}")
        views = [[], ["--runs"], ["--goal=300"], ["--csv"], ["--csv", "--days"], ["--json"]]
        times = [timed([wm, "--history", "BOOK.LOG"] + v, a.runs, tmp) for v in views]
        t_loop, m_loop = timed([loop, "BOOK.LOG"], a.runs, tmp)
        t_wc, _ = timed(["wc", "-l", "BOOK.LOG"], a.runs, tmp)
        print(f"{a.records} records, {size / 1e6:.1f} MB: read loop {t_loop:.3f}s "
              f"({m_loop:.0f} MB), wc -l {t_wc:.3f}s")
        for v, (t, m) in zip(views, times):
            print(f"  --history {' '.join(v) or '(days)':<14} {t:.3f}s  "
                  f"{t / t_loop:5.1f}x the read loop  {t / t_wc:5.1f}x wc -l  {m:6.1f} MB")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
