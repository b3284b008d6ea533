#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "history/history.h"
#include "support/history_writer.h"

namespace {

using history_test::totalsOf;
using history_test::writtenRecord;

// Five runs over six days, in both forms: a cut on the 5th, two runs on the 2nd.
std::vector<history::Record> fixture() {
    const std::string log =
        writtenRecord(false, "Chapter 1", totalsOf(8000, 1500, 120, 3), {2026, 12, 1, 21, 40}) +
        writtenRecord(true, "Chapter 1", totalsOf(10200, 1900, 161, 3), {2026, 12, 2, 8, 5}) +
        writtenRecord(true, "Ch. 2, \"draft\"", totalsOf(14100, 2600, 240, 4),
                      {2026, 12, 2, 22, 10}) +
        writtenRecord(false, "", totalsOf(13300, 2450, 233, 4), {2026, 12, 5, 20, 0}) +
        writtenRecord(false, "\xC3\x89pilogue", totalsOf(16950, 3100, 301, 5),
                      {2026, 12, 6, 23, 59});
    history::Log parsed = history::parseLog(log);
    EXPECT_TRUE(parsed.badLines.empty());
    return parsed.records;
}

TEST(HistoryReport, TableAndSummaryOfAFixture) {
    const auto records = fixture();
    EXPECT_EQ(history::table(records),
              "Date              Note            Files  Lines  Words  Characters  Added\n"
              "2026-12-01 21:40  Chapter 1           3    120   1500        8000\n"
              "2026-12-02 08:05  Chapter 1           3    161   1900       10200   +400\n"
              "2026-12-02 22:10  Ch. 2, \"draft\"      4    240   2600       14100   +700\n"
              "2026-12-05 20:00                      4    233   2450       13300   -150\n"
              "2026-12-06 23:59  \xC3\x89pilogue            5    301   3100       16950   +650\n");
    // The 2nd gained 1100 words over the 1st's last record.
    EXPECT_EQ(history::summary(records),
              "\n"
              "First run    2026-12-01 21:40\n"
              "Last run     2026-12-06 23:59\n"
              "Runs         5\n"
              "Words added  +1600 (1500 to 3100)\n"
              "Per day      +320.0 over 5 days\n"
              "Best day     2026-12-02 (+1100 words)\n");
}

std::string full(int cells) {
    std::string s;
    for (int k = 0; k < cells; ++k) s += "\u2588";
    return s;
}

TEST(HistoryReport, ChartOfAFixture) {
    const auto records = fixture();
    // 38 cells of bar in eighths: 1500 of 3100 words are 147.1 eighths, 18 cells and 3/8.
    EXPECT_EQ(history::chart(records, {60, 22, true}),
              "\n"
              "Words, one bar per record, a full bar 3100:\n"
              "2026-12-01 21:40 " +
                  full(18) +
                  "\u258D                    1500\n"
                  "2026-12-02 08:05 " +
                  full(23) +
                  "\u258E               1900\n"
                  "2026-12-02 22:10 " +
                  full(31) +
                  "\u2589       2600\n"
                  "2026-12-05 20:00 " +
                  full(30) +
                  "         2450\n"
                  "2026-12-06 23:59 " +
                  full(38) + " 3100\n");
    // More records than rows: one bar per day, the day's last record.
    EXPECT_EQ(history::chart(records, {40, 4, false}),
              "\n"
              "Words, one bar per day, a full bar 3100:\n"
              "2026-12-01 ############             1500\n"
              "2026-12-02 ####################     2600\n"
              "2026-12-05 ###################      2450\n"
              "2026-12-06 ######################## 3100\n");
    // More days than rows: months. The scale leaves a heading too long for the width.
    EXPECT_EQ(history::chart(records, {40, 3, false}),
              "\n"
              "Words, one bar per month:\n"
              "2026-12 ########################### 3100\n");
    // Too narrow for the value beside the bar, then for the label.
    EXPECT_EQ(history::chart(records, {20, 1, false}),
              "\n"
              "Words:\n"
              "2026-12 ############\n");
    EXPECT_EQ(history::chart(records, {9, 1, false}), "\nWords:\n#########\n");
}

// At every width, no chart row is wider than the terminal.
TEST(HistoryReport, ChartFitsTheWidth) {
    const auto records = fixture();
    for (int width = 1; width <= 100; ++width) {
        for (bool unicode : {false, true}) {
            std::istringstream rows(history::chart(records, {width, 22, unicode}));
            std::string row;
            while (std::getline(rows, row)) {
                size_t cells = 0;
                for (unsigned char c : row) cells += (c & 0xC0) != 0x80;
                EXPECT_LE(cells, static_cast<size_t>(width)) << width << ": " << row;
            }
        }
    }
}

TEST(HistoryReport, CsvOfAFixture) {
    const auto records = fixture();
    const std::string rest = ",5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\r\n";
    EXPECT_EQ(history::csv(records),
              "time,note,characters,words,lines,files,commas,periods,tabs,colons,questions,"
              "blank_lines,equals,plus,minus,exclamations,spaces,c_comments,braces,"
              "pascal_comments,assignments,semicolons\r\n"
              "2026-12-01T21:40,Chapter 1,8000,1500,120,3" +
                  rest + "2026-12-02T08:05,Chapter 1,10200,1900,161,3" + rest +
                  "2026-12-02T22:10,\"Ch. 2, \"\"draft\"\"\",14100,2600,240,4" + rest +
                  "2026-12-05T20:00,,13300,2450,233,4" + rest +
                  "2026-12-06T23:59,\xC3\x89pilogue,16950,3100,301,5" + rest);
}

}  // namespace
