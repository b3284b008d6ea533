#!/usr/bin/env python3
"""Throughput of the tally, as ratios against baselines measured in the same run.

  bench/bench.py [--build DIR] [--size-mib N] [--files N] [--runs N]

Cases: one large generated text file with LF line ends and the same with CR LF ends, timed for
wordmill (headless), `wc -lwc` and a plain 256 KiB read loop; and a directory of many small files,
wordmill against `wc` over the same files. Prints each command's median wall time, GB/s, and the
ratios. Figures, not verdicts: nothing here fails on a slow result.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def gen_text(path, size, crlf, seed=1):
    rnd = random.Random(seed)
    words = ["the", "quick", "brown", "fox", "x", "=", ":=", "{", "}", "/*", "*/", "(*", "a1",
             "jumps;", "over,", "lazy.", "dog!", "why?", "tab\there", "Hello", "world", "42"]
    end = "\r\n" if crlf else "\n"
    lines = []
    for _ in range(4096):
        n = rnd.randint(0, 14)
        lines.append(" ".join(rnd.choice(words) for _ in range(n)) + end)
    block = "".join(lines).encode()
    with open(path, "wb") as f:
        written = 0
        while written < size:
            chunk = block[: size - written]
            f.write(chunk)
            written += len(chunk)


def timed(cmd, runs, cwd=None):
    times = []
    for i in range(runs + 1):
        t0 = time.perf_counter()
        subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        if i:  # the first run warms the page cache
            times.append(time.perf_counter() - t0)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    wm = os.path.abspath(os.path.join(a.build, "wordmill"))
    loop = os.path.abspath(os.path.join(a.build, "readloop"))
    for exe in (wm, loop):
        if not os.access(exe, os.X_OK):
            raise SystemExit(f"{exe} is missing: build first (cmake --build {a.build})")
    tmp = tempfile.mkdtemp(prefix="wm-bench-")
    try:
        size = a.size_mib * 1024 * 1024
        for crlf in (False, True):
            name = "CRLF.TXT" if crlf else "LF.TXT"
            path = os.path.join(tmp, name)
            gen_text(path, size, crlf)
            t_wm = timed([wm, name], a.runs, cwd=tmp)
            t_wc = timed(["wc", "-lwc", name], a.runs, cwd=tmp)
            t_rd = timed([loop, name], a.runs, cwd=tmp)
            gb = size / 1e9
            print(f"{name} {a.size_mib} MiB: wordmill {t_wm:.3f}s ({gb / t_wm:.2f} GB/s), "
                  f"wc -lwc {t_wc:.3f}s ({gb / t_wc:.2f} GB/s), read loop {t_rd:.3f}s "
                  f"({gb / t_rd:.2f} GB/s); wordmill/wc {t_wm / t_wc:.2f}, "
                  f"wordmill/read loop {t_wm / t_rd:.2f}")
            os.remove(path)
        d = os.path.join(tmp, "many")
        os.mkdir(d)
        rnd = random.Random(2)
        for i in range(a.files):
            with open(os.path.join(d, f"F{i:05d}.TXT"), "w") as f:
                f.write("small file, %d words here;\n" % rnd.randint(0, 999) * rnd.randint(1, 20))
        names = sorted(os.listdir(d))
        t_wm = timed([wm, "*.TXT"], a.runs, cwd=d)
        t_wc = timed(["wc"] + names, a.runs, cwd=d)
        print(f"{a.files} small files: wordmill {t_wm:.3f}s, wc {t_wc:.3f}s; "
              f"wordmill/wc {t_wm / t_wc:.2f}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
