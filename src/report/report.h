// wordmill --report: the counts of every file of the patterns, one row per file and the
// totals, as a table, CSV or JSON on standard output, without a screen.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "counters/counters.h"

struct Options;

namespace report {

using Counts = counters::Counts;

struct FileRow {
    std::string path;  // as it was opened: relative to the working directory, or absolute
    Counts counts;
    int kind = 0;  // what it was read as: a readers::Kind ("text", "markdown", "docx", "odt")
};

// A pattern that matched nothing (path empty), or a file that could not be read.
struct Problem {
    std::string pattern;
    std::string path;
    std::string reason;  // "Permission denied"
};

struct Report {
    std::vector<std::string> patterns;  // as the walk took them
    std::vector<FileRow> files;         // in the walk's order; none with summary
    Counts totals{};
    std::array<int64_t, 4> kinds{};  // the files read as each readers::Kind
    std::vector<Problem> problems;
};

// How the report is written.
struct Layout {
    std::vector<counters::Counter> columns;  // of the table and the CSV, in order
    bool summary = false;                    // the totals only
    bool kinds = false;       // the CSV says what each file was read as (not when --columns chose)
    int width = 80;           // of the table, in terminal cells
    bool toTerminal = false;  // standard output is a terminal: no raw control byte is sent
    bool crlf = false;        // CSV lines end in CR LF (--crlf), else in LF
};

// The table's columns when none are chosen: lines, blank lines, words, characters.
std::vector<counters::Counter> defaultColumns();
// Every counter, in the order of the record.
std::vector<counters::Counter> allColumns();
// The counters named by a comma-separated list of CSV names ("words,lines"), in its order;
// false with *bad set to the first unknown name.
bool parseColumns(const std::string& list, std::vector<counters::Counter>* out, std::string* bad);

// The text of the three formats. The table fits layout.width: a path too long for its column is
// shortened in the middle; it ends with a totals row and the number of files.
std::string table(const Report& r, const Layout& layout);
// RFC 4180: a header "path," and the counters' names, one row per file; with summary, the
// counters' names and one row of the totals. Lines end in LF, or CR LF with layout.crlf. With
// layout.kinds, each row ends in what the file was read as ("kind"), and the summary in the
// files read as each kind ("text,markdown,docx,odt").
std::string csv(const Report& r, const Layout& layout);
// One JSON document: "patterns", "files" (each "path", "kind" and the twenty counts), "totals",
// "kinds" (the files read as each kind), "problems". A name that is not valid UTF-8 has each such
// byte replaced by U+FFFD in "path", and its exact bytes in hexadecimal in "path_hex".
std::string json(const Report& r, const Layout& layout);

// The CSV and the JSON in the pieces that csv and json join, so that each row can be written as
// its file is counted: the header (or the start of the document up to the "files" array), each
// row (first: the first of the array), and the end (the totals of a CSV summary; the rest of the
// document, r's files left unread).
std::string csvHeader(const Layout& layout);
void appendCsvRow(std::string& out, const FileRow& f, const Layout& layout);
std::string csvSummary(const Counts& totals, const std::array<int64_t, 4>& kinds,
                       const Layout& layout);
std::string jsonStart(const std::vector<std::string>& patterns, const Layout& layout);
void appendJsonRow(std::string& out, const FileRow& f, bool first);
std::string jsonEnd(const Report& r, bool anyRows, const Layout& layout);

// wordmill --report [OPTION]... FILESPEC...: walks the patterns of the options (of any number
// and length), or the names of --files0-from, writing the report on standard output (the CSV
// and JSON rows as they are counted), and appends the record when one is asked for; *out is
// left empty.
// Returns the exit status: 0; 1 when a pattern matched nothing or a file could not be read; 2
// for a usage error (the message is on standard error); 255 when the record could not be
// written.
int reportMain(const Options& options, std::string* out);

// wordmill --text [OPTION]... FILESPEC...: the text that is counted of every match of the
// patterns (--exclude and ** as for a run), each after a "==> PATH <==" line and a blank line
// between two files, on standard output: a document's text, a Markdown file's with
// --markdown, any other file's bytes. Returns 0; 1 when a pattern matched nothing, a file could
// not be read or standard output could not be written (each said on standard error); 2 without
// a file pattern.
int textMain(const Options& options);

}  // namespace report
