"""The readers end to end: --text, --markdown and documents in the report and the screen run,
held against pandoc as the outside reference, and documents that cannot be read."""
import concurrent.futures
import difflib
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import tempfile
import tty
import unicodedata
import unittest
import xml.etree.ElementTree as ET
import zipfile
import zlib

import wmtest

FIXTURES = os.path.join(wmtest.SRC, "tests", "e2e", "readers")
MARKDOWN_FIXTURES = sorted(os.path.join(FIXTURES, n) for n in os.listdir(FIXTURES)
                           if n.endswith(".md"))
WORD = re.compile(rb"[A-Za-z]+")
HAVE_PANDOC = shutil.which("pandoc") is not None

# What the rules leave out that pandoc keeps, dropped from pandoc's document tree: code blocks
# (kept with WM_CODE=1), raw HTML, images with their alt text, link destinations (the text
# stays), thematic breaks, and %%comments%%, which pandoc reads as text: what lies between two
# "%%" of the text (not of code) goes, inlines being met in the order of the text.
LUA_FILTER = """
local keep_code = os.getenv("WM_CODE") == "1"
local in_comment = false
function Inline(el)
  if el.t ~= "Str" then
    if in_comment and el.t ~= "Space" and el.t ~= "SoftBreak" and el.t ~= "LineBreak" then
      return {}
    end
    return nil
  end
  local kept, rest = "", el.text
  while true do
    local at = rest:find("%%", 1, true)
    if not at then break end
    if not in_comment then kept = kept .. rest:sub(1, at - 1) end
    in_comment = not in_comment
    rest = rest:sub(at + 2)
  end
  if not in_comment then kept = kept .. rest end
  return pandoc.Str(kept)
end
function CodeBlock(el)
  if keep_code then return pandoc.RawBlock("plain", el.text) end
  return {}
end
function RawBlock(el) if el.format ~= "plain" then return {} end end
function RawInline(el) return {} end
function Image(el) return {} end
function Link(el) return el.content end
function HorizontalRule(el) return {} end
"""

# The known differences from pandoc, each with its reason; the comparison applies them and
# nothing else.
KNOWN_DIFFERENCES = {
    "nfc": "pandoc writes its text in Unicode NFC: a letter followed by a combining accent "
           "becomes one character, which the byte rules count differently; wordmill keeps the "
           "bytes as written, so its text is put in NFC before the comparison",
    "syntax": "pandoc 2.17 reads neither wiki links nor TOML front matter: its input has the "
              "TOML block removed and each wiki link replaced by its shown text",
    "gfm": "pandoc's gfm turns :name: into an emoji and reads footnotes, which md4c does not: "
           "pandoc runs with -emoji-footnotes, so both keep the text as written",
    "title": "pandoc reads a Word paragraph in the Title style as the title, not the body: it "
             "runs with -s, which writes the title first, where the paragraph is",
    "odt-header-row": "pandoc's OpenDocument reader leaves out a table's header rows: their "
                      "words are taken out of wordmill's before the comparison",
}


def run(args, cwd, **kw):
    p = subprocess.run([os.path.abspath(wmtest.BIN)] + args, cwd=cwd, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=300, **kw)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def run_measured(args, cwd):
    """run, with the peak memory of the process in KiB."""
    with tempfile.TemporaryFile() as err:
        p = subprocess.Popen([os.path.abspath(wmtest.BIN)] + args, cwd=cwd,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
        out = p.stdout.read()
        p.stdout.close()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return p.returncode, out, err.read(), usage.ru_maxrss


def text_of(path, *options):
    """The text --text gives for one file, without its ==> line."""
    status, out, err = run(["--text", *options, "--", os.path.basename(path)],
                           os.path.dirname(path))
    assert status == 0 and err == "", (path, status, err)
    header, _, body = out.partition(b"\n")
    assert header == b"==> " + os.path.basename(path).encode() + b" <==", header
    return body


def counts_of(path, *options):
    status, out, err = run(["--report", "--json", *options, "--", os.path.basename(path)],
                           os.path.dirname(path))
    doc = json.loads(out)
    return status, doc["files"][0] if doc["files"] else None, err, doc


def words(data):
    return WORD.findall(data)


def first_difference(a, b):
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
        if tag != "equal":
            return tag, b" ".join(a[max(0, i1 - 3):i2 + 3]), b" ".join(b[max(0, j1 - 3):j2 + 3])
    return None


def pandoc_input(source):
    """A Markdown file as pandoc is given it (KNOWN_DIFFERENCES["syntax"])."""
    text = source
    if re.match(rb"\+\+\+[ \t]*\r?\n", text):
        end = re.search(rb"\n\+\+\+[ \t]*(\r?\n|$)", text)
        if end:
            text = text[end.end():]
    text = re.sub(rb"\[\[([^\]|]*)\|([^\]]*)\]\]", rb"\2", text)
    return re.sub(rb"\[\[([^\]|]*)\]\]", rb"\1", text)


def pandoc_markdown_words(path, code, filter_path):
    with open(path, "rb") as f:
        source = pandoc_input(f.read())
    env = dict(os.environ, WM_CODE="1" if code else "0")
    p = subprocess.run(["pandoc", "-f", "gfm-emoji-footnotes", "-t", "plain", "--wrap=none",
                        "--lua-filter", filter_path], input=source, capture_output=True, env=env,
                       timeout=300)
    assert p.returncode == 0, (path, p.stderr)
    return words(p.stdout)


def ours_in_nfc(data):
    return unicodedata.normalize("NFC", data.decode("utf-8", "surrogateescape")).encode(
        "utf-8", "surrogateescape")


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wm_e2e_readers_")
        self.addCleanup(shutil.rmtree, self.dir)

    def put(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


class MarkdownTest(Scratch):
    def test_the_chapter_counts_what_its_reader_reads(self):
        """The 17-line chapter of front matter, a link, an image, a comment, code and a %%
        comment: 52 words as bytes, 15 as the text of its page, 21 with its code."""
        chapter = os.path.join(FIXTURES, "chapter.md")
        for options, expected in (([], (52, 314, 17, "text")),
                                  (["--markdown"], (15, 79, 5, "markdown")),
                                  (["--markdown=code"], (21, 109, 7, "markdown")),
                                  (["--markdown", "-u"], (15, 79, 5, "markdown"))):
            status, f, err, _ = counts_of(chapter, *options)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual((f["words"], f["characters"], f["lines"], f["kind"]), expected,
                             options)

    def test_only_markdown_names_are_read_as_markdown(self):
        for name, kind in (("a.md", "markdown"), ("B.MARKDOWN", "markdown"), ("c.Mdown", "markdown"),
                           ("d.mkd", "markdown"), ("e.mkdn", "markdown"), ("f.txt", "text"),
                           ("g.md.bak", "text")):
            path = self.put(name, b"# Title\n\n[link](http://example.com)\n")
            status, f, err, _ = counts_of(path, "--markdown")
            self.assertEqual((status, err, f["kind"]), (0, "", kind), name)
            self.assertEqual(f["words"], 2 if kind == "markdown" else 5, name)

    def test_counting_a_read_file_is_counting_its_text(self):
        """For every reader and mode, all twenty totals of a file equal those of its --text
        output counted as a plain file, with -u and without."""
        sources = list(MARKDOWN_FIXTURES)
        if HAVE_PANDOC:
            for md in MARKDOWN_FIXTURES[:2]:
                for ext in ("docx", "odt"):
                    out = os.path.join(self.dir, os.path.basename(md)[:-3] + "." + ext)
                    subprocess.run(["pandoc", "-f", "gfm", md, "-o", out], check=True,
                                   capture_output=True)
                    sources.append(out)
        for source in sources:
            for mode in ("--markdown", "--markdown=code"):
                body = text_of(source, mode)
                plain = self.put("plain.txt", body)
                for unicode in ([], ["-u"]):
                    status, read, err, _ = counts_of(source, mode, *unicode)
                    self.assertEqual((status, err), (0, ""))
                    _, counted, _, _ = counts_of(plain, *unicode)
                    del read["path"], counted["path"]
                    self.assertNotEqual(read.pop("kind"), "text", source)
                    counted.pop("kind")
                    self.assertEqual(read, counted, (source, mode, unicode))

    def test_the_screen_and_the_record_count_the_text(self):
        """The screen run's panel and its record hold the counts of the report."""
        shutil.copy(os.path.join(FIXTURES, "chapter.md"), self.dir)
        self.put("manuscript.docx", hand_made_docx())
        _, _, _, doc = counts_of(os.path.join(self.dir, "chapter.md"), "--markdown")
        status, out, err = run(["--report", "--json", "--markdown", "*.*"], self.dir)
        totals = json.loads(out)["totals"]
        log = os.path.join(self.dir, "STATS.LOG")
        r = wmtest.run(["--markdown", "-o" + log, "*.*"], cwd=self.dir)
        self.assertEqual(r.status, 0, r.stderr)
        row = r.screens[0]
        self.assertEqual(row[8].ljust(80)[15:25], "%10d" % totals["characters"])
        self.assertEqual(row[10].ljust(80)[15:25], "%10d" % totals["words"])
        with open(log, encoding="ascii") as f:
            record = f.read()
        self.assertRegex(record, r"\[Wd\]: *%d\b" % totals["words"])
        self.assertEqual(totals["words"], 15 + 22)

    def test_a_document_read_ahead_is_still_its_text(self):
        """A renamed document among plain files, which the threads open and tally ahead: it is
        told by the first bytes they read, with one thread and with four."""
        for k in range(6):
            self.put(f"a{k}.txt", b"plain words here\n" * (k * 500 + 1))
        self.put("a3.bin", hand_made_docx())
        for threads in ("1", "4"):
            status, out, err = run(["--report", "--json", "a*.*"], self.dir,
                                   env=dict(os.environ, WORDMILL_THREADS=threads))
            self.assertEqual((status, err), (0, ""))
            doc = json.loads(out)
            self.assertEqual(doc["kinds"], {"text": 6, "markdown": 0, "docx": 1, "odt": 0})
            self.assertEqual([f["words"] for f in doc["files"] if f["kind"] == "docx"], [22])

    def test_threads_count_read_files_as_one_thread(self):
        """Plain files, Markdown, documents (one renamed, two damaged) mixed in one directory,
        which the threads read and tally ahead: the report, the screens, standard error and
        the status are those of one thread, byte for byte."""
        for name in os.listdir(FIXTURES):
            shutil.copy(os.path.join(FIXTURES, name), os.path.join(self.dir, "m_" + name))
        self.put("m_long.md", b"".join(b"* item %d with [a link](x) and `code`\n" % k
                                       for k in range(3000)))
        good = hand_made_docx()
        files = {"a.docx": good, "b.odt": hand_made_odt(), "c.bin": good,
                 "d.docx": good[:len(good) // 2], "e.docx": b"plain text named as a document\n",
                 "f.odt": zip_bytes({"mimetype": b"application/vnd.oasis.opendocument.spreadsheet",
                                     "content.xml": b"<x/>"})}
        for k in range(12):
            files[f"p{k:02d}.txt"] = "l\u2019\u00e9t\u00e9 plain words\r\n".encode() * (k * 300 + 1)
            files[f"q{k:02d}.docx"] = good
        for name, data in files.items():
            self.put(name, data)
        runs = [["--report", "--json", "--markdown", "*.*"],
                ["--report", "--csv", "--markdown=code", "-u", "*.*"],
                ["--report", "--json", "*.*"]]
        for args in runs:
            seen = {}
            for threads in ("1", "3", "8"):
                p = run(args, self.dir, env=dict(os.environ, WORDMILL_THREADS=threads))
                seen[threads] = p
            self.assertEqual(seen["1"][0], 1, args)
            self.assertIn("d.docx: not a readable document", seen["1"][2])
            self.assertEqual(seen["3"], seen["1"], args)
            self.assertEqual(seen["8"], seen["1"], args)
        screens = {}
        for threads in ("1", "3", "8"):
            r = wmtest.run(["--markdown", "-s", "*.*"], cwd=self.dir,
                           env={"WORDMILL_THREADS": threads})
            screens[threads] = (r.status, r.screens, r.stderr)
        self.assertEqual(screens["1"][0], 1)
        self.assertEqual(screens["3"], screens["1"])
        self.assertEqual(screens["8"], screens["1"])

    def test_text_shows_each_file_as_head_does(self):
        a = self.put("a.md", b"# One\n\ntext\n")
        self.put("b.txt", b"plain\r\nbytes")
        status, out, err = run(["--text", "--markdown", "*.md", "b.txt", "none.md"], self.dir)
        self.assertEqual(status, 1)
        self.assertEqual(out, b"==> a.md <==\nOne\n\ntext\n\n==> b.txt <==\nplain\r\nbytes")
        self.assertEqual(err, "wordmill: none.md: No such file or directory\n")
        self.assertTrue(os.path.exists(a))
        # Without --markdown a Markdown file is its bytes.
        status, out, _ = run(["--text", "a.md"], self.dir)
        self.assertEqual((status, out), (0, b"==> a.md <==\n# One\n\ntext\n"))
        status, _, err = run(["--text"], self.dir)
        self.assertEqual(status, 2)
        self.assertIn("--text needs a file pattern", err)
        # "-" is standard input, in its place among the patterns.
        p = subprocess.run([os.path.abspath(wmtest.BIN), "--text", "a.md", "-", "b.txt"],
                           cwd=self.dir, input=b"piped\n", capture_output=True, timeout=60)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"==> a.md <==\n# One\n\ntext\n"
                         b"\n==> - <==\npiped\n\n==> b.txt <==\nplain\r\nbytes", b""))

    def test_text_to_a_terminal_sends_no_control_character(self):
        # An escape sequence, a bell, a lone CR; a line of 300 KB of three-byte characters, shown
        # in pieces that must not cut one; a last line without its end.
        self.put("x.txt", b"a\x1b]0;title\x07b\tc\r\n" + "\u65e5".encode() * 100000 +
                 b"\r\nlone\rcr\xff\nlast")
        master, slave = pty.openpty()
        tty.setraw(slave)  # the bytes as they are sent, no LF made CR LF
        p = subprocess.Popen([os.path.abspath(wmtest.BIN), "--text", "x.txt"], cwd=self.dir,
                             stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE)
        os.close(slave)
        out = b""
        while True:
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:  # the terminal closed
                break
            if not chunk:
                break
            out += chunk
        os.close(master)
        self.assertEqual((p.wait(timeout=60), p.stderr.read()), (0, b""))
        p.stderr.close()
        self.assertEqual(out, b"==> x.txt <==\na?]0;title?b\tc\n" + "\u65e5".encode() * 100000 +
                         b"\nlone?cr?\nlast")


@unittest.skipUnless(HAVE_PANDOC, "pandoc is not installed")
class PandocTest(Scratch):
    def test_markdown_words_equal_pandocs(self):
        """Every Markdown file under /usr/share/doc and the fixtures: the words of --text
        --markdown (and of --markdown=code for the fixtures) are pandoc's, in order, but for
        KNOWN_DIFFERENCES."""
        filter_path = self.put("keep.lua", LUA_FILTER.encode())
        found = subprocess.run(
            ["find", "/usr/share/doc", "-type", "f", "(", "-iname", "*.md", "-o", "-iname",
             "*.markdown", "-o", "-iname", "*.mdown", "-o", "-iname", "*.mkd", "-o", "-iname",
             "*.mkdn", ")"], capture_output=True, text=True).stdout.split()
        jobs = [(p, False) for p in sorted(found) + MARKDOWN_FIXTURES]
        jobs += [(p, True) for p in MARKDOWN_FIXTURES]

        def compare(job):
            path, code = job
            status, out, err = run(["--text", "--markdown=code" if code else "--markdown", "--",
                                    os.path.basename(path)], os.path.dirname(path))
            if status != 0:
                return path, code, "status %d: %s" % (status, err)
            ours = words(ours_in_nfc(out.partition(b"\n")[2]))
            theirs = pandoc_markdown_words(path, code, filter_path)
            return (path, code, first_difference(ours, theirs)) if ours != theirs else None

        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            differ = [d for d in pool.map(compare, jobs) if d]
        self.assertEqual(differ, [])

    def test_documents_written_by_pandoc(self):
        """The fixtures as .docx and .odt written by pandoc: their text has pandoc's words."""
        for md in MARKDOWN_FIXTURES:
            for ext in ("docx", "odt"):
                out = os.path.join(self.dir, os.path.basename(md)[:-3] + "." + ext)
                subprocess.run(["pandoc", "-f", "gfm-emoji-footnotes", md, "-o", out],
                               check=True, capture_output=True)
                ours = words(text_of(out))
                if ext == "odt":
                    ours = without_header_rows(ours, out)
                theirs = words(subprocess.run(["pandoc", "-s", out, "-t", "plain",
                                               "--wrap=none"], check=True,
                                              capture_output=True).stdout)
                self.assertEqual(ours, theirs, (out, first_difference(ours, theirs)))

    def test_documents_made_by_hand(self):
        """A tracked deletion, a comment, footnotes and an endnote, a table, a header and a
        footer: the text is the body, cell by cell, then the notes; pandoc reads the same
        words."""
        docx = self.put("manuscript.docx", hand_made_docx())
        odt = self.put("manuscript.odt", hand_made_odt())
        expected = (b"Chapter One\n"
                    b"It was kept and inserted text.\n"
                    b"Cell one\nCell two\n"
                    b"Last\tline\nbroken here.\n"
                    b"The footnote text.\n"
                    b"The endnote text.\n")
        for path in (docx, odt):
            body = text_of(path)
            self.assertEqual(body, expected, path)
            theirs = words(subprocess.run(["pandoc", "-s", path, "-t", "plain", "--wrap=none"],
                                          check=True, capture_output=True).stdout)
            self.assertEqual(words(body), theirs, path)
            status, f, err, _ = counts_of(path)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual((f["words"], f["lines"], f["tabs"], f["periods"], f["kind"]),
                             (22, 8, 1, 4, os.path.splitext(path)[1][1:]))


def without_header_rows(ours, odt):
    """KNOWN_DIFFERENCES["odt-header-row"]: the words of the header rows taken out of ours."""
    ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0"}
    with zipfile.ZipFile(odt) as z:
        root = ET.fromstring(z.read("content.xml"))
    for rows in root.iterfind(".//table:table-header-rows", ns):
        for w in words("".join(rows.itertext()).encode()):
            ours = ours[:ours.index(w)] + ours[ours.index(w) + 1:]
    return ours


W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
DOC_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def w_part(root, body):
    return (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            f'<w:{root} xmlns:w="{W_NS}" xmlns:r="{R_NS}">{body}</w:{root}>').encode()


def r(text):
    return f'<w:r><w:t xml:space="preserve">{text}</w:t></w:r>'


def p(inner):
    return f"<w:p>{inner}</w:p>"


def hand_made_docx():
    body = (p('<w:pPr><w:pStyle w:val="Heading1"/></w:pPr>' + r("Chapter One")) +
            p(r("It was kept ") +
              '<w:del w:id="1" w:author="Ed" w:date="2024-01-01T00:00:00Z"><w:r>'
              '<w:delText>deleted </w:delText></w:r></w:del>' +
              r("and ") +
              '<w:ins w:id="2" w:author="Ed" w:date="2024-01-01T00:00:00Z">' + r("inserted") +
              '</w:ins>' +
              '<w:commentRangeStart w:id="0"/>' + r(" text") + '<w:commentRangeEnd w:id="0"/>'
              '<w:r><w:commentReference w:id="0"/></w:r>' + r(".") +
              '<w:r><w:footnoteReference w:id="1"/></w:r>'
              '<w:r><w:endnoteReference w:id="1"/></w:r>') +
            '<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w="4000"/><w:gridCol w:w="4000"/></w:tblGrid>'
            '<w:tr>'
            '<w:tc>' + p(r("Cell one")) + '</w:tc><w:tc>' + p(r("Cell two")) + '</w:tc>'
            '</w:tr></w:tbl>' +
            p('<w:r><w:t>Last</w:t><w:tab/><w:t>line</w:t><w:br/><w:t>broken here.</w:t></w:r>') +
            '<w:sectPr><w:headerReference w:type="default" r:id="rHeader"/>'
            '<w:footerReference w:type="default" r:id="rFooter"/></w:sectPr>')
    notes = {
        "footnotes": w_part("footnotes",
                            '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/>'
                            '</w:r></w:p></w:footnote>'
                            '<w:footnote w:id="1">' + p(r("The footnote text.")) + '</w:footnote>'),
        "endnotes": w_part("endnotes",
                           '<w:endnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/>'
                           '</w:r></w:p></w:endnote>'
                           '<w:endnote w:id="1">' + p(r("The endnote text.")) + '</w:endnote>'),
        "comments": w_part("comments", '<w:comment w:id="0" w:author="Ed">' +
                           p(r("A remark never counted.")) + '</w:comment>'),
        "header1": w_part("hdr", p(r("Running head"))),
        "footer1": w_part("ftr", p(r("Page footer"))),
    }
    kinds = {"footnotes": "footnotes", "endnotes": "endnotes", "comments": "comments",
             "header1": "header", "footer1": "footer"}
    ids = {"header1": "rHeader", "footer1": "rFooter"}
    content_types = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
        'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/word/document.xml" ContentType="application/vnd.'
        'openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
        "".join(f'<Override PartName="/word/{n}.xml" ContentType="application/vnd.'
                f'openxmlformats-officedocument.wordprocessingml.{kinds[n]}+xml"/>'
                for n in notes) + '</Types>')
    rels = ''.join(f'<Relationship Id="{ids.get(n, "r" + n)}" Type="{DOC_REL}/{kinds[n]}" '
                   f'Target="{n}.xml"/>' for n in notes)
    data = {
        "[Content_Types].xml": content_types.encode(),
        "_rels/.rels": (f'<?xml version="1.0"?><Relationships xmlns="{PKG_REL}">'
                        f'<Relationship Id="r1" Type="{DOC_REL}/officeDocument" '
                        f'Target="word/document.xml"/></Relationships>').encode(),
        "word/document.xml": w_part("document", "<w:body>" + body + "</w:body>"),
        "word/_rels/document.xml.rels":
            f'<?xml version="1.0"?><Relationships xmlns="{PKG_REL}">{rels}</Relationships>'
            .encode(),
    }
    for n, xml in notes.items():
        data[f"word/{n}.xml"] = xml
    return zip_bytes(data)


def hand_made_odt():
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2"')
    content = (
        f'<?xml version="1.0" encoding="UTF-8"?><office:document-content {ns}>'
        '<office:automatic-styles/><office:body><office:text>'
        '<text:tracked-changes><text:changed-region text:id="c1"><text:deletion>'
        '<office:change-info><dc:creator>Ed</dc:creator><dc:date>2024-01-01T00:00:00</dc:date>'
        '</office:change-info><text:p>deleted </text:p></text:deletion></text:changed-region>'
        '</text:tracked-changes>'
        '<text:h text:outline-level="1">Chapter One</text:h>'
        '<text:p>It was kept <text:change text:change-id="c1"/>and inserted'
        '<office:annotation><dc:creator>Ed</dc:creator><text:p>A remark never counted.</text:p>'
        '</office:annotation> text.'
        '<text:note text:id="n1" text:note-class="footnote"><text:note-citation>1'
        '</text:note-citation><text:note-body><text:p>The footnote text.</text:p></text:note-body>'
        '</text:note><text:note text:id="n2" text:note-class="endnote"><text:note-citation>i'
        '</text:note-citation><text:note-body><text:p>The endnote text.</text:p></text:note-body>'
        '</text:note></text:p>'
        '<table:table table:name="T"><table:table-column table:number-columns-repeated="2"/>'
        '<table:table-row><table:table-cell><text:p>Cell one</text:p></table:table-cell>'
        '<table:table-cell><text:p>Cell two</text:p></table:table-cell></table:table-row>'
        '</table:table>'
        '<text:p>Last<text:tab/>line<text:line-break/>broken here.</text:p>'
        '</office:text></office:body></office:document-content>')
    styles = (
        f'<?xml version="1.0" encoding="UTF-8"?><office:document-styles {ns}>'
        '<office:styles/><office:automatic-styles/><office:master-styles><style:master-page style:name="Standard">'
        '<style:header><text:p>Running head</text:p></style:header>'
        '<style:footer><text:p>Page footer</text:p></style:footer>'
        '</style:master-page></office:master-styles></office:document-styles>')
    manifest = (
        '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
        'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
        '<manifest:file-entry manifest:full-path="/" '
        'manifest:media-type="application/vnd.oasis.opendocument.text"/>'
        '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
        '<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>'
        '</manifest:manifest>')
    return zip_bytes({"mimetype": b"application/vnd.oasis.opendocument.text",
                      "content.xml": content.encode(), "styles.xml": styles.encode(),
                      "META-INF/manifest.xml": manifest.encode()})


def zip_bytes(entries):
    path = tempfile.mktemp(suffix=".zip")
    try:
        with zipfile.ZipFile(path, "w") as z:
            for name, data in entries.items():
                z.writestr(name, data, zipfile.ZIP_STORED if name == "mimetype"
                           else zipfile.ZIP_DEFLATED)
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.unlink(path)


def raw_zip(name, deflated, size, crc, flags=0):
    """A zip of one entry from its deflated bytes, as they are: a bomb or a damaged file."""
    n = name.encode()
    local = struct.pack("<4sHHHHHIIIHH", b"PK\3\4", 20, flags, 8, 0, 0x21, crc, len(deflated),
                        size, len(n), 0) + n
    central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\1\2", 20, 20, flags, 8, 0, 0x21, crc,
                          len(deflated), size, len(n), 0, 0, 0, 0, 0, 0) + n
    end = struct.pack("<4sHHHHIIH", b"PK\5\6", 0, 0, 1, 1, len(central),
                      len(local) + len(deflated), 0)
    return local + deflated + central + end


def expanding(head, chunk, times, tail):
    """head, chunk repeated, tail, deflated without compressing the repeats each time: after a
    full flush a deflate stream starts afresh, so one chunk's deflated bytes repeat as they are.
    Returns the deflated bytes, the size and the CRC."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    out = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
    one = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
    crc = zlib.crc32(head)
    for _ in range(times):
        crc = zlib.crc32(chunk, crc)
    out += one * times + c.compress(tail) + c.flush(zlib.Z_FINISH)
    return out, len(head) + len(chunk) * times + len(tail), zlib.crc32(tail, crc)


DOC_HEAD = f'<?xml version="1.0"?><w:document xmlns:w="{W_NS}"><w:body>'.encode()
DOC_TAIL = b"</w:body></w:document>"


class DamagedTest(Scratch):
    def check_unreadable(self, name, data, reason):
        """The report and the screen run: a clear line on standard error, status 1, the file
        counted in Files only."""
        self.put(name, data)
        status, out, err = run(["--report", "--json", name], self.dir)
        doc = json.loads(out)
        self.assertEqual(status, 1, name)
        self.assertTrue(err.startswith(f"wordmill: {name}: not a readable document ({reason}"),
                        err)
        self.assertTrue(err.endswith(")\n") and err.count("\n") == 1, err)
        self.assertEqual(doc["totals"]["files"], 1)
        self.assertEqual([k for k, v in doc["totals"].items() if v and k != "files"], [], name)
        status, _, err = run([name, "-s"], self.dir)
        self.assertEqual(status, 1, name)
        self.assertIn(f"wordmill: {name}: not a readable document ({reason}", err)

    def test_damaged_documents(self):
        good = hand_made_docx()
        bad_crc = bytearray(good)
        at = bytes(bad_crc).find(b"PK\1\2" )
        while at >= 0:
            if bytes(bad_crc[at + 46:at + 63]) == b"word/document.xml":
                bad_crc[at + 16] ^= 0x55
            at = bytes(bad_crc).find(b"PK\1\2", at + 4)
        body = DOC_HEAD + b"<w:p><w:r><w:t>secret</w:t></w:r></w:p>" + DOC_TAIL
        deflated = zlib.compressobj(9, zlib.DEFLATED, -15)
        deflated = deflated.compress(body) + deflated.flush()
        laughs = b'<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa">' + b"".join(
            b'<!ENTITY %c "%s">' % (ord("b") + i, (b"&%c;" % (ord("a") + i)) * 10)
            for i in range(8)) + b"]>" + DOC_HEAD[21:] + b"<w:p><w:r><w:t>&i;</w:t></w:r></w:p>" + \
            DOC_TAIL
        cases = [
            ("cut.docx", good[:len(good) // 2], "truncated or damaged zip archive"),
            ("crc.docx", bytes(bad_crc), "CRC error in word/document.xml"),
            ("locked.docx", raw_zip("word/document.xml", deflated, len(body), zlib.crc32(body),
                                    flags=1), "encrypted"),
            ("broken.docx", zip_bytes({"word/document.xml": DOC_HEAD + b"<w:p><w:r>"}),
             "XML not well formed in word/document.xml (line 1: "),
            ("laughs.docx", zip_bytes({"word/document.xml": laughs}),
             "XML with a document type declaration in word/document.xml"),
            ("text.docx", b"plain text named as a document\n", "not a zip archive"),
            ("sheet.odt", zip_bytes({"mimetype": b"application/vnd.oasis.opendocument.spreadsheet",
                                     "content.xml": b"<x/>"}), "not an OpenDocument text"),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                self.check_unreadable(name, data, reason)

    def test_a_gigabyte_in_one_text_node_stops_at_libxml2s_limit(self):
        deflated, size, crc = expanding(DOC_HEAD + b"<w:p><w:r><w:t>", b"x" * (1 << 20), 1024,
                                        b"</w:t></w:r></w:p>" + DOC_TAIL)
        self.assertLess(len(deflated), 2 << 20)
        self.check_unreadable("huge.docx", raw_zip("word/document.xml", deflated, size, crc),
                              "XML not well formed in word/document.xml (line 1: "
                              "xmlSAX2Characters: huge text node)")

    def test_an_expanding_document_streams_in_bounded_memory(self):
        """A 300 KiB document of 256 MiB of paragraphs: read whole, its text counted, in a few
        MiB more than a plain file."""
        para = b"<w:p><w:r><w:t>word </w:t></w:r></w:p>"
        chunk = para * ((1 << 20) // len(para))
        deflated, size, crc = expanding(DOC_HEAD, chunk, 256, DOC_TAIL)
        self.put("bomb.docx", raw_zip("word/document.xml", deflated, size, crc))
        self.put("plain.txt", b"word\n")
        _, _, _, plain_peak = run_measured(["--report", "--json", "plain.txt"], self.dir)
        status, out, err, peak = run_measured(["--report", "--json", "bomb.docx"], self.dir)
        self.assertEqual((status, err), (0, b""))
        f = json.loads(out)["files"][0]
        paragraphs = 256 * ((1 << 20) // len(para))
        self.assertEqual((f["words"], f["lines"], f["kind"]), (paragraphs, paragraphs, "docx"))
        self.assertLess(peak - plain_peak, 32 << 10, "KiB beyond a plain file's run")


if __name__ == "__main__":
    unittest.main()
