#!/usr/bin/env python3
"""Throughput of the -u tally on UTF-8 prose, beside the default mode, the read floor and wc.

  bench/unicode.py [--build DIR] [--size-mib N] [--runs N] [--only NAME,...]

Corpora (made in a temporary directory, LF line ends): English prose with curly quotes and
apostrophes, French prose, German prose, and Chinese and Japanese text. For each corpus the commands
run in turn, round after round, after one warm-up round that also fills the page cache: wordmill
-u, wordmill in its default mode, bench/readloop (the floor: reading the file into a page-aligned
buffer), and `wc -mw` in a UTF-8 locale, which counts characters and words of UTF-8 text too, all
on one thread; then wordmill -u and wordmill with the threads they take by default.
Prints each command's median wall time and GB/s and the ratios of the medians; wordmill -u's
characters are checked against wc's. Figures, not verdicts: nothing here fails on a slow result.
"""
import argparse
import os
import random
import shutil
import tempfile

from bench import built_programs, run_once, totals, write_repeated
import statistics
import subprocess

ENGLISH = ("the of and to a in is that it was for on are as with his they at be this from have "
           "or by one had not but what all were when we there can an your which their said if "
           "will each about how up out them then she many some so these would other into has "
           "her two like him see time could no make than first been its who now people my made "
           "over did down only way find use may water long little very after words called just "
           "where most know get through back much before go good new write our used me man too "
           "don’t it’s I’m she’d they’re wasn’t couldn’t John’s Mary’s well-known").split()
FRENCH = ("le la les de des du et un une est pas que qui dans pour sur avec ce il elle nous vous "
          "été café où très déjà français élève garçon naïf là être à première fenêtre "
          "l’été qu’il c’est d’une aujourd’hui après père mère frère pièce problème "
          "Noël hôtel forêt goût île connaître peut-être rue maison temps jour").split()
GERMAN = ("der die das und ist nicht mit von zu den sich des auf ein eine im dem es war auch "
          "über Mädchen schön Größe Straße für können würde Müller Käse fünf Tür Bäume "
          "hören Öl grün müde später Brücke Fräulein weiß heißen zurück Stadt Haus Zeit "
          "wieder Leute Jahr gehen sehen").split()
CJK = ("的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之"
       "年过发后作里用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样"
       "理心她本前开但因只从想实日军者意无力它与长把机十民第公此已工使情明性知全三又关点正业外将"
       "两高间由问很最重并物手应战向头文体政美相见被利什二等产或新己制身果加西斯月话合回特代内信"
       "ひらがなカタカナーのはをにがでとしてますですこれそれあれ")
PUNCT = {"en": ([",", ".", ";", "?", "!", ""], [8, 6, 1, 1, 1, 83]),
         "fr": ([",", ".", " ;", " ?", " !", ""], [8, 6, 1, 1, 1, 83]),
         "de": ([",", ".", ";", "?", "!", ""], [8, 6, 1, 1, 1, 83])}


def prose(rnd, words, punct):
    """Lines of 1 to 16 words, a few blank, some sentences in curly double quotes."""
    lines = []
    marks, weights = punct
    for _ in range(8192):
        if rnd.random() < 0.06:
            lines.append("")
            continue
        ws = [rnd.choice(words) + rnd.choices(marks, weights)[0]
              for _ in range(rnd.randint(1, 16))]
        line = " ".join(ws)
        if rnd.random() < 0.3:
            line = "“" + line + "”"
        lines.append(line)
    return ("\n".join(lines) + "\n").encode()


def cjk(rnd):
    """Lines of 10 to 60 characters with the full-width comma and stop."""
    lines = []
    for _ in range(8192):
        n = rnd.randint(10, 60)
        text = "".join(rnd.choice(CJK) if rnd.random() > 0.08 else rnd.choice("，。")
                       for _ in range(n))
        lines.append(text + "。")
    return ("\n".join(lines) + "\n").encode()


def corpus(key, rnd):
    if key == "cjk":
        return cjk(rnd)
    words = {"en": ENGLISH, "fr": FRENCH, "de": GERMAN}[key]
    return prose(rnd, words, PUNCT[key])


NAMES = {"en": "English prose with curly quotes", "fr": "French prose", "de": "German prose",
         "cjk": "Chinese and Japanese text"}


def wc_mw(cwd, name):
    out = subprocess.run(["wc", "-lmw", name], cwd=cwd, env=dict(os.environ, LC_ALL="C.UTF-8"),
                         check=True, capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1]), int(out[2])  # lines, words, characters


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    ap.add_argument("--size-mib", type=int, default=256)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", default="en,fr,de,cjk")
    a = ap.parse_args()
    wm, loop = built_programs(a.build, "wordmill", "readloop")
    tmp = tempfile.mkdtemp(prefix="wm-unicode-")
    wc = ["env", "LC_ALL=C.UTF-8", "wc", "-mw"]
    try:
        for key in a.only.split(","):
            name = key + ".txt"
            size = a.size_mib << 20
            write_repeated(os.path.join(tmp, name), corpus(key, random.Random(21)), size)
            one = ["env", "WORDMILL_THREADS=1"]
            commands = [("wordmill -u", one + [wm, "-u", name]), ("wordmill", one + [wm, name]),
                        ("read floor", [loop, name]), ("LC_ALL=C.UTF-8 wc -mw", wc + [name]),
                        ("wordmill -u, all threads", [wm, "-u", name]),
                        ("wordmill, all threads", [wm, name])]
            # Warm-up: fills the cache; -u's characters are wc's but the newlines.
            with tempfile.TemporaryFile() as f:
                run_once(commands[0][1], tmp, out=f)
                f.seek(0)
                chars, lines = totals(f.read().decode("utf-8", "replace"))
            for _, argv in commands[1:]:
                run_once(argv, tmp)
            wl, _, wm_chars = wc_mw(tmp, name)
            if (chars, lines) != (wm_chars - wl, wl):
                # The cut at the corpus's end may split a character: wc skips its bytes.
                print(f"  note: -u counted {chars} characters and {lines} lines, wc "
                      f"{wm_chars - wl} and {wl}")
            walls = {label: [] for label, _ in commands}
            for _ in range(a.runs):
                for label, argv in commands:
                    walls[label].append(run_once(argv, tmp))
            med = {label: statistics.median(v) for label, v in walls.items()}
            print(f"{NAMES[key]} ({size / 1e6:.0f} MB):")
            for label, _ in commands:
                print(f"  {label:<24} {med[label]:8.3f} s  {size / 1e9 / med[label]:6.2f} GB/s")
            u, dos, wcs = med["wordmill -u"], med["wordmill"], med["LC_ALL=C.UTF-8 wc -mw"]
            uall, dall = med["wordmill -u, all threads"], med["wordmill, all threads"]
            print(f"  -u / default {u / dos:.2f} (one thread), {uall / dall:.2f} (all threads)"
                  f"   wc -mw / -u {wcs / u:.1f}")
            os.remove(os.path.join(tmp, name))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
