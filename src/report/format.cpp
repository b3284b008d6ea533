// The report's three formats: a table that fits the terminal, RFC 4180 CSV and one JSON
// document.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/text/celltext.h"
#include "platform/text/termtext.h"
#include "readers/reader.h"
#include "report/report.h"

namespace report {

namespace {

const char* kindName(size_t k) {
    return readers::kindName(static_cast<readers::Kind>(k));
}

using counters::Counter;

// The table's column titles, in the order of the counters.
constexpr const char* kTitles[counters::kCounterCount] = {
    "Characters", "Words",     "Lines",  "Files",  "Commas", "Periods",   "Tabs",
    "Colons",     "Questions", "Blank",  "Equals", "Plus",   "Minus",     "Exclamations",
    "Spaces",     "/*",        "Braces", "(*",     ":=",     "Semicolons"};

// Cells between two columns of the table.
constexpr int kGap = 2;
// The narrowest the path column is made to fit the width.
constexpr int kNarrowestPath = 12;

using termtext::number;

// The cells a safe text takes in a terminal (a wide character two).
int cellsOf(std::string_view safe) {
    return termtext::cells(safe);
}

void padLeft(std::string& out, const std::string& text, int cells) {
    out.append(static_cast<size_t>(std::max(0, cells - cellsOf(text))), ' ');
    out += text;
}

void padRight(std::string& out, const std::string& text, int cells) {
    out += text;
    out.append(static_cast<size_t>(std::max(0, cells - cellsOf(text))), ' ');
}

using Json = nlohmann::ordered_json;

// The JSON text as the library writes it (UTF-8 as it is, the C0 controls escaped), with the
// controls it leaves raw escaped too: DEL, the C1 controls, and the bidirectional embeddings,
// overrides and isolates, which would reorder what a terminal shows.
std::string escapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned code) {
        char u[8];
        std::snprintf(u, sizeof u, "\\u%04x", code);
        out += u;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char c1 = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const unsigned char c2 = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        if (c == 0x7f) {
            escape(c);
        } else if (c == 0xc2 && c1 >= 0x80 && c1 <= 0x9f) {
            escape(c1);
            i += 1;
        } else if (c == 0xe2 && ((c1 == 0x80 && c2 >= 0xaa && c2 <= 0xae) ||
                                 (c1 == 0x81 && c2 >= 0xa6 && c2 <= 0xa9))) {
            escape(0x2000u + ((c1 & 0x3fu) << 6) + (c2 & 0x3fu));
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A JSON text of a string: valid UTF-8 as it is, otherwise each byte that is no part of it
// replaced by U+FFFD; *valid says which.
std::string jsonText(const std::string& s, bool* valid) {
    const Json j = s;
    try {
        *valid = true;
        return escapeControls(j.dump(-1, ' ', false, Json::error_handler_t::strict));
    } catch (const Json::type_error&) {
        *valid = false;
        return escapeControls(j.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The twenty counts as JSON members: "characters": 1, "words": 2, ...
std::string jsonCounts(const Counts& c) {
    std::string out;
    for (int k = 0; k < counters::kCounterCount; ++k) {
        if (k) out += ", ";
        out += '"';
        out += counters::kTable[k].name;
        out += "\": ";
        out += number(c[k]);
    }
    return out;
}

}  // namespace

std::vector<Counter> defaultColumns() {
    return {counters::kLines, counters::kBlankLines, counters::kWords, counters::kCharacters};
}

std::vector<Counter> allColumns() {
    std::vector<Counter> all;
    for (int k = 0; k < counters::kCounterCount; ++k) all.push_back(static_cast<Counter>(k));
    return all;
}

bool parseColumns(const std::string& list, std::vector<Counter>* out, std::string* bad) {
    out->clear();
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(at, end - at);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        int found = -1;
        for (int k = 0; k < counters::kCounterCount; ++k)
            if (name == counters::kTable[k].name) found = k;
        if (found < 0) {
            *bad = list.substr(at, end - at);
            return false;
        }
        out->push_back(static_cast<Counter>(found));
        at = end + 1;
    }
    return true;
}

std::string table(const Report& r, const Layout& layout) {
    const std::string totalLabel = "Total";
    std::vector<std::string> shown;  // the paths as the terminal may show them
    if (!layout.summary) {
        shown.reserve(r.files.size());
        for (const FileRow& f : r.files) shown.push_back(termtext::safe(f.path));
    }
    // Each counter column as wide as its title and its widest value (the total is the widest).
    std::vector<Counter> columns = layout.columns;
    std::vector<int> widths;
    int numbers = 0;
    for (Counter c : columns) {
        const int w = std::max(cellsOf(kTitles[c]), static_cast<int>(number(r.totals[c]).size()));
        widths.push_back(w);
        numbers += kGap + w;
    }
    // Columns that do not fit beside the narrowest path are left out from the right, Words last,
    // so that no line wraps (the CSV and JSON keep every column).
    while (columns.size() > 1 && kNarrowestPath + numbers > layout.width) {
        size_t drop = columns.size() - 1;
        if (columns[drop] == counters::kWords) --drop;
        numbers -= kGap + widths[drop];
        columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(drop));
        widths.erase(widths.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    int pathWidth = std::max(cellsOf("Path"), cellsOf(totalLabel));
    for (const std::string& p : shown) pathWidth = std::max(pathWidth, cellsOf(p));
    pathWidth = std::max(std::min(pathWidth, layout.width - numbers), kNarrowestPath);

    std::string out;
    auto row = [&](const std::string& label, const Counts& counts) {
        std::string line;
        padRight(line, dos::middleCut(label, pathWidth), pathWidth);
        for (size_t k = 0; k < columns.size(); ++k) {
            line.append(kGap, ' ');
            padLeft(line, number(counts[columns[k]]), widths[k]);
        }
        out += line + "\n";
    };
    std::string header;
    padRight(header, "Path", pathWidth);
    for (size_t k = 0; k < columns.size(); ++k) {
        header.append(kGap, ' ');
        padLeft(header, kTitles[columns[k]], widths[k]);
    }
    out += header + "\n";
    for (size_t i = 0; i < shown.size(); ++i) row(shown[i], r.files[i].counts);
    row(totalLabel, r.totals);
    const int64_t files = r.totals[counters::kFiles];
    out += number(files) + (files == 1 ? " file" : " files");
    // What the files were read as, when some were not plain text.
    if (r.kinds[1] + r.kinds[2] + r.kinds[3] != 0) {
        std::string each;
        for (size_t k = 0; k < r.kinds.size(); ++k)
            if (r.kinds[k] != 0)
                each += (each.empty() ? "" : ", ") + number(r.kinds[k]) + " " + kindName(k);
        out += " (" + each + ")";
    }
    out += "\n";
    return out;
}

namespace {

const char* lineEnd(const Layout& layout) {
    return layout.crlf ? "\r\n" : "\n";
}

// A CSV line after its path (none in a summary): each column's item, then the fields of
// `more`, then the line end.
template <class Item>
void csvLine(std::string& out, const Layout& layout, Item&& item, const std::string& more = {}) {
    for (size_t k = 0; k < layout.columns.size(); ++k) {
        if (k || !layout.summary) out += ',';
        out += item(layout.columns[k]);
    }
    if (!more.empty()) out += (out.empty() || out.back() == '\n' ? "" : ",") + more;
    out += lineEnd(layout);
}

// The kinds' names or their files, comma-separated, for a CSV summary.
template <class Item>
std::string kindFields(Item&& item) {
    std::string out;
    for (size_t k = 0; k < 4; ++k) out += (k ? "," : "") + item(k);
    return out;
}

}  // namespace

std::string csvHeader(const Layout& layout) {
    std::string out = layout.summary ? "" : "path";
    const std::string more = !layout.kinds ? ""
                             : layout.summary
                                 ? kindFields([](size_t k) { return std::string(kindName(k)); })
                                 : "kind";
    csvLine(
        out, layout, [](Counter c) { return std::string(counters::kTable[c].name); }, more);
    return out;
}

void appendCsvRow(std::string& out, const FileRow& f, const Layout& layout) {
    csv::appendField(out, layout.toTerminal ? termtext::safe(f.path) : f.path);
    csvLine(
        out, layout, [&](Counter c) { return number(f.counts[c]); },
        layout.kinds ? kindName(static_cast<size_t>(f.kind)) : "");
}

std::string csvSummary(const Counts& totals, const std::array<int64_t, 4>& kinds,
                       const Layout& layout) {
    std::string out;
    csvLine(
        out, layout, [&](Counter c) { return number(totals[c]); },
        layout.kinds ? kindFields([&](size_t k) { return number(kinds[k]); }) : "");
    return out;
}

std::string csv(const Report& r, const Layout& layout) {
    std::string out = csvHeader(layout);
    if (layout.summary) return out + csvSummary(r.totals, r.kinds, layout);
    out.reserve(out.size() + r.files.size() * 80);
    for (const FileRow& f : r.files) appendCsvRow(out, f, layout);
    return out;
}

std::string jsonStart(const std::vector<std::string>& patterns, const Layout& layout) {
    bool valid = true;
    std::string out = "{\n  \"patterns\": [";
    for (size_t i = 0; i < patterns.size(); ++i)
        out += (i ? ", " : "") + jsonText(patterns[i], &valid);
    out += "],\n";
    if (!layout.summary) out += "  \"files\": [";
    return out;
}

void appendJsonRow(std::string& out, const FileRow& f, bool first) {
    bool valid = true;
    out += first ? "\n    {\"path\": " : ",\n    {\"path\": ";
    out += jsonText(f.path, &valid);
    if (!valid) out += ", \"path_hex\": \"" + hex(f.path) + "\"";
    out += ", " + jsonCounts(f.counts);
    out += ", \"kind\": \"" + std::string(kindName(static_cast<size_t>(f.kind))) + "\"}";
}

std::string jsonEnd(const Report& r, bool anyRows, const Layout& layout) {
    bool valid = true;
    std::string out;
    if (!layout.summary) out += anyRows ? "\n  ],\n" : "],\n";
    out += "  \"totals\": {" + jsonCounts(r.totals) + "},\n  \"kinds\": {";
    for (size_t k = 0; k < r.kinds.size(); ++k)
        out += std::string(k ? ", " : "") + "\"" + kindName(k) + "\": " + number(r.kinds[k]);
    out += "},\n  \"problems\": [";
    for (size_t i = 0; i < r.problems.size(); ++i) {
        const Problem& p = r.problems[i];
        out += i ? ",\n    {" : "\n    {";
        if (p.path.empty()) {
            out += "\"pattern\": " + jsonText(p.pattern, &valid);
        } else {
            out += "\"path\": " + jsonText(p.path, &valid);
            if (!valid) out += ", \"path_hex\": \"" + hex(p.path) + "\"";
        }
        out += ", \"problem\": " + jsonText(p.reason, &valid) + "}";
    }
    out += r.problems.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

std::string json(const Report& r, const Layout& layout) {
    std::string out = jsonStart(r.patterns, layout);
    if (!layout.summary)
        for (size_t i = 0; i < r.files.size(); ++i) appendJsonRow(out, r.files[i], i == 0);
    return out + jsonEnd(r, !r.files.empty(), layout);
}

}  // namespace report
