// The readers: Markdown as the text of its rendered page, .docx and .odt documents as their text,
// and the documents that cannot be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/textfile.h"
#include "readers/reader.h"
#include "reading/reading.h"
#include "tally/tally_rules.h"

namespace {

namespace fs = std::filesystem;

// Joins the pieces a reader delivers into one string and lets it run to the end. It also holds
// readers to a rule: a piece of text is never empty.
struct Collect : readers::Sink {
    std::string text_;
    bool text(const char* data, size_t length) override {
        EXPECT_GT(length, 0u);
        text_.append(data, length);
        return true;
    }
};

// Words and characters of a text by the counting rules, as a file of that text counts them.
std::pair<int64_t, int64_t> wordsAndChars(const std::string& text) {
    // Both structs must start from zero, since step only updates them byte by byte.
    tally::TallyState k{};
    tally::SlotCounts counts{};
    for (unsigned char c : text) {
        // Carriage returns are passed over, and byte 26 (Ctrl-Z) ends the text as it does in a DOS
        // text file, so what follows it is not counted.
        if (c == '\r') continue;
        if (c == 26) break;
        tally::step(k, counts, c);
    }
    // A word is added to k.words when the byte after it arrives, so a text that stops inside a
    // word needs one more. "Text.\n" needs none, because the full stop has already closed the
    // word.
    return {k.words + (tally::endsInWord(k.prev) ? 1 : 0), k.chars};
}

// Runs the Markdown reader over a source held in memory. With code set, the text of code blocks is
// delivered as well; inline code is delivered either way.
std::string markdown(const std::string& source, bool code) {
    Collect sink;
    EXPECT_EQ(readers::readMarkdown(source.data(), source.size(), code, sink),
              readers::Status::kDone);
    return sink.text_;
}

// One Markdown source with the text and counts expected from it. A null codeText says that both
// modes give the same text; codeWords and codeChars are then not looked at, so their zeros are no
// expectation.
struct MarkdownCase {
    const char* rule;
    const char* source;
    const char* text;                // as read by --markdown
    int64_t words, chars;            // counted by hand
    const char* codeText = nullptr;  // as read by --markdown=code, when it differs
    int64_t codeWords = 0, codeChars = 0;
};

const MarkdownCase kMarkdownCases[] = {
    {"YAML front matter", "---\ntitle: My Book\ntags: [a, b]\n---\nThe story begins.\n",
     "The story begins.\n", 3, 17},
    {"TOML front matter", "+++\ntitle = \"x\"\n+++\n# Chapter One\n", "Chapter One\n", 2, 11},
    {"a --- before a blank line is a rule", "---\n\nA line.\n\n---\n\nNext.\n",
     "A line.\n\nNext.\n", 3, 12},
    {"a --- never closed is a rule", "---\ntitle: x\n\nText.\n", "title: x\n\nText.\n", 3, 13},
    {"HTML comment over lines, inline tags",
     "Before.\n\n<!-- a\nhidden\nnote -->\n\nSome <b>bold</b> <!-- x\ny --> end.\n",
     "Before.\n\nSome bold  end.\n", 4, 22},
    {"%% comments inline and over blocks",
     "Seen %%hidden%% too.\n\n%%\nBlock\n\n- comment\n%%\n\nEnd 50%.\n", "Seen  too.\n\nEnd 50%.\n",
     3, 18},
    {"link text without its destination and title", "A [link](http://x.org \"Title\") here.\n",
     "A link here.\n", 3, 12},
    {"image left out whole", "![alt text](pic.png) Caption.\n", " Caption.\n", 1, 9},
    {"reference link and its definition", "See [the site][s].\n\n[s]: http://example.com \"T\"\n",
     "See the site.\n", 3, 13},
    {"autolinks as written", "Mail <me@x.org> or <https://a.b/c> or www.d.com.\n",
     "Mail me@x.org or https://a.b/c or www.d.com.\n", 13, 44},
    {"wiki links as shown", "Go to [[Page One|the page]] and [[Other]].\n",
     "Go to the page and Other.\n", 6, 25},
    {"fenced code", "Text.\n\n```c\nint x = 1;\n```\n", "Text.\n", 1, 5, "Text.\n\nint x = 1;\n", 3,
     15},
    {"indented code", "Para.\n\n    code line\n", "Para.\n", 1, 5, "Para.\n\ncode line\n", 3, 14},
    {"inline code kept", "Use `ls -l` now.\n", "Use ls -l now.\n", 4, 14},
    {"nested lists and quotes", "- one\n- two\n  - inner\n- three\n\n> quoted\n> > deeper\n",
     "one\ntwo\ninner\nthree\n\nquoted\n\ndeeper\n", 6, 28},
    {"loose list and a paragraph over lines", "1. first\n\n2. second\n   more\n",
     "first\n\nsecond\nmore\n", 3, 15},
    {"table cells", "| Name | Age |\n|------|-----|\n| Ann | 30 |\n", "Name\tAge\nAnn\t30\n", 3,
     14},
    {"emphasis inside words", "un*frigging*believable and snake_case_name **bold**\n",
     "unfriggingbelievable and snake_case_name bold\n", 6, 45},
    {"task list and strikethrough", "- [x] done ~~old~~\n- [ ] todo\n", "done old\ntodo\n", 3, 12},
    {"setext headings", "Title\n=====\n\nSub\n---\n", "Title\n\nSub\n", 2, 8},
    {"entities", "Caf&eacute; &amp; &#65;&#x42; &bogus;\n", "Caf\xc3\xa9 & AB &bogus;\n", 3, 18},
};

TEST(MarkdownReader, TableOfRulesInBothModes) {
    for (const MarkdownCase& c : kMarkdownCases) {
        SCOPED_TRACE(c.rule);
        // The text is compared before the counts, so a failure tells whether the reader or the
        // expected numbers are off.
        const std::string text = markdown(c.source, false);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(wordsAndChars(text), std::make_pair(c.words, c.chars));
        const std::string code = markdown(c.source, true);
        // When both modes agree, comparing the text is enough, as its counts were checked just
        // above.
        if (c.codeText == nullptr) {
            EXPECT_EQ(code, c.text);
        } else {
            EXPECT_EQ(code, c.codeText);
            EXPECT_EQ(wordsAndChars(code), std::make_pair(c.codeWords, c.codeChars));
        }
    }
}

// The byte order mark must be skipped before the first line is examined, or the --- after it would
// not open front matter and "a: 1" would show up in the text. Line ends come out as plain line
// feeds even though the source has CR LF throughout.
TEST(MarkdownReader, CarriageReturnsAndByteOrderMark) {
    EXPECT_EQ(
        markdown("\xef\xbb\xbf---\r\na: 1\r\n---\r\nOne\r\ntwo\r\n\r\n```\r\nx\r\n```\r\n", true),
        "One\ntwo\n\nx\n");
}

// A sink that says stop after its first piece, or the progress at its first call.
struct StopAtFirst : readers::Sink, readers::Progress {
    // Number of calls to text, counted only while stopOnProgress is false.
    int pieces = 0;
    // Sum of the amounts reported through expanded, including the report that was answered with a
    // stop.
    uint64_t bytes = 0;
    int progressCalls = 0;
    // Chooses which of the two interfaces says stop: false stops at the first piece of text, true
    // accepts all text and stops at the first progress report.
    bool stopOnProgress = false;
    // The first call raises pieces to 1, and 1 < 1 is false, so it asks for a stop at once. With
    // stopOnProgress set, the || skips the increment and pieces stays 0.
    bool text(const char*, size_t) override { return stopOnProgress || ++pieces < 1; }
    // Adds the amount before answering, so a test can see how far the reader had expanded when it
    // was told to stop.
    bool expanded(uint64_t more) override {
        bytes += more;
        ++progressCalls;
        return !stopOnProgress;
    }
};

TEST(MarkdownReader, StopsWhenTheSinkSaysSo) {
    std::string big;
    // 20000 separate paragraphs leave plenty of text after the first piece, so going on after the
    // stop would be noticed.
    for (int i = 0; i < 20000; ++i) big += "Paragraph number " + std::to_string(i) + ".\n\n";
    StopAtFirst sink;
    EXPECT_EQ(readers::readMarkdown(big.data(), big.size(), false, sink),
              readers::Status::kStopped);
    // Exactly one piece: once the sink has returned false, the reader must not call it again.
    EXPECT_EQ(sink.pieces, 1);
}

TEST(ReaderNames, MarkdownAndDocumentNames) {
    // Names are matched without regard to case, and by the last extension: a.md.txt is not
    // Markdown, and neither is md, which has no dot.
    for (const char* n : {"a.md", "B.MD", "c.markdown", "d.Mdown", "e.mkd", "f.MKDN"})
        EXPECT_TRUE(readers::isMarkdownName(n)) << n;
    for (const char* n : {"a.mdx", "md", "a.txt", "a.md.txt"})
        EXPECT_FALSE(readers::isMarkdownName(n)) << n;
    EXPECT_TRUE(readers::isDocumentName("Book.DOCX"));
    EXPECT_TRUE(readers::isDocumentName("b.odt"));
    EXPECT_FALSE(readers::isDocumentName("b.doc"));
}

// ---- documents ----

class Documents : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep the directories of test processes that run side
        // by side apart; otherwise one would remove files another still reads.
        dir_ = fs::temp_directory_path() /
               ("wm_readers_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // One member of an archive to build. An entry with encrypt set is written under a password
    // that the reader is not given.
    struct Entry {
        std::string name, data;
        bool encrypt = false;
    };

    // A zip archive of the entries (the first stored, as ODF wants its mimetype).
    fs::path zipOf(const std::string& name, const std::vector<Entry>& entries) {
        const fs::path p = dir_ / name;
        int error = 0;
        // ZIP_TRUNCATE drops what an archive of the same name held. The table tests depend on it,
        // because docx and odt write to the same file name for case after case.
        zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(z, nullptr);
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            // The 0 leaves the buffer with the caller, and libzip reads it as late as zip_close.
            // The entries must therefore stay alive and unchanged until then, which the reference
            // parameter gives for the length of this call.
            zip_source_t* s = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
            const zip_int64_t at = zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
            EXPECT_GE(at, 0);
            // Only entry 0 is stored; the others keep libzip's default compression. The order of
            // the list therefore matters: for OpenDocument files the mimetype has to come first.
            if (i == 0) zip_set_file_compression(z, static_cast<zip_uint64_t>(at), ZIP_CM_STORE, 0);
            if (e.encrypt) {
                EXPECT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(at), encryption(),
                                                  "secret"),
                          0);
            }
        }
        // The archive is written to disk here and not before, so errors in the data or the
        // encryption surface at this check.
        EXPECT_EQ(zip_close(z), 0);
        return p;
    }

    // AES-256 where the linked libzip can encrypt with it, else the traditional PKWARE method, so
    // the encrypted case can be built with either. The 1 asks about encrypting, not decrypting.
    static zip_uint16_t encryption() {
        return zip_encryption_method_supported(ZIP_EM_AES_256, 1) ? ZIP_EM_AES_256
                                                                  : ZIP_EM_TRAD_PKWARE;
    }

    fs::path fileOf(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete when its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs readFile on a file and returns its outcome. Without a sink the text is collected and
    // handed back through text; with a sink the text goes there, and a text argument would come
    // back empty.
    readers::Outcome read(const fs::path& p, std::string* text = nullptr,
                          readers::Sink* sink = nullptr) {
        Collect collect;
        const int fd = open(p.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        readers::Settings settings;
        // A sink that also implements Progress, such as StopAtFirst, is found by this cast across
        // its two bases and serves as both. For a null sink, or one that is no Progress, the
        // result is null and the file is read without progress reports.
        readers::Progress* progress = dynamic_cast<readers::Progress*>(sink);
        // Hands over the bare file name beside the open descriptor, since the name has a say in
        // how content that is no document is treated.
        const readers::Outcome o = readers::readFile(fd, p.filename().string(), settings,
                                                     sink ? *sink : collect, progress);
        close(fd);
        if (text != nullptr) *text = collect.text_;
        return o;
    }

    // Wraps paragraphs in a complete word/document.xml. It declares the prefixes w and mc, so
    // fragments may use these two and no others; an undeclared prefix would be a namespace error.
    // The closing sectPr gives no text.
    static std::string docxBody(const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<w:document "
               "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
               " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
               "<w:body>" +
               body + "<w:sectPr/></w:body></w:document>";
    }
    // Builds a part whose root is the kind with an s added: "footnote" gives w:footnotes around
    // the notes.
    static std::string docxNotes(const std::string& kind, const std::string& notes) {
        return "<?xml version=\"1.0\"?><w:" + kind +
               "s xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
               notes + "</w:" + kind + "s>";
    }
    // Wraps content in a complete content.xml. The prefix style is not declared on its root, so
    // style fragments have to bring their own declaration, as odt does.
    static std::string odtContent(const std::string& text) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<office:document-content "
               "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
               "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
               "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
               "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
               "<office:body><office:text>" +
               text + "</office:text></office:body></office:document-content>";
    }
    // Writes doc.docx with the given body and further parts, replacing the one before, so a test
    // must finish with one document before it builds the next. The content types entry is a mere
    // placeholder: bomb.docx below has just "x" there and is still read to the end.
    fs::path docx(const std::string& body, std::vector<Entry> more = {}) {
        std::vector<Entry> entries = {{"[Content_Types].xml", "<Types/>"},
                                      {"word/document.xml", docxBody(body)}};
        for (Entry& e : more) entries.push_back(std::move(e));
        return zipOf("doc.docx", entries);
    }
    // Writes an OpenDocument text. Its styles can go to two places, as in real files: automatic
    // into content.xml and styles into styles.xml, so that a test can let an automatic style
    // inherit from a named one.
    fs::path odt(const std::string& text, const std::string& name = "doc.odt",
                 const std::string& automatic = {}, const std::string& styles = {}) {
        const std::string ns =
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
        std::string content = odtContent(text);
        // The automatic styles go right before the body, so they are known by the time the text
        // that refers to them is parsed. The declarations in ns travel with the fragment because
        // the root lacks the one for style.
        if (!automatic.empty())
            content.replace(
                content.find("<office:body>"), 0,
                "<office:automatic-styles " + ns + ">" + automatic + "</office:automatic-styles>");
        return zipOf(name,
                     {{"mimetype", "application/vnd.oasis.opendocument.text"},
                      {"content.xml", content},
                      {"styles.xml", "<office:document-styles " + ns + "><office:styles>" + styles +
                                         "</office:styles></office:document-styles>"}});
    }
    // word/styles.xml of the styles given.
    static std::string docxStyles(const std::string& styles) {
        return "<?xml version=\"1.0\"?><w:styles "
               "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
               styles + "</w:styles>";
    }

    // Set in SetUp and removed with all it holds in TearDown; the paths returned by the helpers
    // are good only within the test.
    fs::path dir_;
};

// One run of text. xml:space="preserve" keeps spaces at its ends, which the cases rely on to join
// runs, as in "Four " and "five". The text goes in unescaped, so it must not contain < or &.
std::string run(const std::string& t) {
    return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>";
}
std::string para(const std::string& inner) {
    return "<w:p>" + inner + "</w:p>";
}

// Each paragraph ends in one line feed, so an empty one leaves a blank line. A w:tab is a
// character inside a run but a mere tab stop inside w:pPr. The vanish inside rPrChange is the
// former formatting and must not hide the run. A text box is stored twice, under Choice and
// Fallback, and only one may be read; it also breaks the paragraph around it, giving "Before",
// "Boxed" and "after" on three lines.
TEST_F(Documents, WordTextRules) {
    struct Case {
        const char* rule;
        std::string body;
        const char* text;
    } cases[] = {
        {"paragraphs, tabs, breaks; tab stops and empty paragraphs",
         para("<w:r><w:t>One</w:t><w:tab/><w:t>two</w:t><w:br/><w:t>three</w:t></w:r>") + "<w:p/>" +
             para("<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>" +
                  run("Four ") + run("five") + "<w:r><w:noBreakHyphen/><w:t>six</w:t></w:r>"),
         "One\ttwo\nthree\n\nFour five-six\n"},
        {"tracked deletion left out, insertion kept",
         para(run("Kept ") +
              "<w:del w:id=\"1\" w:author=\"A\"><w:r><w:delText>gone </w:delText></w:r></w:del>"
              "<w:ins w:id=\"2\" w:author=\"A\">" +
              run("added") +
              "</w:ins>"
              "<w:moveFrom w:id=\"3\" w:author=\"A\">" +
              run(" moved") + "</w:moveFrom>"),
         "Kept added\n"},
        {"comment marks",
         para("<w:commentRangeStart w:id=\"0\"/>" + run("Text") +
              "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>"),
         "Text\n"},
        {"field codes left out, their results kept",
         para(run("Page ") +
              "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
              "<w:r><w:instrText> PAGE \\* MERGEFORMAT </w:instrText></w:r>"
              "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
              run("7") +
              "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
              "<w:fldSimple w:instr=\" NUMPAGES \">" +
              run(" of 9") + "</w:fldSimple>"),
         "Page 7 of 9\n"},
        {"hidden text",
         para("<w:r><w:rPr><w:vanish/></w:rPr><w:t>hidden</w:t></w:r>"
              "<w:r><w:rPr><w:vanish w:val=\"false\"/></w:rPr><w:t>shown</w:t></w:r>"
              "<w:r><w:rPr><w:rPrChange w:id=\"3\"><w:rPr><w:vanish/></w:rPr>"
              "</w:rPrChange></w:rPr><w:t xml:space=\"preserve\"> too</w:t></w:r>"),
         "shown too\n"},
        {"table cell by cell",
         "<w:tbl><w:tr><w:tc><w:p>" + run("a1") + "</w:p></w:tc><w:tc>" + para(run("b1")) +
             "</w:tc></w:tr><w:tr><w:tc>" + para(run("a2")) + "</w:tc></w:tr></w:tbl>",
         "a1\nb1\na2\n"},
        {"a text box once, on lines of its own",
         para(run("Before") +
              "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
              "<w:txbxContent>" +
              para(run("Boxed")) +
              "</w:txbxContent></w:drawing></mc:Choice>"
              "<mc:Fallback><w:pict><w:txbxContent>" +
              para(run("Boxed")) +
              "</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r>" + run("after")),
         "Before\nBoxed\nafter\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::string text;
        // The outcome is checked along with the text, since a fault found late in the file could
        // follow text that was already delivered correctly.
        const readers::Outcome o = read(docx(c.body), &text);
        EXPECT_EQ(o.status, readers::Status::kDone) << o.reason;
        EXPECT_EQ(o.kind, readers::Kind::kDocx);
        EXPECT_EQ(text, c.text);
    }
}

// Whether a run shows is decided from the nearest setting outward: its own formatting, then its
// character style, then the paragraph's style, with basedOn followed where a style says nothing. A
// paragraph that its style hides gives no line unless something in it is shown, while an ordinary
// paragraph gives its line feed even when its text is hidden.
TEST_F(Documents, WordTextHiddenByStyles) {
    // Secret and Notes hide; SecretToo and MoreNotes do so only through basedOn. Shown switches
    // hiding off explicitly, which differs from saying nothing. Loop is based on itself, so
    // following the chain must end there, and its text shows.
    const std::string styles = docxStyles(
        // The default paragraph style hides only its paragraph marks.
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
        "<w:pPr><w:rPr><w:vanish/></w:rPr></w:pPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Secret\"><w:rPr><w:vanish/></w:rPr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Shown\"><w:rPr><w:vanish "
        "w:val=\"0\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Notes\"><w:rPr><w:vanish "
        "w:val=\"true\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"MoreNotes\"><w:basedOn w:val=\"Notes\"/>"
        "</w:style>"
        "<w:style w:type=\"character\" w:styleId=\"SecretToo\"><w:basedOn w:val=\"Secret\"/>"
        "</w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Loop\"><w:basedOn w:val=\"Loop\"/>"
        "</w:style>");
    // The formatting in more is placed beside the style reference, so it counts as the run's
    // direct formatting and takes precedence over the style.
    auto styled = [](const char* style, const std::string& text, const std::string& more = {}) {
        return "<w:r><w:rPr><w:rStyle w:val=\"" + std::string(style) + "\"/>" + more +
               "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
    };
    auto styledPara = [](const char* style, const std::string& inner) {
        return "<w:p><w:pPr><w:pStyle w:val=\"" + std::string(style) + "\"/></w:pPr>" + inner +
               "</w:p>";
    };
    // In the last case "gone" takes its hiding from Notes, while "direct" and " styled" override
    // it, so that paragraph keeps its line. In the second paragraph the direct vanish beats the
    // style Shown and hides "x", which leaves an empty line: "direct styled\n\n".
    struct Case {
        const char* rule;
        std::string body;
        const char* text;
    } cases[] = {
        {"a character style with vanish",
         para(run("Shown") + styled("Secret", " hidden") + run(" text")), "Shown text\n"},
        {"a paragraph style with vanish: no line",
         para(run("Before")) + styledPara("Notes", run("hidden")) + styledPara("Notes", "") +
             para(run("After")),
         "Before\nAfter\n"},
        {"styles based on hidden ones",
         para(run("A") + styled("SecretToo", "hidden")) + styledPara("MoreNotes", run("gone")),
         "A\n"},
        {"vanish w:val=0 in a style, unknown and looping styles show",
         para(styled("Shown", "one") + styled("Nothing", " two") + styled("Loop", " three")),
         "one two three\n"},
        {"direct formatting and the run's style over the paragraph's",
         styledPara("Notes", run("gone") +
                                 "<w:r><w:rPr><w:vanish w:val=\"off\"/></w:rPr><w:t>direct</w:t>"
                                 "</w:r>" +
                                 styled("Shown", " styled")) +
             para(styled("Shown", "x", "<w:vanish/>")),
         "direct styled\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::string text;
        const readers::Outcome o = read(docx(c.body, {{"word/styles.xml", styles}}), &text);
        EXPECT_EQ(o.status, readers::Status::kDone) << o.reason;
        EXPECT_EQ(text, c.text);
    }
    // A styles part that is not well formed makes the document unreadable.
    const readers::Outcome o =
        read(docx(para(run("x")), {{"word/styles.xml", "<w:styles><w:style>"}}));
    EXPECT_EQ(o.status, readers::Status::kUnreadable);
    // The reason must name the part at fault, since the body itself is well formed here.
    EXPECT_NE(o.reason.find("word/styles.xml"), std::string::npos) << o.reason;
}

TEST_F(Documents, WordNotesAfterTheBodyHeadersFootersAndCommentsLeftOut) {
    // The first two notes are the separator lines Word keeps among the footnotes. They are told
    // apart by their w:type, and "cont" must not appear in the text. The footnoteRef mark in the
    // third gives nothing, so its line begins with the space of " Note text".
    const std::string footnotes =
        docxNotes("footnote",
                  "<w:footnote w:type=\"separator\" "
                  "w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                  "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\">" +
                      para(run("cont")) +
                      "</w:footnote><w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r>" +
                      run(" Note text") + "</w:p></w:footnote>");
    const std::string endnotes =
        docxNotes("endnote", "<w:endnote w:id=\"1\">" + para(run("End note")) + "</w:endnote>");
    std::string text;
    const readers::Outcome o =
        read(docx(para(run("Body") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>"),
                  {{"word/footnotes.xml", footnotes},
                   {"word/endnotes.xml", endnotes},
                   {"word/header1.xml", docxNotes("hdr", para(run("Running head")))},
                   {"word/footer1.xml", docxNotes("ftr", para(run("Page footer")))},
                   {"word/comments.xml", docxNotes("comment", para(run("Secret remark")))}}),
             &text);
    EXPECT_EQ(o.status, readers::Status::kDone) << o.reason;
    // Body, then footnotes, then endnotes, each paragraph on its own line. The texts of the
    // header, footer and comments parts are absent, although all three are in the archive.
    EXPECT_EQ(text, "Body\n Note text\nEnd note\n");
}

// White space in the XML follows OpenDocument's rules: "  Two \n  words" becomes "Two words",
// while text:s with a count of 2 gives two real spaces. In the notes case the endnote stands first
// in the source, yet "Foot" precedes "End", and the citations i and 1 are dropped. An image's
// fallback text and title are left out without breaking the line, hence "ACaption".
TEST_F(Documents, OpenDocumentTextRules) {
    struct Case {
        const char* rule;
        const char* content;
        const char* text;
    } cases[] = {
        {"spaces collapse; text:s, tabs, line breaks",
         "<text:h text:outline-level=\"1\">Title</text:h>"
         "<text:p>  Two \n  words<text:s "
         "text:c=\"2\"/>spaced<text:tab/>tab<text:line-break/>next</text:p>"
         "<text:p/><text:p><text:span>a</text:span> <text:span>b</text:span></text:p>",
         "Title\nTwo words  spaced\ttab\nnext\n\na b\n"},
        {"tracked deletion and comments left out",
         "<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion>"
         "<office:change-info><dc:creator>A</dc:creator></office:change-info><text:p>gone</text:p>"
         "</text:deletion></text:changed-region></text:tracked-changes>"
         "<text:p>Kept <text:change text:change-id=\"c1\"/>text<office:annotation><dc:creator>B"
         "</dc:creator><text:p>remark</text:p></office:annotation> here</text:p>",
         "Kept text here\n"},
        {"footnotes then endnotes after the body",
         "<text:p>Body<text:note "
         "text:note-class=\"endnote\"><text:note-citation>i</text:note-citation>"
         "<text:note-body><text:p>End</text:p></text:note-body></text:note> more"
         "<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
         "<text:note-body><text:p>Foot</text:p></text:note-body></text:note></text:p><text:p>Last</"
         "text:p>",
         "Body more\nLast\nFoot\nEnd\n"},
        {"table, list, hidden section and text, image and its alt text",
         "<table:table><table:table-row><table:table-cell><text:p>c1</text:p></table:table-cell>"
         "<table:table-cell><text:p>c2</text:p></table:table-cell></table:table-row></table:table>"
         "<text:list><text:list-item><text:number>1.</text:number><text:p>item</text:p></"
         "text:list-item></text:list>"
         "<text:section text:name=\"S\" "
         "text:display=\"none\"><text:p>secret</text:p></text:section>"
         "<text:p>A<text:hidden-text text:is-hidden=\"true\" "
         "text:string-value=\"x\">hid</text:hidden-text>"
         "<draw:frame><draw:image><text:p>fallback</text:p></draw:image><svg:title>alt</svg:title>"
         "</draw:frame>Caption</text:p>",
         "c1\nc2\nitem\nACaption\n"},
    };
    // No styles are passed here, so whatever is hidden in these cases is hidden by the elements'
    // own attributes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::string text;
        const readers::Outcome o = read(odt(c.content), &text);
        EXPECT_EQ(o.status, readers::Status::kDone) << o.reason;
        EXPECT_EQ(o.kind, readers::Kind::kOdt);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(Documents, OpenDocumentTextHiddenByStyles) {
    // Secret is defined twice, hiding as a text style and plain as a paragraph style. A lookup by
    // name alone would mix them up and lose the paragraph "Last".
    const std::string styles =
        "<style:style style:name=\"Secret\" style:family=\"text\"><style:text-properties "
        "text:display=\"none\"/></style:style>"
        "<style:style style:name=\"Aside\" style:family=\"paragraph\"><style:text-properties "
        "text:display=\"none\"/></style:style>"
        "<style:style style:name=\"Secret\" style:family=\"paragraph\"/>";
    // T1 hides by itself, T2 and P1 through a parent in styles.xml, and T3 overrides its hiding
    // parent with display="true". Resolving them takes the styles of both parts together.
    const std::string automatic =
        "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
        "text:display=\"none\"/></style:style>"
        "<style:style style:name=\"T2\" style:family=\"text\" "
        "style:parent-style-name=\"Secret\"/>"
        "<style:style style:name=\"T3\" style:family=\"text\" "
        "style:parent-style-name=\"Secret\"><style:text-properties "
        "text:display=\"true\"/></style:style>"
        "<style:style style:name=\"P1\" style:family=\"paragraph\" "
        "style:parent-style-name=\"Aside\"/>";
    // In the last case the hidden-paragraph mark removes the whole paragraph, also the "Some
    // words" that stand before it. The hidden-text there has no is-hidden attribute and is left
    // out all the same.
    struct Case {
        const char* rule;
        std::string content;
        const char* text;
    } cases[] = {
        {"a span with a display=none automatic style",
         "<text:p>One <text:span text:style-name=\"T1\">hid</text:span>two</text:p>", "One two\n"},
        {"a parent style that hides; a child that shows again",
         "<text:p>A<text:span text:style-name=\"T2\">x</text:span><text:span "
         "text:style-name=\"T3\">B</text:span></text:p>",
         "AB\n"},
        {"paragraphs and headings with hiding styles; families kept apart",
         "<text:p>Kept</text:p><text:h text:style-name=\"Aside\">Gone</text:h><text:p "
         "text:style-name=\"P1\">Gone too</text:p><text:p text:style-name=\"P1\"/>"
         "<text:p text:style-name=\"Secret\">Last</text:p>",
         "Kept\nLast\n"},
        {"a hidden paragraph, hidden text",
         "<text:p>Before</text:p><text:p>Some <text:span>words</text:span><text:hidden-paragraph "
         "text:condition=\"ooow:1\" text:is-hidden=\"true\"/> after</text:p><text:p>X"
         "<text:hidden-text text:condition=\"ooow:1\" text:string-value=\"y\">y</text:hidden-text>"
         "</text:p>",
         "Before\nX\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::string text;
        const readers::Outcome o = read(odt(c.content, "doc.odt", automatic, styles), &text);
        EXPECT_EQ(o.status, readers::Status::kDone) << o.reason;
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(Documents, DetectedByContentNotByName) {
    std::string text;
    // The name says nothing here; the stored mimetype and the contents make it an OpenDocument
    // text.
    readers::Outcome o = read(odt("<text:p>Hello</text:p>", "renamed.bin"), &text);
    EXPECT_EQ(o.kind, readers::Kind::kOdt);
    EXPECT_EQ(text, "Hello\n");
    // A zip that is no document, not named as one, is counted as its bytes.
    const fs::path plain = zipOf("data.zip", {{"a.txt", "hello"}});
    o = read(plain, &text);
    EXPECT_EQ(o.status, readers::Status::kDone);
    EXPECT_EQ(o.kind, readers::Kind::kText);
    // The archive's own bytes reach the sink unchanged, compressed data and directory included. A
    // name like text.docx would instead make such content unreadable, as the next test shows.
    EXPECT_EQ(text, slurp(plain));
}

TEST_F(Documents, DamagedDocumentsSayWhy) {
    const std::string good = slurp(docx(para(run("Some text here"))));
    // A central directory header starts with PK\1\2 and holds the CRC from byte 16 and the entry's
    // name from byte 46; 17 is the length of "word/document.xml". The XOR with a nonzero value is
    // sure to change the byte, while the compressed data stays intact, so the mismatch appears
    // only when the whole entry has been read.
    std::string badCrc = good;
    // The CRC of word/document.xml in the central directory.
    for (size_t at = badCrc.find("PK\1\2"); at != std::string::npos;
         at = badCrc.find("PK\1\2", at + 4))
        if (badCrc.compare(at + 46, 17, "word/document.xml") == 0) badCrc[at + 16] ^= 0x55;
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    std::string prev = "lol";
    // Each level refers ten times to the one below: lol1 stands for 10 copies of "lol", lol2 for
    // 100, and lol9 for 10^9, about 3 GB of text from a file of a few KB. The parser has to refuse
    // it and not expand it.
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "lol" + std::to_string(i);
        laughs += "<!ENTITY " + name + " \"";
        for (int j = 0; j < 10; ++j) laughs += "&" + prev + ";";
        laughs += "\">";
        prev = name;
    }
    laughs +=
        "]><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:p><w:r><w:t>&lol9;</w:t></w:r></w:p></w:body></w:document>";
    // 12 << 20 is 12,582,912 characters in a single text node, above libxml2's default limit of
    // 10,000,000.
    const std::string hugeRun = docxBody(para(run(std::string(12 << 20, 'a'))));
    // The files are built while the table is initialised, and all exist before the first is read,
    // so each needs a name of its own. The reason is a part that the message must contain, not the
    // whole of it.
    struct Case {
        const char* what;
        fs::path file;
        const char* reason;
    } cases[] = {
        {"truncated", fileOf("cut.docx", good.substr(0, good.size() / 2)), "truncated"},
        {"wrong CRC", fileOf("crc.docx", badCrc), "CRC error in word/document.xml"},
        {"encrypted entry",
         zipOf("enc.docx", {{"[Content_Types].xml", "<Types/>"},
                            {"word/document.xml", docxBody(para(run("x"))), true}}),
         "encrypted"},
        {"XML not well formed",
         zipOf("bad.docx",
               {{"[Content_Types].xml", "x"}, {"word/document.xml", "<w:document><w:p>"}}),
         "XML not well formed in word/document.xml (line 1: "},
        {"billion laughs",
         zipOf("lol.docx", {{"[Content_Types].xml", "x"}, {"word/document.xml", laughs}}),
         "in word/document.xml"},
        {"a text node past libxml2's limit",
         zipOf("huge.docx", {{"[Content_Types].xml", "x"}, {"word/document.xml", hugeRun}}),
         "XML not well formed in word/document.xml"},
        {"not a zip", fileOf("text.docx", "Just some text\n"), "not a zip archive"},
        {"no body", zipOf("empty.docx", {{"[Content_Types].xml", "x"}}),
         "no word/document.xml in the archive"},
        {"OpenDocument of another type",
         zipOf("sheet.odt", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                             {"content.xml", "<x/>"}}),
         "not an OpenDocument text"},
        {"encrypted OpenDocument",
         zipOf("enc.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"},
                           {"content.xml", "\x93\x11\xfe"},
                           {"META-INF/manifest.xml",
                            "<manifest:manifest><manifest:file-entry><manifest:encryption-data/>"
                            "</manifest:file-entry></manifest:manifest>"}}),
         "encrypted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const readers::Outcome o = read(c.file);
        EXPECT_EQ(o.status, readers::Status::kUnreadable);
        EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
        // The reason is shown as one line, but messages from libxml2 end in a line feed, which
        // must have been removed.
        EXPECT_EQ(o.reason.find('\n'), std::string::npos) << o.reason;
    }
}

TEST_F(Documents, AnExpandingDocumentShowsProgressAndStops) {
    // 64 MiB of paragraphs from an entry of a few hundred KiB.
    std::string body;
    const std::string p = para(run("word"));
    while (body.size() < (64u << 20)) body += p;
    const fs::path bomb =
        zipOf("bomb.docx", {{"[Content_Types].xml", "x"}, {"word/document.xml", docxBody(body)}});
    // Shows that the input is what the test needs: more than 64 MiB of XML packed into less than 2
    // MiB on disk.
    EXPECT_LT(fs::file_size(bomb), 2u << 20);
    StopAtFirst counting;
    counting.stopOnProgress = false;
    // Takes over the counting of progress from its base but accepts each piece of text, so the
    // document is read to its end.
    struct Count : StopAtFirst {
        uint64_t chars = 0;
        bool text(const char*, size_t n) override {
            chars += n;
            return true;
        }
    } all;
    readers::Outcome o = read(bomb, nullptr, &all);
    EXPECT_EQ(o.status, readers::Status::kDone);
    // The bound leaves 1 MiB of slack below the size of the body, so it does not depend on the
    // exact steps in which progress is reported.
    EXPECT_GE(all.bytes, 63u << 20);
    // The body is made of whole copies of p, so the division gives the number of paragraphs, and
    // each yields the 5 characters of "word\n".
    EXPECT_EQ(all.chars, 5 * (body.size() / p.size()));

    StopAtFirst stop;
    stop.stopOnProgress = true;
    o = read(bomb, nullptr, &stop);
    EXPECT_EQ(o.status, readers::Status::kStopped);
    // One report, one refusal and no further question: the reader stops at the first answer.
    EXPECT_EQ(stop.progressCalls, 1);
    // The first report must come early. If the entry were expanded whole before asking, this would
    // be about 64 MiB.
    EXPECT_LT(stop.bytes, 4u << 20);
}

TEST_F(Documents, EscWhileADocumentGivesNoTextStopsTheTally) {
    // 64 MiB of bookmarks in one paragraph: XML that gives no text, so no poll of the tally's.
    std::string body = "<w:p>";
    while (body.size() < (64u << 20)) body += "<w:bookmarkStart w:id=\"1\" w:name=\"b\"/>";
    // Closes the paragraph so that the XML is well formed; the reading can then end early only
    // because of the key.
    body += "</w:p>";
    const fs::path bomb =
        zipOf("marks.docx", {{"[Content_Types].xml", "x"}, {"word/document.xml", docxBody(body)}});
    // No key at the poll before the file; Esc at the next question.
    struct Keys final : tally::TallyHost {
        int asked = 0;
        // Counts the questions: the first, before the file is read, gets no, and the second yes.
        bool keyWaiting() override { return ++asked > 1; }
        // Answers that the waiting key means stop.
        bool takeKey() override { return true; }
        void progress(int64_t) override {}
    } keys;
    dos::Stream* s = dos::fopen(bomb.c_str(), "r");
    ASSERT_NE(s, nullptr);
    const reading::Counted c = reading::tallyMatch(s, "marks.docx", 0, keys, false, {});
    dos::fclose(s);
    EXPECT_TRUE(c.counts.cancelled);
    EXPECT_EQ(c.kind, readers::Kind::kDocx);
    // The second question can come only from within the reading of the document, as there is no
    // text to prompt it; after the yes there is no third.
    EXPECT_EQ(keys.asked, 2);
    // A reading broken off by the user is no fault of the document, so no reason may be given.
    EXPECT_EQ(c.unreadable, "");
}

TEST_F(Documents, AnUnreadableDocumentCountsNothing) {
    // A host that is never interrupted, so an early end can come only from the document.
    struct NoKeys final : tally::TallyHost {
        bool keyWaiting() override { return false; }
        bool takeKey() override { return false; }
        void progress(int64_t) override {}
    } host;
    // Text comes before the fault, which the end of the entry shows.
    std::string good = slurp(docx(para(run("Some words before the fault"))));
    // Spoils the CRC in the central directory as in DamagedDocumentsSayWhy, here in the bytes of
    // good themselves.
    for (size_t at = good.find("PK\1\2"); at != std::string::npos; at = good.find("PK\1\2", at + 4))
        if (good.compare(at + 46, 17, "word/document.xml") == 0) good[at + 16] ^= 0x55;
    const fs::path bad = fileOf("crc.docx", good);
    dos::Stream* s = dos::fopen(bad.c_str(), "r");
    ASSERT_NE(s, nullptr);
    const reading::Counted c = reading::tallyMatch(s, "crc.docx", 0, host, false, {});
    dos::fclose(s);
    // The tally puts the reader's reason in parentheses after its own words, so this text changes
    // when either of them does.
    EXPECT_EQ(c.unreadable, "not a readable document (CRC error in word/document.xml)");
    // The words delivered before the mismatch was found must have been discarded: the counts equal
    // a freshly initialised Counts, not a partial sum.
    EXPECT_EQ(c.counts.counts, counters::Counts{});
    EXPECT_FALSE(c.counts.cancelled);
}

}  // namespace
