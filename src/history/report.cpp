#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "history/history.h"
#include "platform/text/celltext.h"

namespace history {

namespace {

std::string number(int64_t v) {
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// A difference of two totals, which may not fit in 64 bits: "+12", "-3", or "0".
std::string signedDifference(int64_t to, int64_t from) {
    __int128 d = static_cast<__int128>(to) - from;
    if (d == 0) return "0";
    const char sign = d < 0 ? '-' : '+';
    unsigned __int128 m = d < 0 ? -static_cast<unsigned __int128>(d) : d;
    std::string digits;
    for (; m != 0; m /= 10) digits += static_cast<char>('0' + static_cast<int>(m % 10));
    digits += sign;
    return std::string(digits.rbegin(), digits.rend());
}

std::string twoDigits(int v) {
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

std::string dateOf(const Record& r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-", r.year);
    return buf + twoDigits(r.month) + "-" + twoDigits(r.day);
}

std::string timeOf(const Record& r) {
    return twoDigits(r.hour) + ":" + twoDigits(r.minute);
}

int64_t dayNumber(const Record& r) {
    using namespace std::chrono;
    const year_month_day ymd{year{r.year}, month{static_cast<unsigned>(r.month)},
                             day{static_cast<unsigned>(r.day)}};
    return sys_days{ymd}.time_since_epoch().count();
}

int64_t wordsOf(const Record& r) {
    return r.counts[kWords];
}

// The note for the terminal: control characters, which could move the cursor or change the
// colours, are shown as '?'.
std::string displayNote(std::string_view note) {
    std::string out;
    for (size_t i = 0; i < note.size();) {
        const size_t n = static_cast<size_t>(dos::cellBytes(note.data() + i, note.size() - i));
        const auto b0 = static_cast<unsigned char>(note[i]);
        const auto b1 = n > 1 ? static_cast<unsigned char>(note[i + 1]) : 0;
        const bool control = (n == 1 && (b0 < 0x20 || (b0 >= 0x7f && b0 < 0xa0))) ||
                             (n == 2 && b0 == 0xc2 && b1 < 0xa0);
        if (control)
            out += '?';
        else
            out.append(note.substr(i, n));
        i += n;
    }
    return out;
}

void padLeft(std::string& out, std::string_view s, size_t width) {
    if (s.size() < width) out.append(width - s.size(), ' ');
    out.append(s);
}

// Runs of consecutive records that share a key, in file order.
struct Group {
    size_t first, last;  // indexes of the first and last record
};

template <typename Key>
std::vector<Group> groupsBy(const std::vector<Record>& records, Key key) {
    std::vector<Group> groups;
    for (size_t i = 0; i < records.size(); ++i) {
        if (groups.empty() || key(records[i]) != key(records[groups.back().last]))
            groups.push_back({i, i});
        else
            groups.back().last = i;
    }
    return groups;
}

std::string bar(int64_t units, bool unicode) {
    if (!unicode) return std::string(static_cast<size_t>(units), '#');
    std::string s;
    for (int64_t k = 0; k < units / 8; ++k) s += "\u2588";
    // U+2589 to U+258F are seven eighths down to one eighth of a cell.
    if (const int rest = static_cast<int>(units % 8); rest != 0) {
        s += "\xe2\x96";
        s += static_cast<char>(0x90 - rest);
    }
    return s;
}

}  // namespace

std::string table(const std::vector<Record>& records) {
    const char* const heads[] = {"Files", "Lines", "Words", "Characters", "Added"};
    const int columns[] = {kFiles, kLines, kWords, kCharacters};
    std::vector<std::string> notes;
    notes.reserve(records.size());
    size_t noteWidth = 4;
    size_t widths[5];
    for (int c = 0; c < 5; ++c) widths[c] = std::string_view(heads[c]).size();
    std::vector<std::string> added(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        notes.push_back(displayNote(trimmedNote(records[i])));
        noteWidth = std::max(noteWidth, static_cast<size_t>(dos::cellWidth(notes.back())));
        for (int c = 0; c < 4; ++c)
            widths[c] = std::max(widths[c], number(records[i].counts[columns[c]]).size());
        if (i > 0) {
            added[i] = signedDifference(wordsOf(records[i]), wordsOf(records[i - 1]));
            widths[4] = std::max(widths[4], added[i].size());
        }
    }
    std::string out;
    out.reserve(records.size() * (40 + noteWidth));
    auto note = [&](std::string_view s) {
        out += "  ";
        out += s;
        out.append(noteWidth - static_cast<size_t>(dos::cellWidth(s)), ' ');
    };
    out += "Date            ";
    note("Note");
    for (int c = 0; c < 5; ++c) {
        out += "  ";
        padLeft(out, heads[c], widths[c]);
    }
    out += '\n';
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        out += dateOf(r) + " " + timeOf(r);
        note(notes[i]);
        for (int c = 0; c < 4; ++c) {
            out += "  ";
            padLeft(out, number(r.counts[columns[c]]), widths[c]);
        }
        if (i > 0) {
            out += "  ";
            padLeft(out, added[i], widths[4]);
        } else {
            while (out.back() == ' ') out.pop_back();
        }
        out += '\n';
    }
    return out;
}

std::string summary(const std::vector<Record>& records) {
    const Record& first = records.front();
    const Record& last = records.back();
    // The span counts calendar days: a log from the 1st to the 22nd spans 21 days of work.
    const int64_t span = std::max<int64_t>(1, dayNumber(last) - dayNumber(first));
    const std::vector<Group> days = groupsBy(records, dayNumber);
    // A day's words are those of its last record less those of the previous day's last record;
    // the first day counts from the first record.
    size_t best = 0;
    __int128 bestAdded = 0;
    for (size_t g = 0; g < days.size(); ++g) {
        const int64_t before = wordsOf(records[g == 0 ? 0 : days[g - 1].last]);
        const __int128 a = static_cast<__int128>(wordsOf(records[days[g].last])) - before;
        if (g == 0 || a > bestAdded) best = g, bestAdded = a;
    }
    const int64_t bestBefore = wordsOf(records[best == 0 ? 0 : days[best - 1].last]);
    const Record& bestDay = records[days[best].last];

    const std::string added = signedDifference(wordsOf(last), wordsOf(first));
    const double perDay =
        (static_cast<double>(wordsOf(last)) - static_cast<double>(wordsOf(first))) /
        static_cast<double>(span);
    char perDayText[64];
    if (added == "0")
        std::snprintf(perDayText, sizeof perDayText, "0");
    else
        std::snprintf(perDayText, sizeof perDayText, "%+.1f", perDay);

    std::string out = "\n";
    out += "First run    " + dateOf(first) + " " + timeOf(first) + "\n";
    out += "Last run     " + dateOf(last) + " " + timeOf(last) + "\n";
    out += "Runs         " + number(static_cast<int64_t>(records.size())) + "\n";
    out += "Words added  " + added + " (" + number(wordsOf(first)) + " to " +
           number(wordsOf(last)) + ")\n";
    out += std::string("Per day      ") + perDayText + " over " + number(span) +
           (span == 1 ? " day\n" : " days\n");
    out += "Best day     " + dateOf(bestDay) + " (" +
           signedDifference(wordsOf(bestDay), bestBefore) + " words)\n";
    return out;
}

std::string chart(const std::vector<Record>& records, const ChartShape& shape) {
    struct Unit {
        const char* name;
        int64_t (*key)(const Record&);
        std::string (*label)(const Record&);
    };
    static const Unit units[] = {
        {"record", nullptr, [](const Record& r) { return dateOf(r) + " " + timeOf(r); }},
        {"day", dayNumber, dateOf},
        {"month", [](const Record& r) { return int64_t{r.year} * 12 + r.month; },
         [](const Record& r) { return dateOf(r).substr(0, 7); }},
        {"year", [](const Record& r) { return int64_t{r.year}; },
         [](const Record& r) { return dateOf(r).substr(0, 4); }},
    };
    // The finest unit whose bars fit in the rows; years when nothing fits.
    const Unit* unit = &units[0];
    std::vector<Group> groups;
    for (const Unit& u : units) {
        unit = &u;
        if (u.key == nullptr) {
            groups.clear();
            for (size_t i = 0; i < records.size(); ++i) groups.push_back({i, i});
        } else {
            groups = groupsBy(records, u.key);
        }
        if (groups.size() <= static_cast<size_t>(std::max(1, shape.rows))) break;
    }

    int64_t most = 0;
    size_t valueWidth = 0, labelWidth = 0;
    for (const Group& g : groups) {
        most = std::max(most, wordsOf(records[g.last]));
        valueWidth = std::max(valueWidth, number(wordsOf(records[g.last])).size());
        labelWidth = std::max(labelWidth, unit->label(records[g.last]).size());
    }
    // A bar of at least this many cells keeps the value and the label beside it.
    constexpr int kShortestBar = 8;
    const int width = std::max(1, shape.width);
    bool showValue = true, showLabel = true;
    int barWidth = width - static_cast<int>(labelWidth + valueWidth) - 2;
    if (barWidth < kShortestBar)
        showValue = false, barWidth = width - static_cast<int>(labelWidth) - 1;
    if (barWidth < kShortestBar) showLabel = false, barWidth = width;
    const int64_t steps = int64_t{barWidth} * (shape.unicode ? 8 : 1);

    // The longest heading that fits.
    const std::string per = std::string("one bar per ") + unit->name;
    std::vector<std::string> headings;
    if (most > 0) headings.push_back("Words, " + per + ", a full bar " + number(most) + ":");
    headings.push_back("Words, " + per + ":");
    headings.push_back("Words:");
    std::string heading = headings.back().substr(0, static_cast<size_t>(width));
    for (const std::string& h : headings) {
        if (h.size() <= static_cast<size_t>(width)) {
            heading = h;
            break;
        }
    }
    std::string out = "\n" + heading + "\n";
    for (const Group& g : groups) {
        const Record& r = records[g.last];
        const int64_t words = wordsOf(r);
        int64_t length = 0;
        if (words > 0) {
            const double share = static_cast<double>(words) / static_cast<double>(most);
            length = std::max<int64_t>(1, std::llround(share * static_cast<double>(steps)));
        }
        std::string line;
        if (showLabel) line += unit->label(r) + " ";
        line += bar(length, shape.unicode);
        if (showValue) {
            const int64_t cellsUsed = shape.unicode ? (length + 7) / 8 : length;
            line.append(static_cast<size_t>(barWidth - cellsUsed) + 1, ' ');
            padLeft(line, number(words), valueWidth);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string csv(const std::vector<Record>& records) {
    std::string out =
        "time,note,characters,words,lines,files,commas,periods,tabs,colons,questions,"
        "blank_lines,equals,plus,minus,exclamations,spaces,c_comments,braces,pascal_comments,"
        "assignments,semicolons\r\n";
    out.reserve(out.size() + records.size() * 120);
    for (const Record& r : records) {
        out += dateOf(r) + "T" + timeOf(r) + ",";
        const std::string_view note = trimmedNote(r);
        if (note.find_first_of(",\"\r\n") == std::string_view::npos) {
            out += note;
        } else {
            out += '"';
            for (char c : note) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
        for (int64_t v : r.counts) {
            out += ',';
            out += number(v);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace history
