/*
 * Renders a timeline of word-count records as terminal text: tables by day or by run, a summary of
 * labelled rows and a bar chart. Both tables describe their columns as functions of a row number
 * and hand them to one renderer, which measures them, drops those that do not fit and writes the
 * lines; the string versions run the same code into a buffer. The tables accept an empty timeline,
 * while the summary and the chart read its first and last day and so need at least one. Table
 * cells and the chart heading are measured in terminal cells, not bytes.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "history/figures.h"
#include "history/history.h"
#include "platform/text/termtext.h"

namespace history {

namespace {

using figures::number;
using figures::signedNumber;

// Below this width the note column is left out; from it, the note keeps at least kShortestNote
// cells, for which the columns that can go make room.
constexpr int kNoteFrom = 60;
constexpr int kShortestNote = 8;
constexpr int kGap = 2;

// A column of a table: its cells are made row by row as the table is written, once to measure
// them and once to write them, so that a table of any length is never held.
struct Column {
    std::string head;
    bool left = false;  // aligned left, otherwise right
    int dropOrder = 0;  // columns that do not fit go first by this, lowest first; 0: never
    // Called twice for a row, so it has to return the same text both times or the padding no
    // longer matches the measured width.
    std::function<std::string(size_t row)> cell;
    int width = 0;
};

// The columns side by side; the note (safe text), last, takes what room is left. Columns with a
// drop order are left out, in that order, until the others fit the width with room for the note.
void render(std::vector<Column> columns, size_t rows,
            const std::function<std::string(size_t row)>& noteOf, const Shape& shape, Output& out) {
    // Every column is measured before one is dropped, so the choice below rests on real widths.
    // The heading counts too, which gives a table without rows its widths.
    for (Column& c : columns) {
        c.width = termtext::cells(c.head);
        for (size_t r = 0; r < rows; ++r) c.width = std::max(c.width, termtext::cells(c.cell(r)));
    }
    auto fixedWidth = [&] {
        // Starts one gap below zero because gaps lie only between columns: widths 10, 4 and 5 give
        // -2 + 12 + 6 + 7 = 23.
        int w = -kGap;
        for (const Column& c : columns) w += c.width + kGap;
        return w;
    };
    const bool withNote = shape.width >= kNoteFrom;
    // At a width of 80 the fixed columns may take 80 - 2 - 8 = 70 cells.
    const int fixedRoom = withNote ? shape.width - kGap - kShortestNote : shape.width;
    // Drops one column a pass and measures again. On equal drop orders the leftmost goes first;
    // when only columns with order 0 remain the loop ends, even if the table is still too wide.
    for (;;) {
        if (fixedWidth() <= fixedRoom) break;
        auto first = columns.end();
        for (auto it = columns.begin(); it != columns.end(); ++it)
            if (it->dropOrder > 0 && (first == columns.end() || it->dropOrder < first->dropOrder))
                first = it;
        if (first == columns.end()) break;
        columns.erase(first);
    }
    const int room = shape.width - fixedWidth() - kGap;
    // The note can still be left out of a wide terminal, when the columns that must stay leave it
    // fewer than kShortestNote cells.
    const bool notes = withNote && room >= kShortestNote;
    std::string line;
    // A negative count cast to size_t would become huge, hence the clamp to zero.
    auto pad = [&](int cells) { line.append(static_cast<size_t>(std::max(0, cells)), ' '); };
    auto write = [&](auto cellOf, std::string_view note) {
        line.clear();
        for (size_t c = 0; c < columns.size(); ++c) {
            if (c > 0) pad(kGap);
            const std::string s = cellOf(columns[c]);
            const int blank = columns[c].width - termtext::cells(s);
            if (!columns[c].left) pad(blank);
            line += s;
            if (columns[c].left) pad(blank);
        }
        if (notes) {
            pad(kGap);
            line += note;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += '\n';
        out += line;
    };
    write([](const Column& c) { return c.head; }, "Note");
    // The note is fetched only when it is shown. The shortened string is a temporary that outlives
    // the call, so the string_view inside write stays valid.
    for (size_t r = 0; r < rows; ++r)
        write([r](const Column& c) { return c.cell(r); },
              notes ? termtext::shortened(noteOf(r), room, shape.unicode) : std::string());
}

// The five count columns of a table, of the record each row shows (none: blank cells).
std::vector<Column> countColumns(const Records& rs,
                                 const std::function<std::optional<size_t>(size_t row)>& recordOf,
                                 std::function<std::string(size_t row)> added) {
    // The inner function copies recordOf and c but refers to rs, so the records must outlive the
    // columns. Both tables render before they return, which keeps that true.
    auto count = [&rs, recordOf](Count c) {
        return [&rs, recordOf, c](size_t row) {
            const std::optional<size_t> i = recordOf(row);
            return i ? number(rs.count(*i, c)) : std::string();
        };
    };
    // dayTable picks these by position, the first two ahead of the goal column and the rest after
    // it, so a change of order here shows there. Files go first when space is short, then lines,
    // then characters; words and added stay.
    return {{"Words", false, 0, count(kWords)},
            {"Added", false, 0, std::move(added)},
            {"Characters", false, 3, count(kCharacters)},
            {"Lines", false, 2, count(kLines)},
            {"Files", false, 1, count(kFiles)}};
}

constexpr const char* kNoFile = "no file";

}  // namespace

void dayTable(const Timeline& p, int64_t goal, const Shape& shape, Output& out) {
    // The stated return type keeps this a reference into the timeline; without it each cell would
    // copy a whole Day.
    auto dayOf = [&p](size_t row) -> const Day& { return p.days[row]; };
    std::vector<Column> counts = countColumns(
        p.records, [dayOf](size_t row) { return dayOf(row).last; },
        [dayOf](size_t row) -> std::string {
            const Day& d = dayOf(row);
            // A day whose runs found files but that has no earlier count to compare with stays
            // blank; "no file" is for a day on which no run found one.
            return d.added ? signedNumber(*d.added) : d.last ? "" : kNoFile;
        });
    std::vector<Column> columns{
        {"Date", true, 0, [dayOf](size_t row) { return figures::date(dayOf(row).number); }},
        {"Runs", false, 4,
         [dayOf](size_t row) { return number(static_cast<int64_t>(dayOf(row).runs)); }},
        counts[0],
        counts[1]};
    // Drop order 0 keeps the goal column at any width once a goal is set.
    if (goal > 0)
        columns.push_back({"Goal", true, 0, [dayOf, goal](size_t row) -> std::string {
                               return figures::goalCell(goalReached(dayOf(row), goal));
                           }});
    for (size_t k = 2; k < counts.size(); ++k) columns.push_back(counts[k]);
    render(
        std::move(columns), p.days.size(),
        [dayOf](size_t row) { return termtext::safe(dayOf(row).note); }, shape, out);
}

void runTable(const Timeline& p, const Shape& shape, Output& out) {
    const Records& rs = p.records;
    std::vector<Column> columns = countColumns(
        rs, [](size_t row) { return std::optional<size_t>(row); },
        [&p, &rs](size_t i) -> std::string {
            // Timeline::added gives no value both for a run without files and for the first run
            // with files. Testing the file count first tells them apart: "no file" for the one, a
            // blank for the other.
            if (rs.count(i, kFiles) == 0) return kNoFile;
            const std::optional<Difference> a = p.added(i);
            return a ? signedNumber(*a) : "";
        });
    columns.insert(columns.begin(),
                   {"Date", true, 0, [&rs](size_t i) { return figures::dateTime(rs, i, ' '); }});
    render(
        std::move(columns), rs.size(), [&rs](size_t i) { return termtext::safe(rs.note(i)); },
        shape, out);
}

std::string dayTable(const Timeline& p, int64_t goal, const Shape& shape) {
    Output out;
    dayTable(p, goal, shape, out);
    return out.text();
}

std::string runTable(const Timeline& p, const Shape& shape) {
    Output out;
    runTable(p, shape, out);
    return out.text();
}

namespace {

// The summary's rows of a target: where it stands, and the pace of the last weeks.
template <class Row>
void planRows(const Plan& plan, const Standing& st, Row& row) {
    using figures::plainNumber;
    std::string target = plainNumber(plan.target) + " words";
    if (plan.deadline) target += " by " + figures::date(*plan.deadline);
    if (const std::string days = figures::writingDays(plan); days != "every day")
        target += ", writing " + days;
    row("Target", target);
    row("Written",
        plainNumber(st.words) + " words, " +
            (st.reached ? "the target reached" : plainNumber(st.needed) + " still needed"));
    if (st.daysLeft) {
        std::string left;
        if (st.deadlinePassed)
            left = "none, the deadline has passed";
        else if (*st.daysLeft == 0)
            left = "no writing day left before the deadline";
        else
            left = figures::number(*st.daysLeft) +
                   (*st.daysLeft == 1 ? " writing day" : " writing days");
        // Follows whichever text was chosen above, as in "12 writing days: 450 words a writing
        // day".
        if (st.neededPerDay) left += ": " + plainNumber(*st.neededPerDay) + " words a writing day";
        row("Days left", left);
    }
    for (const Standing::Pace& pace : st.pace) {
        std::string text = "no writing day yet";
        // The sign is kept because a pace can be negative. The projected date is left out once the
        // target is reached.
        if (pace.perDay) {
            char perDay[64];
            std::snprintf(perDay, sizeof perDay, "%+.1f a writing day", *pace.perDay);
            text = perDay;
            if (!st.reached)
                text += pace.reachedOn ? ", the target on " + figures::date(*pace.reachedOn)
                                       : ", not at this pace";
        }
        row(pace.days == 7 ? "Pace 7 days" : "Pace 28 days", text);
    }
}

}  // namespace

std::string summaryText(const Timeline& p, const Summary& s) {
    auto days = [](int64_t n) { return number(n) + (n == 1 ? " day" : " days"); };
    std::string out = "\n";
    auto row = [&](const char* label, const std::string& value) {
        char head[16];
        // Pads the label to 14 characters so that the values line up; head has room for these and
        // the terminator, and a longer label than 15 would be cut.
        std::snprintf(head, sizeof head, "%-14s", label);
        out += head + value + "\n";
    };
    row("First day", figures::date(p.days.front().number));
    row("Last day", figures::date(p.days.back().number));
    std::string runs = number(static_cast<int64_t>(s.runs));
    if (s.runsWithoutFiles > 0)
        runs += ", " + number(static_cast<int64_t>(s.runsWithoutFiles)) + " found no file";
    row("Runs", runs);
    // The first day is not in the span, as it has nothing before it to compare with: a log from 1
    // March to 31 March spans 30 days.
    row("Days written", number(s.daysWritten) + " of " + days(s.daysSpanned) + " after the first");
    if (s.wordsAdded) {
        std::string added = signedNumber(*s.wordsAdded);
        // The average divides the net change by the days with a gain, not by the days spanned:
        // +500, +400 and -100 give 800 over 2 days, "+400.0 per day written". The test also
        // prevents a division by zero.
        if (s.daysWritten > 0) {
            char perDay[64];
            std::snprintf(perDay, sizeof perDay, "%+.1f",
                          static_cast<double>(*s.wordsAdded) / static_cast<double>(s.daysWritten));
            added += std::string(", ") + perDay + " per day written";
        }
        row("Words added", added);
    }
    if (s.bestDay) {
        const Day& best = p.days[*s.bestDay];
        row("Best day", figures::date(best.number) + " (" + signedNumber(*best.added) + " words)");
    }
    if (s.goal > 0) row("Goal", number(s.goal) + " words a day, reached on " + days(s.goalDays));
    std::string today = s.todayAdded ? signedNumber(*s.todayAdded) + " words" : "";
    // With a goal the row is always written, even when today has no count yet; without one, an
    // empty text leaves the row out.
    if (s.goal > 0) {
        if (today.empty()) today = "no words added yet";
        today += s.goalLeft > 0 ? ", " + figures::plainNumber(s.goalLeft) + " left for the goal"
                                : ", the goal reached";
    }
    if (!today.empty()) row("Today", today);
    row("Streak", days(s.streak) + (s.goal > 0 ? " at the goal" : ""));
    // Both ends count, hence the + 1: a streak of 3 that ends on day 100 began on day 98.
    if (s.longestStreak > 0)
        row("Longest", days(s.longestStreak) + ", " +
                           figures::date(s.longestEnd - s.longestStreak + 1) + " to " +
                           figures::date(s.longestEnd));
    if (s.standing) planRows(s.plan, *s.standing, row);
    return out;
}

namespace {

// Floor division, for days before 1970.
int64_t floorDiv(int64_t a, int64_t b) {
    // C++ division rounds toward zero, so one is taken off when there is a remainder and the signs
    // differ. For day 3, a Sunday, (3 - 4) / 7 would be 0 and put it in the week of the Monday
    // after it; the result here is -1.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// One way to group days into chart bars: key maps a day to the number of its bar, and label turns
// that number back into text. The two must agree on the numbering.
struct Period {
    const char* name;
    int64_t (*key)(DayNumber);  // consecutive periods have consecutive keys
    std::string (*label)(int64_t key);
};

int64_t monthKey(DayNumber d) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{d}}};
    // Months counted from year 0, so that December and the next January are neighbours: March 2024
    // is 2024 * 12 + 2 = 24290.
    return int64_t{static_cast<int>(ymd.year())} * 12 + static_cast<unsigned>(ymd.month()) - 1;
}

std::string yearLabel(int64_t year) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(year));
    return buf;
}

// Weeks from Monday: 1970-01-05, day 4, was one.
const Period kGroupings[] = {
    {"day", [](DayNumber d) { return d; }, figures::date},
    {"week (from Monday)", [](DayNumber d) { return floorDiv(d - 4, 7); },
     [](int64_t week) { return figures::date(week * 7 + 4); }},
    {"month", monthKey,
     [](int64_t month) {
         // Undoes monthKey: 24290 % 12 + 1 is 3 and 24290 / 12 is 2024, giving "2024-03".
         char buf[8];
         std::snprintf(buf, sizeof buf, "-%02d", static_cast<int>(month % 12 + 1));
         return yearLabel(month / 12) + buf;
     }},
    {"year", [](DayNumber d) { return monthKey(d) / 12; }, yearLabel},
};

// A bar of words gained, in eighths of a cell with block characters, or in '#'.
std::string gainBar(int64_t steps, bool unicode) {
    // Without block characters a step is a whole cell, so the caller must pass cells here and
    // eighths otherwise.
    if (!unicode) return std::string(static_cast<size_t>(steps), '#');
    std::string s;
    s.reserve(static_cast<size_t>(steps / 8 + 1) * 3);
    for (int64_t k = 0; k < steps / 8; ++k) s += "\u2588";
    // U+2589 to U+258F are seven eighths down to one eighth of a cell.
    if (const int rest = static_cast<int>(steps % 8); rest != 0) {
        // The three UTF-8 bytes of a partial block differ only in the last, which falls as the
        // block grows. For 19 steps, two full blocks are followed by a rest of 3 and the byte
        // 0x8D, which is U+258D, three eighths.
        s += "\xe2\x96";
        s += static_cast<char>(0x90 - rest);
    }
    return s;
}

// A bar of words lost, in whole cells of a light shade, or in '-'.
std::string lossBar(int64_t cells, bool unicode) {
    if (!unicode) return std::string(static_cast<size_t>(cells), '-');
    std::string s;
    for (int64_t k = 0; k < cells; ++k) s += "\u2591";
    return s;
}

}  // namespace

std::string chart(const Timeline& p, const Shape& shape, const Summary* summary) {
    // Bars start the day after the first, which has no earlier count to be compared with.
    const DayNumber from = p.days.front().number + 1, to = p.days.back().number;
    if (to < from) return "\nWords added: none yet, the log holds one day\n";
    // The finest period whose bars fit in the rows; years when nothing fits.
    const Period* period = &kGroupings[0];
    for (const Period& k : kGroupings) {
        period = &k;
        // For 90 days and 20 rows, days need 90 bars and weeks at most 14, so weeks are taken. The
        // row limit is at least 1.
        if (k.key(to) - k.key(from) + 1 <= std::max(1, shape.rows)) break;
    }
    const int64_t first = period->key(from);
    const size_t bars = static_cast<size_t>(period->key(to) - first + 1);
    // An empty entry means no count in that period, and prints no value; a net change of zero
    // prints "0" without a bar.
    std::vector<std::optional<Difference>> added(bars);
    for (const Day& d : p.days) {
        if (!d.added) continue;
        // The index cannot fall below zero: the first day is the only one before from, and
        // timelineOf never gives it an added count.
        std::optional<Difference>& a = added[static_cast<size_t>(period->key(d.number) - first)];
        a = a.value_or(0) + *d.added;
    }
    // With a deadline still ahead: the words each bar needs at the pace needed, its writing
    // days times the words a writing day needs.
    std::vector<Difference> needed;
    if (summary && summary->standing && summary->standing->neededPerDay) {
        // Goes through calendar days, not recorded ones, so days without a run count as well. At
        // 400 words a writing day, a week with five of them needs 2,000; a period cut off by
        // either end of the log needs only its days inside.
        needed.resize(bars);
        for (DayNumber d = from; d <= to; ++d)
            if (summary->plan.writingDays[static_cast<size_t>(weekday(d))])
                needed[static_cast<size_t>(period->key(d) - first)] +=
                    *summary->standing->neededPerDay;
    }
    std::vector<std::string> labels(bars), values(bars);
    // The scale is the largest of the needs, gains and losses, so neither a bar nor a mark can
    // pass the full width.
    Difference most = 0;
    for (Difference n : needed) most = std::max(most, n);
    bool losses = false;
    size_t labelWidth = 0, valueWidth = 0;
    for (size_t i = 0; i < bars; ++i) {
        labels[i] = period->label(first + static_cast<int64_t>(i));
        labelWidth = std::max(labelWidth, labels[i].size());
        if (!added[i]) continue;
        values[i] = signedNumber(*added[i]);
        valueWidth = std::max(valueWidth, values[i].size());
        most = std::max(most, *added[i] < 0 ? -*added[i] : *added[i]);
        losses = losses || *added[i] < 0;
    }

    // A bar of at least this many cells keeps the value and the label beside it.
    constexpr int kShortestBar = 8;
    const int width = std::max(1, shape.width);
    bool showValue = valueWidth > 0, showLabel = true;
    // The 2 stands for the spaces on either side of the bar. At width 80 with labels of 10 and
    // values of 6, the bar gets 80 - 16 - 2 = 62 cells.
    int barWidth = width - static_cast<int>(labelWidth + valueWidth) - 2;
    if (!showValue) barWidth = width - static_cast<int>(labelWidth) - 1;
    // Space is won back in steps: the value goes first, then the label, and then the bar has the
    // whole width.
    if (barWidth < kShortestBar)
        showValue = false, barWidth = width - static_cast<int>(labelWidth) - 1;
    if (barWidth < kShortestBar) showLabel = false, barWidth = width;

    // The longest heading that fits.
    const std::string per = std::string("Words added per ") + period->name;
    const std::string scale = most > 0 ? ", a full bar " + figures::plainNumber(most) : "";
    const std::string legend = !losses ? "" : shape.unicode ? ", \u2591 a loss" : ", - a loss";
    const char* markGlyph = shape.unicode ? "\u2502" : "|";
    const std::string markLegend =
        needed.empty() ? "" : std::string(", ") + markGlyph + " the pace needed";
    std::string heading = "Words added:";
    for (const std::string& h :
         {per + scale + legend + markLegend + ":", per + scale + markLegend + ":",
          per + markLegend + ":", per + scale + ":", per + ":"}) {
        if (termtext::cells(h) <= width) {
            heading = h;
            break;
        }
    }
    std::string out = "\n" + std::string(termtext::firstCells(heading, width)) + "\n";
    // Zero only when there is nothing to draw: the divisions below run only for a nonzero change
    // or a positive need, and either makes most positive.
    const long double mostWords = static_cast<long double>(most);
    for (size_t i = 0; i < bars; ++i) {
        std::string line;
        if (showLabel) line += labels[i] + " ";
        int64_t cellsUsed = 0;
        if (added[i] && *added[i] != 0) {
            const long double share =
                static_cast<long double>(*added[i] < 0 ? -*added[i] : *added[i]) / mostWords;
            if (*added[i] > 0) {
                // With 62 cells and block characters a full bar is 496 steps, and a gain of half
                // the scale is 248, or 31 cells. The minimum of 1 keeps the smallest gain visible.
                const int64_t steps = int64_t{barWidth} * (shape.unicode ? 8 : 1);
                const int64_t length = std::max<int64_t>(1, std::llround(share * steps));
                line += gainBar(length, shape.unicode);
                // A partial block still takes a whole cell, so the count is rounded up; the mark
                // and the value are placed by it.
                cellsUsed = shape.unicode ? (length + 7) / 8 : length;
            } else {
                cellsUsed = std::max<int64_t>(1, std::llround(share * barWidth));
                line += lossBar(cellsUsed, shape.unicode);
            }
        }
        if (!needed.empty() && needed[i] > 0) {
            // The mark of the pace needed, where the bar does not reach it.
            const long double share = static_cast<long double>(needed[i]) / mostWords;
            const int64_t at = std::clamp<int64_t>(std::llround(share * barWidth), 1, barWidth);
            if (cellsUsed < at) {
                // With the mark due in cell 20 and a bar of 12 cells, 7 spaces come first. A bar
                // that already reaches the cell hides the mark.
                line.append(static_cast<size_t>(at - 1 - cellsUsed), ' ');
                line += markGlyph;
                cellsUsed = at;
            }
        }
        if (showValue) {
            // Fills the rest of the bar, adds one space and aligns the value right: 31 of 62 cells
            // used and "+250" in a column of 6 give 31 + 1 + 2 = 34 spaces.
            line.append(
                static_cast<size_t>(barWidth - cellsUsed) + 1 + (valueWidth - values[i].size()),
                ' ');
            line += values[i];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

}  // namespace history
