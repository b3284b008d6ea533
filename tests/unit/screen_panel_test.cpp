// The totals grid, the "Characters Read" box and the value cells on the test console.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "counters/counters.h"
#include "platform/console/console.h"
#include "screen/lines.h"
#include "screen/panel.h"
#include "support/test_console.h"

namespace {

using dos::testing::cellAt;
using dos::testing::rowText;

// Cells x0..x1 of row y as UTF-8.
std::string cells(int x0, int x1, int y) {
    // Both ends are included, and an x1 below x0 gives an empty string.
    std::string s;
    for (int x = x0; x <= x1; ++x) {
        char32_t c = cellAt(x, y).ch;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else {  // the box characters are all three-byte UTF-8
            // U+2502, the vertical bar, becomes E2 94 82. A character from U+0080 to U+07FF needs
            // two bytes and would come out wrong here.
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dos::testing::useTestConsole();
        dos::textcolor(dos::WHITE);
        // The background must be set before clrscr, which fills the screen with the current
        // colour. Any cell the panel does not paint then stays magenta.
        dos::textbackground(dos::MAGENTA);  // column 80 keeps this: the grid never touches it
        dos::clrscr();
        // The counters are global, so values left by an earlier test would otherwise carry over
        // into this one.
        zeroCounters();
        displayTotalFrame();
        displayProgressBox();
    }
};

TEST_F(PanelTest, FrameRowsAndColours) {
    const char* const expected[15] = {
        "┌────────────┬────────────┬────────────┬────────────┬────────────┬────────────┐",
        "│ Characters │            │      :     │            │   spaces   │            │",
        "├────────────┼────────────┼────────────┼────────────┼────────────┴────────────┤",
        "│ Words      │            │      ?     │            │  programming languages  │",
        "├────────────┼────────────┼────────────┼────────────┼────────────┬────────────┤",
        "│ Lines      │            │ blank lines│            │c /*...*/   │            │",
        "├────────────┼────────────┼────────────┼────────────┼────────────┼────────────┤",
        "│ Files      │            │      =     │            │c/pascal{..}│            │",
        "├────────────┼────────────┼────────────┼────────────┼────────────┼────────────┤",
        "│ Commas     │            │      +     │            │pascal(*..*)│            │",
        "├────────────┼────────────┼────────────┼────────────┼────────────┼────────────┤",
        "│ Periods    │            │      -     │            │pascal   := │            │",
        "├────────────┼────────────┼────────────┼────────────┼────────────┼────────────┤",
        "│ tabs       │            │      !     │            │c/pascal ;  │            │",
        "└────────────┴────────────┴────────────┴────────────┴────────────┴────────────┘",
    };
    for (int y = 8; y <= 22; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(cells(1, 79, y), expected[y - 8]);
        EXPECT_EQ(cellAt(80, y).bg, dos::MAGENTA);
        for (int x = 1; x <= 79; ++x) ASSERT_EQ(cellAt(x, y).bg, dos::BLUE) << x;
    }
    // SetUp drew the progress box after the frame, so the frame is drawn once more to see the row
    // it leaves by itself: 22, its last line, directly above the box.
    displayTotalFrame();
    EXPECT_EQ(row, 22);
}

TEST_F(PanelTest, ProgressBoxIsCentredWithItsCellBlank) {
    // The box is 31 cells wide, so it starts at (80 - 31) / 2 + 1 = 25 and ends at 55.
    EXPECT_EQ(cells(25, 55, 23), "┌─────────────────────────────┐");
    EXPECT_EQ(cells(25, 55, 24), "│ Characters Read:            │");
    EXPECT_EQ(cells(25, 55, 25), "└─────Press Esc to cancel─────┘");
    EXPECT_EQ(cellAt(24, 24).bg, dos::MAGENTA);
    EXPECT_EQ(cellAt(25, 24).bg, dos::BLUE);
    EXPECT_EQ(cellAt(56, 24).bg, dos::MAGENTA);
}

TEST_F(PanelTest, ValuesGoToTheirCellsWhiteOnGreen) {
    // Each counter gets its own value, 101 to 120, so two swapped cells cannot pass. Three digits
    // after seven blanks fill the ten-cell field.
    for (int k = 0; k < 20; ++k) totals[k] = 101 + k;
    displayTotalValues();
    // Row, column, counter index, in the order of the record.
    struct Place {
        // The fields start at columns 16, 42 and 68, on every second row from 9 to 21. The third
        // group skips row 11, where the heading cell spans both columns, so counter 15 goes to row
        // 13.
        int y, x, k;
    } places[] = {{9, 16, 0},   {11, 16, 1},  {13, 16, 2},  {15, 16, 3},  {17, 16, 4},
                  {19, 16, 5},  {21, 16, 6},  {9, 42, 7},   {11, 42, 8},  {13, 42, 9},
                  {15, 42, 10}, {17, 42, 11}, {19, 42, 12}, {21, 42, 13}, {9, 68, 14},
                  {13, 68, 15}, {15, 68, 16}, {17, 68, 17}, {19, 68, 18}, {21, 68, 19}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.k);
        EXPECT_EQ(cells(p.x, p.x + 9, p.y), "       " + std::to_string(101 + p.k));
        for (int x = p.x; x < p.x + 10; ++x) ASSERT_EQ(cellAt(x, p.y).bg, dos::GREEN) << x;
        // A grid cell is twelve wide and the value takes the middle ten, so one blue cell must
        // remain on each side.
        EXPECT_EQ(cellAt(p.x - 1, p.y).bg, dos::BLUE);
        EXPECT_EQ(cellAt(p.x + 10, p.y).bg, dos::BLUE);
    }
    EXPECT_EQ(cells(54, 78, 11), "  programming languages  ");
    for (int x = 54; x <= 78; ++x) EXPECT_EQ(cellAt(x, 11).bg, dos::BLUE) << x;
    // Afterwards output is blue again.
    dos::gotoxy(1, 1);
    dos::cprintf("z");
    EXPECT_EQ(cellAt(1, 1).bg, dos::BLUE);
}

TEST_F(PanelTest, WideValuesKeepTheBarsIntact) {
    // The values lie on both sides of the ten-character limit: 9999999999 just fits, 10000000000
    // is one digit too long, and -999999999 fills the field with its sign.
    const int64_t values[] = {9999999999, 10000000000, INT64_MAX, INT64_MIN, -999999999};
    for (int64_t v : values) {
        SCOPED_TRACE(v);
        for (int64_t& c : totals) c = v;
        displayTotalValues();
        for (int y = 9; y <= 21; y += 2) {
            for (int x : {1, 14, 27, 40, 53, 79}) ASSERT_EQ(cellAt(x, y).ch, U'│') << x << "," << y;
            // Row 11 has no bar at column 66 because its last two cells are merged.
            if (y != 11) {
                ASSERT_EQ(cellAt(66, y).ch, U'│') << y;
            }
        }
    }
}

TEST(FormatCount, TenDigitsPlainLongerCompact) {
    // A value that does not fit in ten characters is cut, not rounded, to one decimal in the
    // smallest unit that fits: 12345678901 gives 12345.6M. INT64_MAX just fits as 9223372.0T, but
    // the minus sign makes INT64_MIN one character too long for T, so it moves on to P.
    struct Case {
        int64_t value;
        const char* field;
    } cases[] = {
        {0, "         0"},
        {42, "        42"},
        {9999999999, "9999999999"},
        {-999999999, "-999999999"},
        {10000000000, "  10000.0M"},
        {12345678901, "  12345.6M"},
        {99999999999999, "  99999.9G"},
        {INT64_MAX, "9223372.0T"},
        {-1000000000, "  -1000.0M"},
        {INT64_MIN, "  -9223.3P"},
    };
    for (const Case& c : cases) {
        // Ten characters and the terminating null.
        char field[11];
        formatCount(c.value, field);
        EXPECT_STREQ(field, c.field) << c.value;
    }
    // Every length of plain value, written as printf writes it.
    std::mt19937_64 gen(11);
    // The fixed seed gives the same values on every run, so a failure can be repeated.
    for (int round = 0; round < 2000; ++round) {
        int64_t v = int64_t(gen() % 10000000000);
        // Up to nine divisions by ten spread the lengths from ten digits down to one; without them
        // nearly every value would have nine or ten.
        for (int d = int(gen() % 10); d > 0; --d) v /= 10;
        // Every third value is made negative and held to nine digits, so that with its sign it
        // still fits in ten characters and must be written plain.
        if (round % 3 == 0) v = -(v % 1000000000);
        char field[11], expected[32];
        formatCount(v, field);
        std::snprintf(expected, sizeof expected, "%10lld", static_cast<long long>(v));
        ASSERT_STREQ(field, expected) << v;
    }
}

}  // namespace
