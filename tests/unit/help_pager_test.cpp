/*
 * Checks the help table msgs and the pager giveHelpMessages that prints it. The table tests read
 * msgs directly; the pager tests queue keystrokes on a simulated console, run the pager through
 * runPager, and compare what was on the screen with pages rebuilt from the same table by
 * expectedPage. Keys have to be queued before the run, since the pager reads them while it works.
 * Tests that run the pager repeatedly call useTestConsole before each round, so that key waits and
 * screen contents are those of that round alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "help/help.h"
#include "platform/console/console.h"
#include "platform/process/process.h"
#include "screen/lines.h"
#include "screen/publisher.h"
#include "support/test_console.h"
#include "support/test_exit.h"
#include "support/test_program.h"

namespace {

class HelpPager : public ::testing::Test {
  protected:
    void SetUp() override { dos::testing::startProgramTest(); }
    void TearDown() override { dos::testing::trapExit(false); }

    // Runs the pager and returns the exit status, or -1 when it returned.
    static int runPager(int full) {
        // The pager can end the program instead of returning, so it runs inside a lambda whose
        // exit is turned into a value. Exit status 0 and -1 stay distinct, which lets a test tell
        // a normal exit from a return to the caller.
        return dos::testing::exitStatusOf([full] { giveHelpMessages(full); });
    }
};

// A screen dump as 25 rows (1-based access through [y - 1]), trailing blanks removed.
std::vector<std::string> rowsOf(const std::string& dump) {
    // Lines go in as the dump gives them, 25 at most. A shorter dump gives a shorter vector, which
    // cannot equal the 25-row vectors the tests expect.
    std::vector<std::string> rows;
    std::istringstream in(dump);
    std::string line;
    while (rows.size() < 25 && std::getline(in, line)) rows.push_back(line);
    return rows;
}

// Strips blanks only, not tabs or line ends. A row of nothing but blanks, such as msgs[5], becomes
// empty and so equals an untouched screen row.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int tableSize() {
    // The end row is counted too, hence the + 1 below. The loop has no other bound, so the table
    // must contain an end row.
    int n = 0;
    while (!isEndRow(msgs[n])) ++n;
    return n + 1;
}

// The screen a page shows while it waits for its key: table rows [firstRow, lastRow] from
// screenRow on, "Press any key..." at column 32, everything else blank.
std::vector<std::string> expectedPage(int firstRow, int lastRow, int screenRow, int pressRow) {
    // Screen rows are 1-based and the vector is 0-based. For page 2 (table rows 7 to 24 from
    // screen row 2), row 7 lands in rows[1] and row 24 in rows[18], which is screen row 19; the
    // key prompt on row 21 leaves row 20 blank.
    std::vector<std::string> rows(25);
    for (int r = firstRow; r <= lastRow; ++r) rows[screenRow + r - firstRow - 1] = rtrim(msgs[r]);
    rows[pressRow - 1] = std::string(31, ' ') + "Press any key...";
    return rows;
}

// The 22 blanks put the left border in column 23, so the text inside the box starts in column 24.
const std::string kBoxTop = std::string(22, ' ') + "╔═════════════════════════════════╗";
const std::string kBoxMid = std::string(22, ' ') + "║ Run WORDMILL Example now (Y/N) ?║";
const std::string kBoxBottom = std::string(22, ' ') + "╚═════════════════════════════════╝";

TEST(HelpText, TableShape) {
    // Stops the test on a wrong size, because the loop below indexes rows 0 to 131 without
    // checking for the end row, which is row 132.
    ASSERT_EQ(tableSize(), 133);
    std::vector<int> breaks;
    int summary = -1;
    size_t longest = 0;
    for (int i = 0; i < 132; ++i) {
        if (std::strstr(msgs[i], "pausepause")) breaks.push_back(i);
        // Row 105 holds both markers, as "pausepausesummary" contains "pausepause" as well as
        // "pausesummary"; it is therefore a page break and the start of the summary. The test on
        // summary < 0 keeps the first match.
        if (summary < 0 && std::strstr(msgs[i], "pausesummary")) summary = i;
        longest = std::max(longest, std::strlen(msgs[i]));
        // The rest of every row is zero.
        for (size_t k = std::strlen(msgs[i]); k < sizeof(Row); ++k) ASSERT_EQ(msgs[i][k], 0);
    }
    EXPECT_EQ(breaks, (std::vector<int>{6, 25, 37, 59, 75, 97, 105, 126, 131}));
    EXPECT_EQ(summary, 105);
    EXPECT_STREQ(msgs[105], "pausepausesummary");
    EXPECT_EQ(longest, 76u);
}

// Rows whose quotes, backslashes, double blanks or trailing blanks are easily lost.
TEST(HelpText, DelicateRows) {
    // The comparison runs to the terminating zero, so trailing blanks count here. The screen
    // comparisons strip them with rtrim and would not notice their loss.
    const struct {
        int row;
        const char* text;
    } cases[] = {
        {0, "      Text File Statistics program, \"WORDMILL\" version 2.1"},
        {5, "                   "},
        {32, "For example, the semicolon count gives an approximate count of statements "},
        {44, "options :(options may be preceeded with \"/\" or \"-\")"},
        {64, "  -n\"Note\"           : Note (comment) for output disk file."},
        {81, "put the line: WORDMILL -OMYTALLY.DOC -n\"My Book about fish\" fish*.doc ."},
        {91, "wordmill birds*.doc fish*.doc -oANIMALS.DOC -n\"Wild life Project\" -s "},
        {94, "names matching \"birds*.doc\" and \"fish*.doc\".  The output file would be"},
        {100, "wordmill c:\\story\\*.doc"},
        {103, "names with the extensions \"doc\" in the directory \"c:\\STORY\"  The "},
        {129, "and current directory.  The filespec will be \"*.*\", and no output file"},
    };
    for (const auto& c : cases) EXPECT_STREQ(msgs[c.row], c.text) << "row " << c.row;
}

TEST(HelpText, FirstPageNamesThePublisher) {
    const std::string r1 = msgs[1], r2 = msgs[2], r3 = msgs[3];
    EXPECT_EQ(r1.find_first_not_of(' '), 4u);
    EXPECT_NE(r1.find(kPublisher), std::string::npos);
    // Years of publication: a run of four digits.
    const size_t year = r1.find_first_of("0123456789");
    ASSERT_NE(year, std::string::npos);
    // Exactly four digits are required: a fifth digit moves the position on, and digits that end
    // the row give npos.
    EXPECT_EQ(r1.find_first_not_of("0123456789", year), year + 4);
    EXPECT_EQ(r2.find_first_not_of(' '), 1u);
    EXPECT_NE(r2.find("$5.00"), std::string::npos);
    EXPECT_NE(r2.find("$15.00"), std::string::npos);
    EXPECT_EQ(r3.find_first_not_of(' '), 0u);
    for (const char* part : {kPublisher, kPublisherStreet, kPublisherTown, kPublisherPostcode})
        EXPECT_NE(r3.find(part), std::string::npos) << part;
}

TEST_F(HelpPager, EveryPageStandsWhereItsTableSays) {
    const struct {
        int page, firstRow, lastRow, screenRow, pressRow;
    } pages[] = {
        {1, 0, 5, 1, 8},     {2, 7, 24, 2, 21},    {3, 26, 36, 2, 14},
        {4, 38, 58, 2, 24},  {5, 60, 74, 2, 18},   {6, 76, 96, 2, 24},
        {7, 98, 104, 2, 10}, {8, 106, 125, 2, 23}, {9, 127, 130, 2, 7},
    };
    // Keys that are neither Esc nor an answer, then "n" at the prompt.
    dos::testing::pushKeys(std::string("aZ \r\t0") + '\0' + "q?n");
    EXPECT_EQ(runPager(1), 0);

    const auto& screens = dos::testing::waitScreens();
    // Nine keys pass the nine page breaks, including Enter, Tab and a zero character, and the
    // tenth answers the prompt. Each wait leaves one screen, so a break that swallowed two keys or
    // none would change this count.
    ASSERT_EQ(screens.size(), 10u);
    for (const auto& p : pages) {
        EXPECT_EQ(rowsOf(screens[p.page - 1]),
                  expectedPage(p.firstRow, p.lastRow, p.screenRow, p.pressRow))
            << "page " << p.page;
    }
    // The last page break cleared the screen: the box stands alone on rows 4 to 6.
    std::vector<std::string> prompt(25);
    prompt[3] = kBoxTop;
    prompt[4] = kBoxMid;
    prompt[5] = kBoxBottom;
    EXPECT_EQ(rowsOf(screens[9]), prompt);
    EXPECT_EQ(dos::testing::keysLeft(), 0);
}

TEST_F(HelpPager, EscAtAPageBreakEndsOnTheClearedScreen) {
    for (int page : {1, 5, 8, 9}) {
        SCOPED_TRACE(page);
        dos::testing::useTestConsole();
        // Blanks pass the earlier breaks and Esc arrives at the chosen one. For page 5 that is
        // four blanks and then Esc, giving five waits; "more" is queued behind it to show that the
        // pager asks for nothing further.
        dos::testing::pushKeys(std::string(page - 1, ' ') + "\x1b" + "more");
        EXPECT_EQ(runPager(1), 0);
        EXPECT_EQ(dos::testing::keyWaits(), page);
        EXPECT_EQ(rowsOf(dos::testing::screenDump()), std::vector<std::string>(25));
        EXPECT_EQ(dos::wherex(), 1);
        EXPECT_EQ(dos::wherey(), 3);
    }
}

TEST_F(HelpPager, SummaryEndsAfterItsPageWithoutAKey) {
    // A key is available, so the zero waits below show that the summary does not ask for one, not
    // even at the break that ends its page.
    dos::testing::pushKeys("y");
    EXPECT_EQ(runPager(0), 0);
    EXPECT_EQ(dos::testing::keyWaits(), 0);
    std::vector<std::string> expected(25);
    // The summary starts on screen row 1, while the same table rows start on row 2 as page 8 of
    // the full help.
    for (int r = 106; r <= 125; ++r) expected[r - 106] = rtrim(msgs[r]);
    EXPECT_EQ(rowsOf(dos::testing::screenDump()), expected);
    // A plain exit: the cursor stays just after the summary's last text.
    EXPECT_EQ(dos::wherey(), 20);
    EXPECT_EQ(dos::wherex(), static_cast<int>(std::strlen(msgs[125])) + 1);
}

TEST_F(HelpPager, AnswerYReturnsWithTheCursorInTheBox) {
    for (const char* key : {"y", "Y"}) {
        SCOPED_TRACE(key);
        dos::testing::useTestConsole();
        dos::testing::pushKeys(std::string(9, ' ') + key);
        EXPECT_EQ(runPager(1), -1);
        EXPECT_EQ(dos::testing::keysLeft(), 0);
        // Inside the box, column 55 is the blank just before the question mark, and row 5 is the
        // box's middle line.
        EXPECT_EQ(dos::wherex(), 55);
        EXPECT_EQ(dos::wherey(), 5);
        // The answer is not echoed.
        EXPECT_EQ(rtrim(dos::testing::rowText(5)), kBoxMid);
    }
}

TEST_F(HelpPager, AnyOtherAnswerGivesTheClosingNotice) {
    // The zero character needs the count constructor, since a literal "\0" would convert to an
    // empty string. Esc is an ordinary refusal here, unlike at a page break, where it leaves a
    // cleared screen.
    const std::string keys[] = {"n", "N", "\r", "\x1b", std::string(1, '\0'), "x"};
    for (const std::string& key : keys) {
        // Traced as a number because several of these keys are control characters.
        SCOPED_TRACE(static_cast<int>(key[0]));
        dos::testing::useTestConsole();
        dos::testing::pushKeys(std::string(9, ' ') + key);
        EXPECT_EQ(runPager(1), 0);
        EXPECT_EQ(dos::testing::keysLeft(), 0);
        EXPECT_NE(dos::testing::rowText(10).find("SEND TO"), std::string::npos);
    }
}

}  // namespace
