#include "screen/panel.h"

#include <cstring>
#include <string>

#include "counters/counters.h"
#include "platform/console/console.h"
#include "screen/lines.h"

namespace {

// The grid on rows 8 to 22: a value row for each of the seven rows of counters, with rules
// between; every row is 79 cells, so column 80 is never touched.
const char* const kFrameTop =
    "┌────────────┬────────────┬────────────┬────────────┬────────────┬────────────┐";
const char* const kFrameSep =
    "├────────────┼────────────┼────────────┼────────────┼────────────┼────────────┤";
const char* const kFrameBottom =
    "└────────────┴────────────┴────────────┴────────────┴────────────┴────────────┘";
// The rules around the heading that stands in the right-hand column's second row.
const char* const kFrameAboveHeading =
    "├────────────┼────────────┼────────────┼────────────┼────────────┴────────────┤";
const char* const kFrameBelowHeading =
    "├────────────┼────────────┼────────────┼────────────┼────────────┬────────────┤";
const char* const kHeading = "  programming languages  ";  // label and value cell together
constexpr int kGridRows = 7;
constexpr int kHeadingRow = 1;

// Value row r of the grid: each column's label and blank value cell, from the counter table.
std::string valueRow(int r) {
    const char* labels[3] = {};
    for (const counters::CounterInfo& c : counters::kTable)
        if (c.row == r) labels[c.column] = c.label;
    std::string line = "│";
    for (int column = 0; column < 3; ++column) {
        if (labels[column] == nullptr) {
            line += kHeading;
        } else {
            line += labels[column];
            line += "│            ";
        }
        line += "│";
    }
    return line;
}

// What the value cells and the progress cell show, so that a redraw writes only what changed;
// unknown until the frame and the box are drawn.
int64_t shownValue[counters::kCounterCount];
bool valuesShown = false;
bool panelDrawn = false;  // the frame has been drawn in this run
int64_t shownProgress = 0;
bool progressShown = false;
int64_t progressWriteCount = 0;

// Writes the decimal digits of v ending just before end, two at a time; returns the first.
char* putDigits(uint64_t v, char* end) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (v >= 100) {
        end -= 2;
        std::memcpy(end, kPairs + 2 * (v % 100), 2);
        v /= 100;
    }
    if (v >= 10) {
        end -= 2;
        std::memcpy(end, kPairs + 2 * v, 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

}  // namespace

void formatCount(int64_t value, char (&field)[11]) {
    constexpr int64_t kTenDigits = 9999999999;
    // Magnitude as unsigned, so that the most negative value has one too.
    const bool negative = value < 0;
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Written in place from the right: the text is at most 10 characters by the choice of unit.
    std::memcpy(field, "          ", 11);
    char* const end = field + 10;
    char* start;
    if (value <= kTenDigits && value >= -999999999) {
        start = putDigits(magnitude, end);
    } else {
        // The smallest unit that leaves an integer part of at most 7 digits (6 with a sign):
        // integer part, ".", one decimal and the unit letter fit 10 cells.
        const uint64_t limit = negative ? 1000000 : 10000000;
        static const char kUnits[] = "KMGTPE";
        uint64_t unit = 1000;
        int u = 0;
        while (magnitude / unit >= limit && u < 5) {
            unit *= 1000;
            ++u;
        }
        char* p = end;
        *--p = kUnits[u];
        *--p = static_cast<char>('0' + magnitude % unit / (unit / 10));
        *--p = '.';
        start = putDigits(magnitude / unit, p);
    }
    if (negative) *--start = '-';
}

bool totalsOnScreen() {
    return panelDrawn;
}

void displayTotalFrame() {
    valuesShown = false;
    panelDrawn = true;
    dos::textbackground(dos::BLUE);
    row = 8;
    col = 1;
    for (int r = 0; r < 2 * kGridRows + 1; ++r) {
        if (r > 0) ++row;
        dos::gotoxy(col, row);
        std::string line;
        if (r % 2 == 1)
            line = valueRow(r / 2);
        else if (r == 0)
            line = kFrameTop;
        else if (r == 2 * kGridRows)
            line = kFrameBottom;
        else if (r == 2 * kHeadingRow)
            line = kFrameAboveHeading;
        else if (r == 2 * kHeadingRow + 2)
            line = kFrameBelowHeading;
        else
            line = kFrameSep;
        dos::cprintf("%s", line.c_str());
    }
    dos::textbackground(dos::BLUE);
}

void displayProgressBox() {
    progressShown = false;
    row = 23;
    printc("┌─────────────────────────────┐");
    printc("│ Characters Read:            │");
    printc("└─────Press Esc to cancel─────┘");
}

void displayTotalValues() {
    dos::textbackground(dos::GREEN);
    for (int id = 0; id < counters::kCounterCount; ++id) {
        const int64_t value = totals[id];
        if (valuesShown && shownValue[id] == value) continue;
        shownValue[id] = value;
        char field[11];
        formatCount(value, field);
        const counters::CounterInfo& c = counters::kTable[id];
        dos::gotoxy(16 + 26 * c.column, 9 + 2 * c.row);
        dos::cputsAscii(field, 10);
    }
    valuesShown = true;
    // Where writing every cell would have left it: after the last one.
    row = 21;
    col = 68;
    dos::gotoxy(78, 21);
    dos::textbackground(dos::BLUE);
}

void showProgress(int64_t total) {
    if (progressShown && shownProgress == total) return;
    progressShown = true;
    shownProgress = total;
    ++progressWriteCount;
    char field[11];
    formatCount(total, field);
    dos::gotoxy(44, 24);
    dos::textbackground(dos::CYAN);
    dos::cputsAscii(field, 10);
    dos::textbackground(dos::BLUE);
}

int64_t progressWrites() {
    return progressWriteCount;
}
