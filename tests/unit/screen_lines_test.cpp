// The cursor model, the exits, the row-7 error screen and the closing notice on the test console.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/console/console.h"
#include "platform/files/textfile.h"
#include "platform/process/process.h"
#include "screen/lines.h"
#include "support/test_console.h"
#include "support/test_exit.h"
#include "support/test_program.h"

namespace {

using dos::testing::cellAt;
using dos::testing::rowText;

// The repeated unit is a string, not a char, because a box character such as "─" takes three bytes
// in UTF-8. Zero or a negative n gives an empty string.
std::string repeat(const char* s, int n) {
    std::string r;
    for (int k = 0; k < n; ++k) r += s;
    return r;
}

class LinesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dos::testing::startProgramTest();
        dos::testing::clearToRunScreen();
    }
    void TearDown() override { dos::testing::trapExit(false); }

    // Runs f, which must end the program, and returns the exit status.
    static int exitStatusOf(const std::function<void()>& f) {
        // The qualified name picks the helper in dos::testing; an unqualified call would find this
        // static member again and recurse without end.
        const int status = dos::testing::exitStatusOf(f);
        EXPECT_NE(status, dos::testing::kReturned) << "the program did not end";
        return status;
    }
};

TEST_F(LinesTest, PrintcCentresByLengthAndStepsRowOnce) {
    // The columns follow (80 - length) / 2 + 1 with division that truncates toward zero. 33 gives
    // 47 / 2 + 1 = 24, 81 gives 0 + 1 = 1, and 84 gives -2 + 1 = -1.
    struct Case {
        int length;
        int column;  // where col ends up; below 1 the move is ignored
    } cases[] = {{33, 24}, {69, 6}, {78, 2}, {79, 1}, {80, 1}, {81, 1}, {82, 0}, {83, 0}, {84, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        dos::clrscr();
        // Parking the cursor away from row 10 makes an ignored move visible, since the text then
        // lands on row 3.
        dos::gotoxy(5, 3);
        dos::cprintf("ab");  // the console cursor now stands at (7, 3)
        row = 10;
        printc(std::string(static_cast<size_t>(c.length), 'x').c_str());
        EXPECT_EQ(col, c.column);
        // The row steps by one even when the text wraps, so it counts printed lines and not screen
        // rows used.
        EXPECT_EQ(row, 11);
        if (c.column >= 1) {
            EXPECT_EQ(cellAt(c.column, 10).ch, U'x');
            if (c.column > 1) {
                EXPECT_EQ(cellAt(c.column - 1, 10).ch, U' ');
            }
            // An 81-character text wraps its last character to the next row.
            EXPECT_EQ(cellAt(1, 11).ch, c.length == 81 ? U'x' : U' ');
        } else {
            // Written from where the previous output ended, wrapping at column 80.
            EXPECT_EQ(cellAt(7, 3).ch, U'x');
            EXPECT_EQ(cellAt(6, 3).ch, U'b');
            // Starting at column 7, row 3 takes 74 cells and the rest goes to row 4. For 82
            // characters that leaves 8, so the last one stands at 7 + 82 - 81 = 8 and column 9 is
            // blank.
            EXPECT_EQ(cellAt(7 + c.length - 81, 4).ch, U'x');
            EXPECT_EQ(cellAt(7 + c.length - 80, 4).ch, U' ');
            EXPECT_EQ(cellAt(1, 10).ch, U' ');
        }
    }
}

TEST_F(LinesTest, PrintcWritesPercentLiterallyAndCountsCells) {
    row = 5;
    printc("100% ünïcode");  // 12 cells, 14 bytes
    // Twelve cells give (80 - 12) / 2 + 1 = 35; centring by the 14 bytes would give 34.
    EXPECT_EQ(col, 35);
    // Both substr arguments count bytes: 34 single-byte blanks come first, then the 14 bytes of
    // the text.
    EXPECT_EQ(rowText(5).substr(34, 14), "100% ünïcode");
}

TEST_F(LinesTest, LnPastTheScreenLeavesTheCursorAndStillSteps) {
    dos::gotoxy(3, 4);
    // Row 26 is one below the 25-row screen, so the move has no valid target.
    row = 26;
    col = 1;
    ln();
    EXPECT_EQ(row, 27);
    EXPECT_EQ(dos::wherex(), 3);
    EXPECT_EQ(dos::wherey(), 4);
}

TEST_F(LinesTest, ExiterGoesTwoRowsDownWhenItCan) {
    struct Case {
        // The cursor goes to column 1 two rows down only if that row exists: 23 reaches 25, while
        // 24 and 25 would pass the bottom and keep column 10. Status -1 arrives as 255 because an
        // exit status keeps only its low eight bits.
        int fromRow, status, expectX, expectY, expectStatus;
    } cases[] = {{23, -1, 1, 25, 255}, {24, 0, 10, 24, 0}, {25, -1, 10, 25, 255}, {5, 0, 1, 7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromRow);
        dos::gotoxy(10, c.fromRow);
        EXPECT_EQ(exitStatusOf([&] { exiter(c.status); }), c.expectStatus);
        EXPECT_EQ(dos::wherex(), c.expectX);
        EXPECT_EQ(dos::wherey(), c.expectY);
    }
}

TEST_F(LinesTest, ErrorScreenWritesRowsSevenNineElevenAndEnds255) {
    // Text on row 8, between two message rows, shows that the error screen leaves the rows it does
    // not write alone.
    dos::gotoxy(1, 8);
    dos::cprintf("keep");
    EXPECT_EQ(exitStatusOf([] { errorScreen("first line", "second line"); }), 255);
    EXPECT_EQ(rowText(7).substr(0, 10), "first line");
    EXPECT_EQ(rowText(8).substr(0, 4), "keep");
    EXPECT_EQ(rowText(9).substr(0, 11), "second line");
    EXPECT_EQ(rowText(11).substr(0, 29), "Please correct and try again.");
    EXPECT_EQ(dos::wherex(), 1);
    EXPECT_EQ(dos::wherey(), 13);
}

TEST_F(LinesTest, ClosingNoticeBoxCellsColoursCursorAndStatus) {
    // A green background and stray text beforehand prove that the notice sets its own colours and
    // clears the whole screen.
    dos::textbackground(dos::GREEN);
    dos::gotoxy(1, 1);
    dos::cprintf("left over");
    EXPECT_EQ(exitStatusOf([] { giveShareWareMessage(); }), 0);
    for (int y = 1; y <= 25; ++y) {
        for (int x = 1; x <= 80; ++x) {
            // The box is 69 columns wide, so centring puts its left edge at (80 - 69) / 2 + 1 = 6
            // and its right edge at 74.
            const bool inBox = y >= 8 && y <= 18 && x >= 6 && x <= 74;
            const dos::testing::Cell c = cellAt(x, y);
            ASSERT_EQ(c.bg, inBox ? dos::RED : dos::BLUE) << x << "," << y;
            if (inBox) {
                ASSERT_EQ(c.fg, dos::WHITE) << x << "," << y;
            }
            if (!inBox) {
                ASSERT_EQ(c.ch, U' ') << x << "," << y;
            }
        }
    }
    EXPECT_EQ(rowText(8), std::string(5, ' ') + "┌" + repeat("─", 67) + "┐" + std::string(6, ' '));
    // Row 9 is a blank row of the box.
    EXPECT_EQ(rowText(9),
              std::string(5, ' ') + "│" + std::string(67, ' ') + "│" + std::string(6, ' '));
    // The title is 9 cells wide, so 28 + 9 + 30 fills the same 67 inner cells as the plain rule.
    EXPECT_EQ(rowText(10), std::string(5, ' ') + "├" + repeat("─", 28) + " SEND TO " +
                               repeat("─", 30) + "┤" + std::string(6, ' '));
    EXPECT_EQ(rowText(14), rowText(16));
    EXPECT_EQ(rowText(14), std::string(5, ' ') + "├" + repeat("─", 67) + "┤" + std::string(6, ' '));
    EXPECT_EQ(cellAt(6, 17).ch, U'│');
    // find returns a byte offset: five blanks, three bytes for the left bar and two more cells
    // make 10, which is screen column 9.
    EXPECT_EQ(rowText(17).find("At DOS Enter: \"WORDMILL PRINT\" to print a ShareWare Envelope"),
              10u);
    for (int y = 9; y <= 17; ++y) {
        EXPECT_TRUE(cellAt(6, y).ch == U'│' || cellAt(6, y).ch == U'├') << y;
        EXPECT_TRUE(cellAt(74, y).ch == U'│' || cellAt(74, y).ch == U'┤') << y;
    }
    EXPECT_EQ(cellAt(6, 18).ch, U'└');
    EXPECT_EQ(cellAt(74, 18).ch, U'┘');
    EXPECT_EQ(dos::wherex(), 1);
    EXPECT_EQ(dos::wherey(), 20);
}

TEST_F(LinesTest, ClosingNoticeClosesAnOpenFileOnlyOnce) {
    // The process id keeps test processes that run at the same time from sharing one file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("wm_lines_" + std::to_string(::getpid())))
            .string();
    dos::Stream* file = dos::fopen(path.c_str(), "wt");
    ASSERT_NE(file, nullptr);
    dos::fprintf(file, "kept\n");
    EXPECT_EQ(exitStatusOf([] { giveShareWareMessage(); }), 0);
    // The notice is given no handle, so the -1 from this second close shows that ending the
    // program closed the stream.
    EXPECT_EQ(dos::fclose(file), -1);                 // closed by the exit
    EXPECT_EQ(std::filesystem::file_size(path), 6u);  // flushed by the close: "kept\r\n"
    // Closed already: the second notice does not touch it again.
    EXPECT_EQ(exitStatusOf([] { giveShareWareMessage(); }), 0);
    std::filesystem::remove(path);
}

TEST_F(LinesTest, ClosingNoticeEndsWithTheFailureStatus) {
    EXPECT_EQ(exitStatusOf([] { giveShareWareMessage(-1); }), 255);
}

}  // namespace
