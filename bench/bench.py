#!/usr/bin/env python3
"""Throughput of the tally, as ratios against baselines measured side by side in the same run.

  bench/bench.py [--build DIR] [--size-mib N] [--newline-mib N] [--files N] [--tiny N] [--runs N]
                 [--only NAME,...] [--kernels KERNEL,...] [--threads N] [--scaling N,...]
                 [--baseline DIR [--baseline-threads N]]

Corpora (made in a temporary directory): generated text of a realistic word and punctuation mix
with LF line ends and with CR LF ends, program text of C- and Pascal-like statements (three or
more '*' or '=' in most 64-byte chunks; 1 GiB each by default), a file of newlines only, 20,000
small files of 1-20 KB and 100,000 tiny files, named in lower and mixed case as real trees are.

For each corpus the commands run in turn, round after round (wordmill headless; the floor:
bench/readloop reading into a page-aligned buffer, or reading the directory once and then
openat+read+close for each file; for one large file also two bounds by bench/lanebound, the
floor's read loop plus only the twelve single-character counters, and plus also the newline and
letter masks with words and blank lines, each done the cheapest way this CPU can (with AVX-512
VBMI a table lookup of each byte and carry-save adders, else byte compares); wordmill with WORDMILL_THREADS=1, and on two cores (taskset -c 0,1) with its default and
with one thread; the parallel floor,
bench/readloop --threads N: one file's 4 MiB slices read with pread by N threads, or the files
taken in turn by N threads, the machine's limit (N: wordmill's default thread count); with
--kernels, wordmill with one thread under each kernel named; and
`LC_ALL=C wc -lwc`), after one warm-up round that also
fills the page cache. Prints each command's median wall time, GB/s, peak memory (by GNU time,
when installed), and the ratios of the medians. Every command's exit status is checked, and wordmill's characters and
lines against wc's. For each large file, the kernels alone in memory too (bench/kernels.cpp:
best GB/s of many passes over its first 4 MiB, steadier than whole runs on a loaded machine).
With --baseline DIR, another build's wordmill (before a change) by default and on two cores in
the same rounds, beside the floor of its default count (--baseline-threads, 8).
With --scaling 1,2,4,8,15, for LF text and the small files also wordmill with WORDMILL_THREADS=N
beside the parallel floor of N threads for each N, in turn: the curve the default is chosen from.
Figures, not verdicts: nothing here fails on a slow result.
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# Mostly prose, with the punctuation of prose and now and then a token of program text.
PROSE = ("the of and to a in is that it was for on are as with his they at be this from have "
         "or by one had not but what all were when we there can an your which their said if do "
         "will each about how up out them then she many some so these would other into has more "
         "her two like him see time could no make than first been its who now people my made "
         "over did down only way find use may water long little very after words called just "
         "where most know get through back much before go good new write our used me man too "
         "any day same right look think also around another came come work three word must "
         "because does part even place well such here take why things help put years different "
         "away again off went old number great tell men say small every found still between "
         "Mary John London Tuesday 1991 42 3.5 x1 B2").split()
PUNCT_AFTER = [",", ".", ";", ":", "?", "!", ""]
PUNCT_WEIGHTS = [8, 6, 1, 1, 1, 1, 82]
CODE = ["x := 1;", "{", "}", "/* note */", "(* note *)", "a = b + c - d;", "i++;", "if (a == b)"]
# Program text: statements of C- and Pascal-like languages, with their comments and operators.
NAMES = "x y z i j n count total next value buf len p q node item result key left right".split()
STATEMENTS = ["{a} := {b} + 1,", "(* note *)", "/* {a} */", "if ({a} == {b}) {{ return -1; }}",
              "for ({a} = 0; {a} < {b}; {a}++) {{", "}}", "{a} = {b} * {c} - 2;", "{a}->{b} = {c};",
              "while ({a} != NULL && {b} <= 10)", "begin {a} := {b} div 2; end;", "return {a};",
              "int {a}[16], *{b};", "{a} += {b} / {c};", "// {a} and {b} again", "#include <{a}.h>",
              "case {a}: {b} = {c}; break;", "{a} := ({b} * {c}) mod 7; (* wrap *)"]


def built_programs(build, *names):
    """The absolute paths of programs of the build directory; stops when one is missing."""
    paths = [os.path.abspath(os.path.join(build, n)) for n in names]
    for exe in paths:
        if not os.access(exe, os.X_OK):
            raise SystemExit(f"{exe} is missing: build first (cmake --build {build})")
    return paths


def gen_text(path, size, crlf, seed=1):
    rnd = random.Random(seed)
    end = "\r\n" if crlf else "\n"
    lines = []
    for _ in range(8192):
        r = rnd.random()
        if r < 0.06:
            lines.append("")
            continue
        words = []
        for _ in range(rnd.randint(1, 16)):
            if rnd.random() < 0.02:
                words.append(rnd.choice(CODE))
            else:
                words.append(rnd.choice(PROSE) + rnd.choices(PUNCT_AFTER, PUNCT_WEIGHTS)[0])
        indent = "\t" if rnd.random() < 0.05 else ""
        lines.append(indent + " ".join(words))
    block = (end.join(lines) + end).encode()
    write_repeated(path, block, size)


def gen_program(path, size, seed=1):
    rnd = random.Random(seed)
    lines = []
    for _ in range(8192):
        if rnd.random() < 0.08:
            lines.append("")
            continue
        line = " ".join(rnd.choice(STATEMENTS).format(a=rnd.choice(NAMES), b=rnd.choice(NAMES),
                                                      c=rnd.choice(NAMES))
                        for _ in range(rnd.randint(1, 3)))
        lines.append("    " * rnd.randint(0, 3) + line)
    write_repeated(path, ("\n".join(lines) + "\n").encode(), size)


def write_repeated(path, block, size):
    with open(path, "wb") as f:
        written = 0
        while written < size:
            chunk = block[: size - written]
            f.write(chunk)
            written += len(chunk)


def file_name(rnd, i):
    stem = rnd.choice(["notes", "Report", "chapter", "ReadMe", "draft", "Letter", "todo"])
    ext = rnd.choice(["txt", "Txt", "TXT", "txt", "txt"])
    return f"{stem}_{i:06d}.{ext}"


def gen_files(d, count, lo, hi, seed):
    os.makedirs(d)
    rnd = random.Random(seed)
    sample = os.path.join(d, "..", f"sample{seed}")
    gen_text(sample, 1 << 20, False, seed)
    with open(sample, "rb") as f:
        text = f.read()
    os.remove(sample)
    for i in range(count):
        n = rnd.randint(lo, hi)
        at = rnd.randint(0, len(text) - n)
        with open(os.path.join(d, file_name(rnd, i)), "wb") as f:
            f.write(text[at:at + n])


def run_once(cmd, cwd, out=subprocess.DEVNULL):
    t0 = time.perf_counter()
    code = subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                          stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - t0
    if code != 0:
        raise SystemExit(f"{cmd[0]} exited with {code} in {cwd}")
    return wall


GNU_TIME = "/usr/bin/time"


def peak_mib(cmd, cwd):
    """The command's peak resident memory, by GNU time when it is there (a child forked by
    Python would report Python's own size as well)."""
    if not os.access(GNU_TIME, os.X_OK):
        return float("nan")
    with tempfile.NamedTemporaryFile("r") as f:
        subprocess.run([GNU_TIME, "-f", "%M", "-o", f.name] + cmd, cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        return int(f.read().split()[-1]) / 1024


def totals(screen):
    """Characters and lines from wordmill's last grid in its headless output."""
    chars = re.findall(r"Characters\s*\S\s*(\d+)", screen)
    lines = re.findall(r"Lines\s*\S\s*(\d+)", screen)
    if not chars or not lines:
        raise SystemExit("no totals in wordmill's output")
    return int(chars[-1]), int(lines[-1])


def wc_totals(cwd, wc_cmd):
    out = subprocess.run(wc_cmd, cwd=cwd, env=dict(os.environ, LC_ALL="C"), check=True,
                         capture_output=True, text=True).stdout.split("\n")
    last = [l for l in out if l.strip()][-1].split()
    return int(last[0]), int(last[1]), int(last[2])  # lines, words, bytes


def bench(name, cwd, commands, size, crs_per_line, runs):
    """commands: (label, argv) with wordmill first and wc last."""
    wm_argv = commands[0][1]
    # Warm-up round: fills the cache, and wordmill's totals are checked against wc's.
    with tempfile.TemporaryFile() as f:
        run_once(wm_argv, cwd, out=f)
        f.seek(0)
        chars, lines = totals(f.read().decode("utf-8", "replace"))
    for _, argv in commands[1:]:
        run_once(argv, cwd)
    wl, _, wb = wc_totals(cwd, commands[-1][1])
    want_chars = wb - wl - wl * crs_per_line
    if (chars, lines) != (want_chars, wl):
        raise SystemExit(f"{name}: wordmill counted {chars} characters and {lines} lines, "
                         f"expected {want_chars} and {wl}")
    peaks = {label: peak_mib(argv, cwd) for label, argv in commands}
    walls = {label: [] for label, _ in commands}
    for _ in range(runs):
        for label, argv in commands:
            walls[label].append(run_once(argv, cwd))
    med = {label: statistics.median(v) for label, v in walls.items()}
    wm, floor, wc = (commands[0][0], commands[1][0], commands[-1][0])
    print(f"{name} ({size / 1e6:.0f} MB):")
    for label, _ in commands:
        print(f"  {label:<32} {med[label]:8.3f} s  {size / 1e9 / med[label]:6.2f} GB/s  "
              f"peak {peaks[label]:6.1f} MiB  (min {min(walls[label]):.3f}, "
              f"max {max(walls[label]):.3f})")
    print(f"  wordmill / floor {med[wm] / med[floor]:.2f}   wc / wordmill {med[wc] / med[wm]:.2f}")
    for label, _ in commands[2:-1]:
        print(f"  {label} / floor {med[label] / med[floor]:.2f}")
    # Each against the floor of as many threads on as many cores.
    pairs = [(wm, next((l for l in med if l.startswith("parallel floor,") and "2 cores" not in l
                        and "baseline" not in l), None)),
             ("wordmill, 2 cores (taskset)", "parallel floor, 2 threads, 2 cores")]
    for label in med:
        if label.startswith("baseline wordmill ("):
            pairs += [(label, next((l for l in med if l.endswith("(baseline's)")),
                                   pairs[0][1])),
                      ("baseline wordmill, 2 cores", "parallel floor, 2 threads, 2 cores"),
                      (wm, label), ("wordmill, 2 cores (taskset)", "baseline wordmill, 2 cores")]
    for label, base in pairs:
        if base in med and label in med:
            print(f"  {label} / {base} {med[label] / med[base]:.2f}")


def scaling(name, cwd, wm, wm_args, loop, floor_args, counts, runs):
    """wordmill with WORDMILL_THREADS=N beside the parallel floor of N threads, for each N of
    counts, the two in turn round after round: the curve the default thread count is chosen
    from."""
    print(f"{name}, by threads (wordmill with WORDMILL_THREADS=N / parallel floor of N):")
    for n in counts:
        wm_cmd = ["env", f"WORDMILL_THREADS={n}", wm] + wm_args
        floor_cmd = [loop, "--threads", str(n)] + floor_args
        run_once(wm_cmd, cwd)
        run_once(floor_cmd, cwd)
        a, b = [], []
        for _ in range(runs):
            a.append(run_once(wm_cmd, cwd))
            b.append(run_once(floor_cmd, cwd))
        ma, mb = statistics.median(a), statistics.median(b)
        print(f"  {n:3d} threads: wordmill {ma:7.3f} s  floor {mb:7.3f} s  ratio {ma / mb:5.2f}  "
              f"(wordmill min {min(a):.3f}, max {max(a):.3f})")


def in_memory(exe, path):
    """Each kernel alone over the file's first 4 MiB in memory (bench/kernels.cpp), best of
    300 passes."""
    if os.access(exe, os.X_OK):
        out = subprocess.run([exe, path], check=True, capture_output=True, text=True).stdout
        print("  in memory: " + "; ".join(" ".join(l.split()[:3]) for l in out.splitlines()))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--newline-mib", type=int, default=64)
    ap.add_argument("--files", type=int, default=20000)
    ap.add_argument("--tiny", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", default="lf,prog,crlf,newlines,small,tiny")
    ap.add_argument("--threads", type=int, default=min(len(os.sched_getaffinity(0)), 16),
                    help="threads of the parallel read floor (wordmill's default count)")
    ap.add_argument("--kernels", default="",
                    help="also wordmill with one thread under each of these WORDMILL_KERNEL "
                         "values (scalar,sse2,avx2,avx512), beside the default run")
    ap.add_argument("--baseline", default="",
                    help="a build directory whose wordmill runs too, by default and on two cores")
    ap.add_argument("--baseline-threads", type=int, default=8,
                    help="that wordmill's default thread count (the floor of as many runs too)")
    ap.add_argument("--scaling", default="",
                    help="also, for LF text and the small files, wordmill and the parallel floor "
                         "on each of these thread counts (1,2,4,8,15)")
    a = ap.parse_args()
    wm, loop = built_programs(a.build, "wordmill", "readloop")
    counts = [int(n) for n in a.scaling.split(",") if n]
    only = a.only.split(",")
    # Bounds, not baselines: the read floor plus the least vector work of a tally (x86-64 only).
    bound = os.path.abspath(os.path.join(a.build, "lanebound"))
    has_bound = os.access(bound, os.X_OK)
    wc_env = ["env", "LC_ALL=C", "wc", "-lwc"]
    kernels_exe = os.path.abspath(os.path.join(a.build, "kernels"))

    def kernels(name):
        return [(f"wordmill, 1 thread, {k}", ["env", f"WORDMILL_KERNEL={k}", "WORDMILL_THREADS=1",
                                                wm, name]) for k in a.kernels.split(",") if k]

    # wordmill with one thread and on two cores, and the machine's limit: the floor's reads on
    # as many threads as wordmill's default (pread slices of one file, or the files in turn).
    taskset = shutil.which("taskset")

    # Another build's wordmill (the same program before a change, say), by default and on two
    # cores, beside the floor of its own default count, in the same rounds.
    base = built_programs(a.baseline, "wordmill")[0] if a.baseline else None

    def baseline(args, floor_args):
        if base is None:
            return []
        return ([(f"baseline wordmill ({a.baseline_threads} threads)", [base] + args)] +
                ([("baseline wordmill, 2 cores", [taskset, "-c", "0,1", base] + args)]
                 if taskset and (os.cpu_count() or 1) >= 2 else []) +
                ([(f"parallel floor, {a.baseline_threads} threads (baseline's)",
                   [loop, "--threads", str(a.baseline_threads)] + floor_args)]
                 if a.baseline_threads != a.threads else []))

    def threads(args, floor_args):
        return baseline(args, floor_args) + (
                [("wordmill, WORDMILL_THREADS=1", ["env", "WORDMILL_THREADS=1", wm] + args)] +
                ([("wordmill, 2 cores (taskset)", [taskset, "-c", "0,1", wm] + args),
                  ("wordmill, WORDMILL_THREADS=1, 2 cores", [taskset, "-c", "0,1", "env",
                                                             "WORDMILL_THREADS=1", wm] + args)]
                 if taskset and (os.cpu_count() or 1) >= 2 else []) +
                [(f"parallel floor, {a.threads} threads",
                  [loop, "--threads", str(a.threads)] + floor_args)] +
                ([("parallel floor, 2 threads, 2 cores",
                   [taskset, "-c", "0,1", loop, "--threads", "2"] + floor_args)]
                 if taskset and (os.cpu_count() or 1) >= 2 else []))

    tmp = tempfile.mkdtemp(prefix="wm-bench-")
    try:
        for key, name, crlf, what in (("lf", "lf.txt", False, "LF text"),
                                      ("prog", "prog.txt", False, "program text"),
                                      ("crlf", "crlf.txt", True, "CR LF text")):
            if key not in only:
                continue
            size = a.size_mib << 20
            if key == "prog":
                gen_program(os.path.join(tmp, name), size)
            else:
                gen_text(os.path.join(tmp, name), size, crlf)
            bench(f"{a.size_mib} MiB of {what}", tmp,
                  [("wordmill", [wm, name]), ("read floor", [loop, name])] +
                  threads([name], [name]) + kernels(name) +
                  ([("bound: 12 counters", [bound, "lanes", name]),
                    ("bound: bare kernel", [bound, "bare", name])] if has_bound else []) +
                  [("LC_ALL=C wc -lwc", wc_env + [name])], size, 1 if crlf else 0, a.runs)
            in_memory(kernels_exe, os.path.join(tmp, name))
            if counts and key == "lf":
                scaling(f"{a.size_mib} MiB of {what}", tmp, wm, [name], loop, [name], counts,
                        a.runs)
            os.remove(os.path.join(tmp, name))
        if "newlines" in only:
            size = a.newline_mib << 20
            write_repeated(os.path.join(tmp, "nl.txt"), b"\n" * (1 << 20), size)
            bench(f"{a.newline_mib} MiB of newlines", tmp,
                  [("wordmill", [wm, "nl.txt"]), ("read floor", [loop, "nl.txt"])] +
                  threads(["nl.txt"], ["nl.txt"]) + kernels("nl.txt") +
                  [("LC_ALL=C wc -lwc", wc_env + ["nl.txt"])], size, 0, a.runs)
            os.remove(os.path.join(tmp, "nl.txt"))
        for key, count, lo, hi in (("small", a.files, 1000, 20000), ("tiny", a.tiny, 1, 200)):
            if key not in only or count == 0:
                continue
            d = os.path.join(tmp, key)
            gen_files(d, count, lo, hi, 2 if key == "small" else 3)
            names = sorted(os.listdir(d))
            with open(os.path.join(tmp, key + ".list"), "wb") as f:
                f.write(b"".join(n.encode() + b"\0" for n in names))
            size = sum(os.path.getsize(os.path.join(d, n)) for n in names)
            bench(f"{count} files of {lo}-{hi} bytes", d,
                  [("wordmill", [wm, "*.txt"]), ("openat+read floor", [loop, "--dir", "."])] +
                  threads(["*.txt"], ["--dir", "."]) +
                  [("LC_ALL=C wc -lwc", wc_env + ["--files0-from=" + os.path.join(
                       tmp, key + ".list")])], size, 0, a.runs)
            if counts and key == "small":
                scaling(f"{count} files of {lo}-{hi} bytes", d, wm, ["*.txt"], loop,
                        ["--dir", "."], counts, a.runs)
            shutil.rmtree(d)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
