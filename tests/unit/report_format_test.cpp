// The report's formats of a small fixture, compared whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/report.h"

namespace {

using counters::Counter;

// Gives the counter at index k the value base + k, so a printed number shows both its row and its
// column: with base 100, words (index 1) is 101 and lines (index 2) is 102. The files counter
// breaks the pattern and is 1, because one row stands for one file.
report::Counts counts(int64_t base) {
    report::Counts c{};
    for (int k = 0; k < counters::kCounterCount; ++k) c[k] = base + k;
    c[counters::kFiles] = 1;
    return c;
}

// Three files, one with a comma and quotes in its name, one with a long path, one whose name is
// not UTF-8 and holds an escape; a pattern that matched nothing, a file not read. One was read as
// Markdown, one as a Word document.
report::Report fixture() {
    report::Report r;
    r.patterns = {"NOTES/**/*.MD", "NONE.TXT"};
    r.files = {{"notes/ch1.md", counts(100), 1},
               {"notes/a, \"b\".md", counts(7), 0},
               {"notes/a/very/long/way/down/to/the/last/chapter.md", counts(1), 0},
               {"notes/\xff\x1b[2Jx.md", counts(0), 2}};
    r.kinds = {2, 1, 1, 0};
    for (const report::FileRow& f : r.files)
        for (int k = 0; k < counters::kCounterCount; ++k) r.totals[k] += f.counts[k];
    r.problems = {{"NONE.TXT", "", "no files match"},
                  {"NOTES/**/*.MD", "notes/locked.md", "Permission denied"}};
    return r;
}

TEST(ReportFormat, TableFitsTheWidthAndEndsWithTheTotals) {
    report::Layout layout;
    layout.columns = report::defaultColumns();
    layout.width = 60;
    EXPECT_EQ(report::table(fixture(), layout),
              "Path                         Lines  Blank  Words  Characters\n"
              "notes/ch1.md                   102    109    101         100\n"
              "notes/a, \"b\".md                  9     16      8           7\n"
              "notes/a/.../last/chapter.md      3     10      2           1\n"
              "notes/??[2Jx.md                  2      9      1           0\n"
              "Total                          116    144    112         108\n"
              "4 files (2 text, 1 markdown, 1 docx)\n");
    // Narrower: the columns that do not fit are left out from the right, Words last.
    layout.width = 40;
    EXPECT_EQ(report::table(fixture(), layout),
              "Path                 Lines  Blank  Words\n"
              "notes/ch1.md           102    109    101\n"
              "notes/a, \"b\".md          9     16      8\n"
              "notes.../chapter.md      3     10      2\n"
              "notes/??[2Jx.md          2      9      1\n"
              "Total                  116    144    112\n"
              "4 files (2 text, 1 markdown, 1 docx)\n");
    layout.width = 20;
    EXPECT_EQ(report::table(fixture(), layout),
              "Path           Words\n"
              "notes/ch1.md     101\n"
              "not... \"b\".md      8\n"
              "not...pter.md      2\n"
              "not...[2Jx.md      1\n"
              "Total            112\n"
              "4 files (2 text, 1 markdown, 1 docx)\n");
    layout.width = 60;
    layout.summary = true;
    layout.columns = {counters::kWords, counters::kCComments};
    EXPECT_EQ(report::table(fixture(), layout),
              "Path          Words   /*\n"
              "Total           112  168\n"
              "4 files (2 text, 1 markdown, 1 docx)\n");
    // Only plain text: the files alone.
    report::Report plain = fixture();
    plain.kinds = {4, 0, 0, 0};
    EXPECT_EQ(report::table(plain, layout),
              "Path          Words   /*\n"
              "Total           112  168\n"
              "4 files\n");
}

// A column is left out only when it does not fit: at the exact width of the narrowest path and
// the four columns every line is that wide, one cell less drops Characters.
TEST(ReportFormat, ColumnsLeftOutOnlyWhenTheyDoNotFit) {
    report::Layout layout;
    layout.columns = report::defaultColumns();
    for (const int width : {45, 44}) {
        layout.width = width;
        const std::string t = report::table(fixture(), layout);
        SCOPED_TRACE(t);
        EXPECT_EQ(t.find("Characters") != std::string::npos, width == 45);
        size_t start = 0;
        for (size_t end; (end = t.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = t.substr(start, end - start);
            if (line.find("file") == std::string::npos) {
                EXPECT_LE(line.size(), size_t(width));
            }
        }
    }
    layout.width = 45;
    EXPECT_EQ(report::table(fixture(), layout).substr(0, 46),
              "Path          Lines  Blank  Words  Characters\n");
}

TEST(ReportFormat, CsvQuotesWhatItMustAndHasNoTotalsRow) {
    report::Layout layout;
    layout.columns = {counters::kWords, counters::kLines};
    const std::string lines =
        "path,words,lines\n"
        "notes/ch1.md,101,102\n"
        "\"notes/a, \"\"b\"\".md\",8,9\n"
        "notes/a/very/long/way/down/to/the/last/chapter.md,2,3\n"
        "\"notes/\xff\x1b[2Jx.md\",1,2\n";
    EXPECT_EQ(report::csv(fixture(), layout), lines);
    // --crlf: every line ends in CR LF, and nothing else changes.
    layout.crlf = true;
    std::string crlf;
    for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(report::csv(fixture(), layout), crlf);
    layout.crlf = false;
    // To a terminal no control byte of a name is sent.
    layout.toTerminal = true;
    EXPECT_NE(report::csv(fixture(), layout).find("\nnotes/??[2Jx.md,1,2\n"), std::string::npos);
    layout.summary = true;
    EXPECT_EQ(report::csv(fixture(), layout), "words,lines\n112,116\n");
    layout.crlf = true;
    EXPECT_EQ(report::csv(fixture(), layout), "words,lines\r\n112,116\r\n");
}

// Without --columns the CSV says what each file was read as, and the summary the files of each
// kind.
TEST(ReportFormat, CsvKindsOfTheFiles) {
    report::Layout layout;
    layout.columns = {counters::kWords};
    layout.kinds = true;
    EXPECT_EQ(report::csv(fixture(), layout),
              "path,words,kind\n"
              "notes/ch1.md,101,markdown\n"
              "\"notes/a, \"\"b\"\".md\",8,text\n"
              "notes/a/very/long/way/down/to/the/last/chapter.md,2,text\n"
              "\"notes/\xff\x1b[2Jx.md\",1,docx\n");
    layout.summary = true;
    EXPECT_EQ(report::csv(fixture(), layout), "words,text,markdown,docx,odt\n112,2,1,1,0\n");
}

TEST(ReportFormat, JsonHoldsEveryNameAndTheProblems) {
    report::Report r = fixture();
    r.files.erase(r.files.begin(), r.files.begin() + 3);
    report::Layout layout;
    layout.columns = report::allColumns();
    const std::string all =
        "\"characters\": 0, \"words\": 1, \"lines\": 2, \"files\": 1, \"commas\": 4, "
        "\"periods\": 5, \"tabs\": 6, \"colons\": 7, \"questions\": 8, \"blank_lines\": 9, "
        "\"equals\": 10, \"plus\": 11, \"minus\": 12, \"exclamations\": 13, \"spaces\": 14, "
        "\"c_comments\": 15, \"braces\": 16, \"pascal_comments\": 17, \"assignments\": 18, "
        "\"semicolons\": 19";
    const std::string totals =
        "\"characters\": 108, \"words\": 112, \"lines\": 116, \"files\": 4, \"commas\": 124, "
        "\"periods\": 128, \"tabs\": 132, \"colons\": 136, \"questions\": 140, "
        "\"blank_lines\": 144, \"equals\": 148, \"plus\": 152, \"minus\": 156, "
        "\"exclamations\": 160, \"spaces\": 164, \"c_comments\": 168, \"braces\": 172, "
        "\"pascal_comments\": 176, \"assignments\": 180, \"semicolons\": 184";
    EXPECT_EQ(report::json(r, layout),
              "{\n"
              "  \"patterns\": [\"NOTES/**/*.MD\", \"NONE.TXT\"],\n"
              "  \"files\": [\n"
              "    {\"path\": \"notes/\xef\xbf\xbd\\u001b[2Jx.md\", \"path_hex\": "
              "\"6e6f7465732fff1b5b324a782e6d64\", " +
                  all +
                  ", \"kind\": \"docx\"}\n"
                  "  ],\n"
                  "  \"totals\": {" +
                  totals +
                  "},\n"
                  "  \"kinds\": {\"text\": 2, \"markdown\": 1, \"docx\": 1, \"odt\": 0},\n"
                  "  \"problems\": [\n"
                  "    {\"pattern\": \"NONE.TXT\", \"problem\": \"no files match\"},\n"
                  "    {\"path\": \"notes/locked.md\", \"problem\": \"Permission denied\"}\n"
                  "  ]\n"
                  "}\n");
    layout.summary = true;
    r.problems.clear();
    EXPECT_EQ(report::json(r, layout),
              "{\n  \"patterns\": [\"NOTES/**/*.MD\", \"NONE.TXT\"],\n"
              "  \"totals\": {" +
                  totals +
                  "},\n  \"kinds\": {\"text\": 2, \"markdown\": 1, \"docx\": 1, \"odt\": 0},\n"
                  "  \"problems\": []\n}\n");
}

// Names in UTF-8 are written as they are, on a terminal too; the controls a terminal would act
// on are escaped, those the library leaves raw (DEL, C1, the bidirectional overrides) included.
TEST(ReportFormat, JsonNamesInUtf8WithTheControlsEscaped) {
    const struct {
        const char* name;
        const char* json;
    } cases[] = {
        {"\xe7\xac\xac\xe4\xb8\x89\xe9\x83\xa8.md", "\"\xe7\xac\xac\xe4\xb8\x89\xe9\x83\xa8.md\""},
        {"caf\xc3\xa9 \xe2\x80\x90 x", "\"caf\xc3\xa9 \xe2\x80\x90 x\""},
        {"a\tb\x7f", "\"a\\tb\\u007f\""},
        {"\xc2\x85\xc2\x9f\xc2\xa0", "\"\\u0085\\u009f\xc2\xa0\""},
        {"\xe2\x80\xae"
         "fdp.exe\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\xaf",
         "\"\\u202efdp.exe\\u2066\\u2069\xe2\x80\xaf\""},
    };
    for (bool terminal : {false, true}) {
        report::Layout layout;
        layout.columns = {counters::kWords};
        layout.toTerminal = terminal;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            report::Report r;
            r.files = {{c.name, counts(0)}};
            const std::string out = report::json(r, layout);
            EXPECT_NE(out.find(std::string("{\"path\": ") + c.json + ", \"characters\""),
                      std::string::npos)
                << out;
        }
    }
}

TEST(ReportFormat, ColumnsByTheirCsvNames) {
    std::vector<Counter> got;
    std::string bad;
    // Names match in any letter case, and the result keeps the order of the list.
    ASSERT_TRUE(report::parseColumns("words,Blank_Lines,semicolons", &got, &bad));
    EXPECT_EQ(got, (std::vector<Counter>{counters::kWords, counters::kBlankLines,
                                         counters::kSemicolons}));
    // A shortened name is refused, and so is an empty one, whether from a trailing comma, a
    // doubled comma or an empty list.
    for (const char* list : {"word", "words,", "", "lines,,words"}) {
        EXPECT_FALSE(report::parseColumns(list, &got, &bad)) << list;
    }
    // The name reported is the one that failed, not the valid one before it.
    EXPECT_FALSE(report::parseColumns("lines,chars", &got, &bad));
    EXPECT_EQ(bad, "chars");
}

// Columns stay aligned in a terminal: a wide character takes two cells, a control character or
// a broken byte is shown as "?", and a long name is cut in the middle between whole characters
// (every row below is 21 cells wide).
TEST(ReportFormat, TableMeasuresNamesAsATerminalShowsThem) {
    report::Report r;
    r.files = {{"\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0.md", counts(1)},  // three wide characters
               {"caf\xc3\xa9 \x1b]0;x\x07 \xc2\x9b\xff.md", counts(2)},
               {"\xe9\x95\xbf\xe9\x95\xbf\xe9\x95\xbf\xe9\x95\xbf\xe9\x95\xbf\xe9\x95\xbf\xe9\x95"
                "\xbf\xe9\x95\xbf.md",
                counts(3)}};
    for (const report::FileRow& f : r.files)
        for (int k = 0; k < counters::kCounterCount; ++k) r.totals[k] += f.counts[k];
    report::Layout layout;
    layout.columns = {counters::kWords};
    layout.width = 21;
    // Words takes 7 cells, leaving 14 for the path. After the dots 11 remain, 3 for the head and 8
    // for the tail. In the last name a second wide character would make the head 4 cells and a
    // third would make the tail 9, so it comes to 2 + 3 + 7 = 12 cells and is padded by two. The
    // pair c2 9b is a single control character and shows as one "?".
    EXPECT_EQ(report::table(r, layout),
              "Path            Words\n"
              "\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0.md           2\n"
              "caf...x? ??.md      3\n"
              "\xe9\x95\xbf...\xe9\x95\xbf\xe9\x95\xbf.md        4\n"
              "Total               9\n"
              "3 files\n");
}

}  // namespace
