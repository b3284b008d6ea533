#include "screen/panel.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "screen/lines.h"
#include "tally/tally.h"

namespace {

const char* const kFrameTop =
    "┌────────────┬────────────┬────────────┬────────────┬────────────┬────────────┐";
const char* const kFrameSep =
    "├────────────┼────────────┼────────────┼────────────┼────────────┼────────────┤";

// Rows 8 to 22 of the grid; every row is 79 cells, so column 80 is never touched.
const char* const kFrameRows[15] = {
    kFrameTop,
    "│ Characters │            │      :     │            │   spaces   │            │",
    "├────────────┼────────────┼────────────┼────────────┼────────────┴────────────┤",
    "│ Words      │            │      ?     │            │  programming languages  │",
    "├────────────┼────────────┼────────────┼────────────┼────────────┬────────────┤",
    "│ Lines      │            │ blank lines│            │c /*...*/   │            │",
    kFrameSep,
    "│ Files      │            │      =     │            │c/pascal{..}│            │",
    kFrameSep,
    "│ Commas     │            │      +     │            │pascal(*..*)│            │",
    kFrameSep,
    "│ Periods    │            │      -     │            │pascal   := │            │",
    kFrameSep,
    "│ tabs       │            │      !     │            │c/pascal ;  │            │",
    "└────────────┴────────────┴────────────┴────────────┴────────────┴────────────┘",
};

void writeCount(int64_t value) {
    char field[11];
    formatCount(value, field);
    dos::cprintf("%s", field);
}

}  // namespace

void formatCount(int64_t value, char (&field)[11]) {
    constexpr int64_t kTenDigits = 9999999999;
    if (value <= kTenDigits && value >= -999999999) {
        std::snprintf(field, sizeof field, "%10" PRId64, value);
        return;
    }
    // Magnitude as unsigned, so that the most negative value has one too.
    const bool negative = value < 0;
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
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
    const uint64_t whole = magnitude / unit;
    const unsigned tenth = static_cast<unsigned>(magnitude % unit / (unit / 10));
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%s%" PRIu64 ".%u%c", negative ? "-" : "", whole,
                                tenth, kUnits[u]);
    // Right-aligned in the field; n is at most 10 by the choice of unit.
    const int pad = n < 10 ? 10 - n : 0;
    std::memset(field, ' ', static_cast<size_t>(pad));
    std::memcpy(field + pad, text, static_cast<size_t>(10 - pad));
    field[10] = '\0';
}

void displayTotalFrame() {
    dos::textbackground(dos::BLUE);
    row = 8;
    col = 1;
    for (int r = 0; r < 15; ++r) {
        if (r > 0) ++row;
        dos::gotoxy(col, row);
        dos::cprintf("%s", kFrameRows[r]);
    }
    dos::textbackground(dos::BLUE);
}

void displayProgressBox() {
    row = 23;
    printc("┌─────────────────────────────┐");
    printc("│ Characters Read:            │");
    printc("└─────Press Esc to cancel─────┘");
}

void displayTotalValues() {
    const int64_t* const columns[3][7] = {
        {&totchars, &totwords, &totlines, &totfiles, &totcommas, &totperiods, &tottabs},
        {&totcolon, &totquest, &totblanks, &totequal, &totplus, &totminus, &totexcla},
        // Row 11 of the right-hand column is the "programming languages" heading.
        {&totspaces, nullptr, &totccom, &totbraces, &totpascom, &totpaseq, &totsemis},
    };
    row = 9;
    col = 16;
    dos::textbackground(dos::GREEN);
    for (int c = 0; c < 3; ++c) {
        if (c > 0) {
            row = 9;
            col += 26;
        }
        for (int r = 0; r < 7; ++r) {
            if (r > 0) row += 2;
            dos::gotoxy(col, row);
            if (columns[c][r] != nullptr) writeCount(*columns[c][r]);
        }
    }
    dos::textbackground(dos::BLUE);
}
