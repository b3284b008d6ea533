#!/usr/bin/env python3
"""Speed of the readers, as ratios against baselines measured side by side in the same run.

  bench/readers.py [--build DIR] [--markdown-mib N] [--document-mib N] [--pandoc-mib N]
                   [--pandoc-document-mib N] [--runs N] [--only NAME,...]

Corpora (made in a temporary directory): a manuscript of Markdown chapters (prose with emphasis,
links, headings, lists, quotes and YAML front matter; 64 MiB by default), the Markdown files of
/usr/share/doc copied into one folder, and a Word and an OpenDocument document of prose
paragraphs in styled runs, each about --document-mib MiB as a file (50 by default).

For each corpus the commands run in turn, round after round, after one warm-up round that also
fills the page cache: the baseline bench/md4cparse (each file read whole and parsed by md4c with
empty callbacks, the bare work of --markdown), wordmill --report --summary --markdown with one
thread and with its default threads, and pandoc -f gfm -t plain; for the documents wordmill
--report --summary and pandoc -t plain on the same file. pandoc, about a thousand times slower,
runs once over the first --pandoc-mib MiB of each Markdown corpus (its rate is what is compared)
and once over a document of --pandoc-document-mib MiB (5 by default: pandoc takes about 600 MB of
memory per MB of document), which wordmill reads too, beside the large one. Prints each command's median wall time, MB/s and the ratios.
Every wordmill run's status is checked. Figures, not verdicts: nothing here fails on a slow
result.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

WORDS = ("the of and to a in is that it was for on are as with his they at be this from have "
         "or by one had not but what all were when we there can an your which their said if do "
         "will each about how up out them then she many some so these would other into has more "
         "her two like him see time could no make than first been its who now people my made "
         "over did down only way find use may water long little very after words called just "
         "where most know get through back much before go good new write our used me man too "
         "any day same right look think also around another came come work three word must "
         "because does part even place well such here take why things help put years different "
         "away again off went old number great tell men say small every found still between "
         "name should home big give air line set own under read last never us left end along "
         "while might next sound below saw something thought both few those always looked show "
         "large often together asked house world going want school important until form food "
         "keep children feet land side without boy once animals life enough took sometimes "
         "four head above kind began almost live page got earth need far hand high year mother "
         "light parts country father let night following picture being study second eyes soon "
         "times story boys since white days ever paper hard near sentence better best across "
         "during today others however sure means knew its try told young miles sun ways thing "
         "whole hear example heard several change answer room sea against top turned learn "
         "point city play toward five using himself usually").split()


def sentence(r, marks=True):
    w = [r.choice(WORDS) for _ in range(r.randint(6, 22))]
    if marks:
        for i, word in enumerate(w):
            x = r.random()
            if x < 0.04:
                w[i] = "*" + word + "*"
            elif x < 0.06:
                w[i] = "**" + word + "**"
            elif x < 0.075:
                w[i] = "[" + word + "](https://example.com/" + word + ")"
            elif x < 0.09:
                w[i] = word + ","
    s = " ".join(w)
    return s[0].upper() + s[1:] + r.choice(".....?!")


def chapter(r, number):
    out = ["---", f"title: Chapter {number}", "tags: [draft, novel]", "---", "",
           f"# Chapter {number}", ""]
    for part in range(r.randint(25, 45)):
        if r.random() < 0.08:
            out += [f"## Part {part}", ""]
        if r.random() < 0.03:
            out += ["> " + sentence(r), ""]
        if r.random() < 0.03:
            out += ["- " + sentence(r), "- " + sentence(r), ""]
        para = " ".join(sentence(r) for _ in range(r.randint(3, 8)))
        while para:
            cut = para.rfind(" ", 0, 80) if len(para) > 80 else len(para)
            cut = cut if cut > 0 else len(para)
            out.append(para[:cut])
            para = para[cut + 1:]
        out.append("")
    return "\n".join(out) + "\n"


def manuscript(folder, mib):
    os.makedirs(folder)
    r = random.Random(7)
    total, number = 0, 0
    while total < mib << 20:
        number += 1
        text = chapter(r, number)
        with open(os.path.join(folder, f"chapter{number:04d}.md"), "w") as f:
            f.write(text)
        total += len(text)
    return total


def documentation(folder):
    os.makedirs(folder)
    found = subprocess.run(["find", "/usr/share/doc", "-type", "f", "-iname", "*.md"],
                           capture_output=True, text=True).stdout.split()
    total = 0
    for k, path in enumerate(sorted(found)):
        shutil.copyfile(path, os.path.join(folder, f"doc{k:04d}.md"))
        total += os.path.getsize(path)
    return total


def paragraphs(r, count):
    for _ in range(count):
        yield [sentence(r, marks=False) for _ in range(r.randint(2, 6))]


def docx(path, mib):
    """Prose paragraphs in runs with properties, as a word-processor writes them, until the
    file is about mib MiB."""
    w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
    r = random.Random(11)
    package = "http://schemas.openxmlformats.org/package/2006"
    main = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   f'<?xml version="1.0"?><Types xmlns="{package}/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-'
                   'package.relationships+xml"/><Default Extension="xml" '
                   'ContentType="application/xml"/><Override PartName="/word/document.xml" '
                   f'ContentType="{main}"/></Types>')
        z.writestr("_rels/.rels",
                   f'<?xml version="1.0"?><Relationships xmlns="{package}/relationships">'
                   '<Relationship Id="r1" Type="http://schemas.openxmlformats.org/'
                   'officeDocument/2006/relationships/officeDocument" '
                   'Target="word/document.xml"/></Relationships>')
        with z.open("word/document.xml", "w") as f:
            f.write(f'<?xml version="1.0"?><w:document xmlns:w="{w}"><w:body>'.encode())
            while os.path.getsize(path) < mib << 20:
                out = []
                for sentences in paragraphs(r, 2000):
                    out.append('<w:p><w:pPr><w:pStyle w:val="Body"/><w:spacing w:after="120"/>'
                               '</w:pPr>')
                    for s in sentences:
                        bold = "<w:b/>" if r.random() < 0.1 else ""
                        out.append(f'<w:r><w:rPr><w:rFonts w:ascii="Garamond"/>{bold}'
                                   f'<w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">{s} '
                                   f'</w:t></w:r>')
                    out.append("</w:p>")
                f.write("".join(out).encode())
            f.write(b"<w:sectPr/></w:body></w:document>")


def odt(path, mib):
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"')
    r = random.Random(13)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text",
                   zipfile.ZIP_STORED)
        z.writestr("styles.xml", f'<office:document-styles {ns}><office:styles/>'
                   '<office:automatic-styles/></office:document-styles>')
        with z.open("content.xml", "w") as f:
            f.write(f'<?xml version="1.0"?><office:document-content {ns}>'
                    '<office:automatic-styles/><office:body><office:text>'.encode())
            while os.path.getsize(path) < mib << 20:
                out = []
                for sentences in paragraphs(r, 2000):
                    out.append('<text:p text:style-name="P1">')
                    for s in sentences:
                        if r.random() < 0.1:
                            out.append(f'<text:span text:style-name="T1">{s}</text:span> ')
                        else:
                            out.append(s + " ")
                    out.append("</text:p>")
                f.write("".join(out).encode())
            f.write(b"</office:text></office:body></office:document-content>")


def timed(argv, env=None, cwd=None, timeout=3600):
    start = time.perf_counter()
    p = subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=timeout)
    elapsed = time.perf_counter() - start
    if p.returncode != 0:
        raise SystemExit(f"{argv[0]} failed ({p.returncode}): {p.stderr.decode()[:500]}")
    return elapsed


def rounds(commands, runs):
    """Median wall seconds of each command, the commands taken in turn, round after round,
    after a warm-up round."""
    times = {name: [] for name in commands}
    for k in range(runs + 1):
        for name, (argv, env) in commands.items():
            t = timed(argv, env)
            if k:
                times[name].append(t)
    return {name: statistics.median(ts) for name, ts in times.items()}


def show(title, size, medians, baseline):
    print(f"\n{title} ({size / 1e6:.1f} MB)")
    for name, t in medians.items():
        print(f"  {name:<34} {t:8.3f} s {size / t / 1e6:9.1f} MB/s  "
              f"{medians[baseline] / t:6.2f}x the baseline's speed")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    ap.add_argument("--markdown-mib", type=int, default=64)
    ap.add_argument("--document-mib", type=int, default=50)
    ap.add_argument("--pandoc-mib", type=int, default=2)
    ap.add_argument("--pandoc-document-mib", type=int, default=5)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", default="manuscript,documentation,docx,odt")
    args = ap.parse_args()
    wordmill = os.path.abspath(os.path.join(args.build, "wordmill"))
    md4c = os.path.abspath(os.path.join(args.build, "md4cparse"))
    only = args.only.split(",")
    one = dict(os.environ, WORDMILL_THREADS="1")
    flags = open("/proc/cpuinfo").read()
    print(f"machine: {os.cpu_count()} cores; AVX2 {'avx2' in flags}, AVX-512 {'avx512bw' in flags}")
    with tempfile.TemporaryDirectory(prefix="wm_bench_readers_") as tmp:
        for corpus in ("manuscript", "documentation"):
            if corpus not in only:
                continue
            folder = os.path.join(tmp, corpus)
            size = manuscript(folder, args.markdown_mib) if corpus == "manuscript" \
                else documentation(folder)
            files = sorted(os.path.join(folder, n) for n in os.listdir(folder))
            pattern = os.path.join(folder, "*.md")
            report = [wordmill, "--report", "--summary", "--csv", "--markdown", pattern]
            medians = rounds({"md4c parse, empty callbacks": ([md4c] + files, None),
                              "wordmill --markdown, 1 thread": (report, one),
                              "wordmill --markdown, default threads": (report, None)},
                             args.runs)
            # pandoc over the first files, up to --pandoc-mib, once: its rate is compared.
            sample, sampled = [], 0
            for f in files:
                if sampled >= args.pandoc_mib << 20:
                    break
                sample.append(f)
                sampled += os.path.getsize(f)
            joined = os.path.join(tmp, corpus + "-sample.md")
            with open(joined, "wb") as out:
                for f in sample:
                    with open(f, "rb") as src:
                        out.write(src.read() + b"\n\n")
            t = timed(["pandoc", "-f", "gfm", "-t", "plain", joined])
            medians["pandoc -f gfm -t plain (rate of a sample)"] = t * size / os.path.getsize(joined)
            show(corpus, size, medians, "md4c parse, empty callbacks")
        for kind, make in (("docx", docx), ("odt", odt)):
            if kind not in only:
                continue
            # pandoc needs about 600 MB of memory per MB of document: it reads a smaller one,
            # which wordmill reads too, and wordmill also the large one.
            big, small = os.path.join(tmp, "book." + kind), os.path.join(tmp, "part." + kind)
            make(big, args.document_mib)
            make(small, args.pandoc_document_mib)
            for path, name in ((big, "large"), (small, "small")):
                size = os.path.getsize(path)
                medians = rounds({f"wordmill --report {kind}, 1 thread":
                                  ([wordmill, "--report", "--summary", "--csv", path], one)},
                                 args.runs)
                if path == small:
                    medians["pandoc -t plain"] = timed(["pandoc", path, "-t", "plain"])
                    show(f"{kind}, {name} (the file's size)", size, medians, "pandoc -t plain")
                else:
                    show(f"{kind}, {name} (the file's size)", size, medians,
                         f"wordmill --report {kind}, 1 thread")

if __name__ == "__main__":
    main()
