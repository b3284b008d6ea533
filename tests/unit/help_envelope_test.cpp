/*
 * Runs printEnvelope on a test console with a captured printer and checks what the printer gets
 * and what the screen shows when the sheet is printed, cancelled, stopped by a waiting key or
 * refused by the printer. The fixture clears the screen to blue; its print method types the keys
 * ahead, runs the printout and closes the streams, after which the tests read printed and the
 * rows. The expected sheet is written out apart from the printMsg table, so a change of wording
 * has to be made in both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "help/help.h"
#include "platform/console/console.h"
#include "platform/files/textfile.h"
#include "platform/text/celltext.h"
#include "screen/lines.h"
#include "screen/publisher.h"
#include "support/test_console.h"
#include "support/test_printer.h"

namespace {

using dos::testing::cellAt;
using dos::testing::rowText;

std::string rep(int n, char c) {
    return std::string(n, c);
}
std::string blanks(int n) {
    return rep(n, ' ');
}

// The whole sheet as the printer must receive it, built independently of printMsg.
std::string expectedSheet() {
    // Rows left unset still go out as a bare line end, which keeps the fold lines and the address
    // at their places among the 60 rows.
    std::string rows[60];
    rows[0] = rows[20] = rows[41] = rep(80, '=');
    rows[1] = "Enclosed is the $5.00 Payment for the ShareWare Program \"WORDMILL 2.1\",";
    rows[2] = std::string("by ") + kPublisher + ":";
    rows[3] = "   ------ fill in below if you would like to be on our mailing list ------";
    rows[5] = "Name";
    // The rule under a label starts past the label's end and runs to column 77: 4 + 73 here, 8 +
    // 69 under Address, 5 + 38 + 5 + 29 under State and Zip.
    rows[6] = blanks(4) + rep(73, '-');
    rows[7] = "Address";
    rows[8] = blanks(8) + rep(69, '-');
    rows[10] = rep(77, '-');
    rows[11] = "City";
    rows[12] = blanks(4) + rep(73, '-');
    rows[13] = "State" + blanks(39) + "Zip";
    rows[14] = blanks(5) + rep(38, '-') + blanks(5) + rep(29, '-');
    rows[15] = "Telephone";
    rows[16] = blanks(9) + rep(68, '-');
    rows[17] = "Where did you get \"WORDMILL\" ?";
    rows[18] = blanks(29) + rep(48, '-');
    rows[19] = blanks(33) + "FOLD HERE FIRST";
    rows[21] = blanks(63) + "Put Stamp Here";
    rows[22] = blanks(63) + "The Post Office";
    rows[23] = blanks(63) + "will not Deliver";
    rows[24] = blanks(65) + "mail without";
    rows[25] = blanks(67) + "postage";
    rows[29] = blanks(28) + kPublisher;
    rows[30] = blanks(28) + kPublisherStreet;
    rows[31] = blanks(28) + kPublisherTown;
    rows[32] = blanks(28) + kPublisherPostcode;
    rows[42] = blanks(32) + "FOLD HERE LAST";
    rows[48] = blanks(27) + "FOLD THIS AS THE BACK SIDE";
    rows[52] = blanks(35) + "THANK YOU!";
    rows[58] = blanks(24) + "TAPE OR STAPLE HERE AND ON EDGES";
    rows[59] = rep(78, '=') + "\f";
    std::string sheet;
    for (const std::string& r : rows) sheet += r + "\r\n";
    return sheet;
}

class Envelope : public ::testing::Test {
  protected:
    void SetUp() override {
        dos::testing::useTestConsole();
        // The colours come before clrscr, which fills the screen with them; expectBox and
        // expectUntouched look for that blue.
        dos::textcolor(dos::WHITE);
        dos::textbackground(dos::BLUE);
        dos::clrscr();
        dos::testing::capturePrinter(&printed);
    }
    // printed goes away with the fixture, so the printer must not stay pointed at it.
    void TearDown() override { dos::testing::usePrintService(); }

    // Runs the printout with the keys typed ahead, then lets the streams close as the exit
    // that follows it would.
    void print(const std::string& keys) {
        dos::testing::pushKeys(keys);
        printEnvelope();
        dos::closeAll();
    }

    std::string printed;
};

// Row y holds text from column x, written white on bg, with blue ground either side.
void expectBox(int y, int x, const std::string& text, int bg) {
    SCOPED_TRACE("row " + std::to_string(y));
    // Columns, not bytes: a box character takes three bytes in UTF-8 but one column. The 16-column
    // cancel box at x = 33 covers columns 33 to 48, and 32 blanks follow.
    const int width = dos::cellWidth(text.c_str());
    const std::string line = rowText(y);
    EXPECT_EQ(line, blanks(x - 1) + text + blanks(80 - (x - 1) - width));
    for (int i = x; i < x + width; ++i) {
        EXPECT_EQ(cellAt(i, y).fg, dos::WHITE) << "column " << i;
        EXPECT_EQ(cellAt(i, y).bg, bg) << "column " << i;
    }
    // The neighbour cells are looked at only where they exist, within columns 1 to 80.
    if (x > 1) {
        EXPECT_EQ(cellAt(x - 1, y).bg, dos::BLUE);
    }
    if (x + width <= 80) {
        EXPECT_EQ(cellAt(x + width, y).bg, dos::BLUE);
    }
}

void expectUntouched(int y) {
    SCOPED_TRACE("row " + std::to_string(y));
    EXPECT_EQ(rowText(y), blanks(80));
    EXPECT_EQ(cellAt(1, y).bg, dos::BLUE);
}

void expectPrompt() {
    expectBox(1, 3, "┌──────────────────────────────────────────────────────────────────────────┐",
              dos::GREEN);
    expectBox(2, 3, "│Turn your printer on, then press Enter to Print, or press Escape to cancel│",
              dos::GREEN);
    expectBox(3, 3, "└──────────────────────────────────────────────────────────────────────────┘",
              dos::GREEN);
}

void expectPrintingBox() {
    expectBox(8, 19, "╔══════════════════════════════════════════╗", dos::CYAN);
    expectBox(9, 19, "║Printing.... Press any key to cancel print║", dos::CYAN);
    expectBox(10, 19, "╚══════════════════════════════════════════╝", dos::CYAN);
}

TEST(EnvelopeTable, RowsArePaddedAndEndAtRow60) {
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        ASSERT_FALSE(isEndRow(printMsg[i]));
        const size_t len = std::strlen(printMsg[i]);
        ASSERT_LE(len, 80u + (i == 59));  // row 59 adds the form feed to its 78 "="
        // The rest of the row must be zero, so that nothing is left over behind the end of the
        // string.
        for (int b = static_cast<int>(len); b < kRowBytes; ++b) EXPECT_EQ(printMsg[i][b], 0);
    }
    // Code that runs until isEndRow thus handles rows 0 to 59.
    EXPECT_TRUE(isEndRow(printMsg[60]));
}

TEST_F(Envelope, EnterPrintsTheWholeSheetByteForByte) {
    print("\r");
    EXPECT_EQ(printed, expectedSheet());
    // The form feed is the last byte before the final line end.
    ASSERT_GE(printed.size(), 3u);
    EXPECT_EQ(printed.substr(printed.size() - 3), "\f\r\n");

    // Printing does not clear the screen: the prompt stays above the printing box.
    expectPrompt();
    expectUntouched(4);
    expectUntouched(5);
    expectUntouched(6);
    expectUntouched(7);
    expectPrintingBox();
    for (int y = 11; y <= 25; ++y) expectUntouched(y);
}

TEST_F(Envelope, PromptIsShownWhileWaitingForTheKey) {
    print("\r");
    // ASSERT, because at(0) below needs a recorded wait. One wait also shows that printing itself
    // does not stop for a key.
    ASSERT_EQ(dos::testing::keyWaits(), 1);
    const std::string& atKey = dos::testing::waitScreens().at(0);
    EXPECT_NE(atKey.find("Turn your printer on, then press Enter to Print"), std::string::npos);
    EXPECT_EQ(atKey.find("Printing...."), std::string::npos);
}

TEST_F(Envelope, AnyKeyButEscStartsPrinting) {
    // No key typed at all: the wait is answered with Enter.
    for (const std::string& keys : {std::string(), std::string(" "), std::string("q"),
                                    std::string("Y"), std::string("\t"), std::string(1, '\0')}) {
        // -1 marks the round without a key, since keys[0] of an empty string would read as 0, like
        // the round with the zero key.
        SCOPED_TRACE("key " + std::to_string(keys.empty() ? -1 : keys[0]));
        printed.clear();
        dos::testing::useTestConsole();
        dos::textbackground(dos::BLUE);
        dos::clrscr();
        print(keys);
        EXPECT_EQ(printed, expectedSheet());
        expectPrintingBox();
    }
}

// The printing box would cover rows 8 to 10, so the cancel box's edge in row 8 and the untouched
// rows below show that it was not drawn.
TEST_F(Envelope, EscCancelsAndPrintsNothing) {
    print("\x1b");
    EXPECT_EQ(printed, "");
    expectPrompt();
    expectBox(6, 33, "┌──────────────┐", dos::RED);
    expectBox(7, 33, "│Print canceled│", dos::RED);
    expectBox(8, 33, "└──────────────┘", dos::RED);
    for (int y = 9; y <= 25; ++y) expectUntouched(y);
}

// The a answers the prompt, and b is already waiting before the first row goes out. It is noticed
// without being read: one key is left, and the prompt's wait is the only one.
TEST_F(Envelope, SecondKeyTypedAheadStopsEveryRowAndStaysUnread) {
    print("ab");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(dos::testing::keysLeft(), 1);
    EXPECT_EQ(dos::testing::keyWaits(), 1);
    expectPrintingBox();
    for (int y = 11; y <= 25; ++y) expectUntouched(y);
}

// The printing box is drawn before the failure shows, so both boxes end up on the screen.
TEST_F(Envelope, PrinterNotReadyShowsTheRedBoxOnAlternateRows) {
    dos::testing::failPrinter();
    print("\r");
    EXPECT_EQ(printed, "");
    expectPrompt();
    expectPrintingBox();
    expectUntouched(11);
    expectBox(12, 18, "╔════════════════════════════════════════════╗", dos::RED);
    expectUntouched(13);
    expectBox(14, 18, "║Printer not ready.. please correct and rerun║", dos::RED);
    expectUntouched(15);
    expectBox(16, 18, "╚════════════════════════════════════════════╝", dos::RED);
    for (int y = 17; y <= 25; ++y) expectUntouched(y);
}

}  // namespace
