#!/usr/bin/env python3
"""--watch: how soon the panel shows a saved file's new totals, against the floor of being told.

  bench/watch.py [--build DIR] [--files N] [--words N] [--saves N]

A manuscript of N files holding the given words in all is watched headless (the screen is
written each time the totals change). Each save rewrites one file with a few more words; timed
is the wall time from the write to the first screen whose Words value is the new total. The
floor is the same save seen by a bare inotify watcher (inotifywait, from inotify-tools) on the
same directory: the notice alone, nothing counted. Also measured: the processor time the watch
uses while nothing changes (it should be none: no busy polling). Figures, not verdicts.
"""
import argparse
import os
import re
import select
import shutil
import statistics
import subprocess
import tempfile
import time

from bench import built_programs

WORDS = re.compile(r"│ Words\s*│\s*(\d+) │")


def manuscript(d, files, words):
    per = words // files
    for i in range(files):
        with open(os.path.join(d, "chapter-%02d.md" % i), "w") as f:
            f.write(("lorem ipsum dolor sit amet, consectetur adipiscing elit sed do. " *
                     (per // 10 + 1)))


def ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, in clock ticks


class Screens:
    """The headless screens of a running wordmill, read as they come."""

    def __init__(self, p):
        self.p, self.buf = p, b""

    def words_at_least_until(self, want, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            r, _, _ = select.select([self.p.stdout], [], [], 0.5)
            if r:
                self.buf += os.read(self.p.stdout.fileno(), 1 << 20)
                screens = self.buf.split(b"\n\f\n")
                self.buf = screens[-1]
                for s in screens[:-1]:
                    m = WORDS.search(s.decode("utf-8", "replace"))
                    if m and int(m.group(1)) == want:
                        return time.monotonic()
        raise SystemExit("no screen showed %d words" % want)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    ap.add_argument("--files", type=int, default=50)
    ap.add_argument("--words", type=int, default=100000)
    ap.add_argument("--saves", type=int, default=20)
    a = ap.parse_args()
    [wordmill] = built_programs(a.build, "wordmill")
    d = tempfile.mkdtemp(prefix="wm_bench_watch_")
    try:
        manuscript(d, a.files, a.words)
        total = int(subprocess.run([wordmill, "--report", "--summary", "--csv", "*.md"], cwd=d,
                                   capture_output=True, text=True).stdout.splitlines()[-1]
                    .split(",")[1])
        p = subprocess.Popen([wordmill, "--watch", "*.md"], cwd=d, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        screens = Screens(p)
        screens.words_at_least_until(total)
        time.sleep(0.5)
        t0 = ticks(p.pid)
        time.sleep(2.0)
        idle = ticks(p.pid) - t0
        lat, target = [], os.path.join(d, "chapter-07.md")
        with open(target) as f:
            text = f.read()
        for i in range(1, a.saves + 1):
            extra = " new" * i
            start = time.monotonic()
            with open(target, "w") as f:
                f.write(text + extra)
            lat.append(screens.words_at_least_until(total + i) - start)
        p.stdin.write(b"\x1b")
        p.stdin.close()
        p.wait(10)

        floor = []
        if shutil.which("inotifywait"):
            w = subprocess.Popen(["inotifywait", "-m", "-q", "-e", "close_write", d],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            time.sleep(0.3)
            for i in range(a.saves):
                start = time.monotonic()
                with open(target, "w") as f:
                    f.write(text)
                w.stdout.readline()
                floor.append(time.monotonic() - start)
            w.kill()
            w.wait()
        print("manuscript: %d files, %d words; %d saves of one file" % (a.files, total, a.saves))
        print("save to new totals on the screen: median %.1f ms, max %.1f ms" %
              (1000 * statistics.median(lat), 1000 * max(lat)))
        if floor:
            print("save to a bare inotify notice:    median %.1f ms  (ratio %.1f)" %
                  (1000 * statistics.median(floor),
                   statistics.median(lat) / max(statistics.median(floor), 1e-6)))
        print("processor time while idle for 2 s: %d clock ticks" % idle)
    finally:
        shutil.rmtree(d, True)


if __name__ == "__main__":
    main()
