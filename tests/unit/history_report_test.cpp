/*
 * Checks what the history module makes of its records: the timeline with its days, the summary,
 * the tables, the chart and the CSV and JSON output. Records are either built directly in memory
 * or, for the shared fixture, written as log text and parsed, so that the views also see what a
 * real reading gives. timelineOf comes first; its result goes to summarize together with a given
 * day as today and a goal, where 0 means no goal, and on to the views. Expected texts are compared
 * in full where the layout matters, and by line or cell elsewhere.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "history/figures.h"
#include "history/history.h"
#include "platform/text/termtext.h"
#include "support/history_writer.h"

namespace {

using history::dayNumber;
using history::Record;
using history::Timeline;
using history_test::totalsOf;
using history_test::writtenRecord;

// Builds a record without going through log text. Twenty blanks are an empty note, and `files` set
// to 0 makes a run that found no file.
Record at(int y, int m, int d, int64_t words, int64_t files = 1, int hour = 12) {
    Record r;
    r.year = y, r.month = m, r.day = d, r.hour = hour;
    r.counts[history::kWords] = words;
    r.counts[history::kFiles] = files;
    r.note = std::string(20, ' ');
    return r;
}

// Writes a missing difference as "none", so that a whole series can be compared as strings and a
// day that added nothing stays distinct from one with nothing to measure.
std::string str(const std::optional<history::Difference>& d) {
    return d ? history::figures::signedNumber(*d) : "none";
}

// A run that matched no file counts for nothing: the next run, and the next day, are measured
// against the last run that found files.
TEST(HistoryTimeline, RunsWithoutFilesCountForNothing) {
    const Timeline p = history::timelineOf({
        at(2026, 3, 1, 1000),
        at(2026, 3, 2, 0, 0, 8),  // a typo in the morning
        at(2026, 3, 2, 1300, 1, 20),
        at(2026, 3, 3, 0, 0),  // the only run of the 3rd found nothing
        at(2026, 3, 4, 1250),
    });
    std::vector<std::string> runs, days;
    for (size_t i = 0; i < p.records.size(); ++i) runs.push_back(str(p.added(i)));
    for (const history::Day& d : p.days) days.push_back(str(d.added));
    // 1300 is measured against 1000, past the 0 of the morning, and 1250 against 1300, past the
    // 3rd. The first run has nothing before it. Counting the empty runs would have given -1000 and
    // +1300.
    EXPECT_EQ(runs, (std::vector<std::string>{"none", "none", "+300", "none", "-50"}));
    EXPECT_EQ(days, (std::vector<std::string>{"none", "+300", "none", "-50"}));
    // The failed morning run still counts as a run of its day, though not for the words.
    EXPECT_EQ(p.days[1].runs, 2u);
    // A day without any run that found files keeps its place in `days` but has no last run, so
    // code that reads `last` must check it first.
    EXPECT_FALSE(p.days[2].last.has_value());

    const history::Summary s = history::summarize(p, dayNumber(2026, 3, 4), 0);
    EXPECT_EQ(s.runsWithoutFiles, 2u);
    // 1250 - 1000 from the first run to the last. Of the days, the 2nd alone gained words, and the
    // span is counted from the first day: the 4th less the 1st is 3.
    EXPECT_EQ(str(s.wordsAdded), "+250");
    EXPECT_EQ(s.daysWritten, 1);
    EXPECT_EQ(s.daysSpanned, 3);
    EXPECT_EQ(str(s.todayAdded), "-50");
}

// Records out of date order are put in order by date; a day's runs keep their file order, so
// that a clock put back an hour does not change which run ends the day.
TEST(HistoryTimeline, DateOrderWithFileOrderInADay) {
    const Timeline p = history::timelineOf({
        at(2026, 3, 5, 900),
        at(2026, 3, 4, 500, 1, 23),
        at(2026, 3, 4, 700, 1, 22),
    });
    ASSERT_EQ(p.days.size(), 2u);
    // In file order the 4th ends with 700, so the 5th adds 900 - 700. Sorting by the hour would
    // end it with 500 and make that +400.
    EXPECT_EQ(p.records.count(*p.days[0].last, history::kWords), 700);
    EXPECT_EQ(str(p.days[1].added), "+200");
}

TEST(HistoryTimeline, BestDayTieGoesToTheEarlier) {
    const Timeline p = history::timelineOf(
        {at(2026, 3, 1, 100), at(2026, 3, 2, 400), at(2026, 3, 3, 700), at(2026, 3, 4, 600)});
    const history::Summary s = history::summarize(p, dayNumber(2026, 3, 4), 0);
    ASSERT_TRUE(s.bestDay.has_value());
    // The days add nothing measurable, then +300, +300 and -100. bestDay is an index into the
    // timeline's days, so 1 is 2 March.
    EXPECT_EQ(*s.bestDay, 1u);
}

// The current and the longest streak, with and without a goal, across month and year ends, on
// a leap day, and with today not yet written.
TEST(HistoryTimeline, Streaks) {
    // longestEnd is the last day of the longest streak, and empty in the case that has none.
    struct Case {
        const char* what;
        std::vector<Record> records;
        history::DayNumber today;
        int64_t goal;
        int64_t streak, longest;
        const char* longestEnd;
    };
    // A streak may end today or yesterday. With the last gain on 1 March, 2 March is empty, so on
    // 3 March the current streak is 0 while the longest stays at 3. Where two streaks are equally
    // long, as on 2 and 4 April, the earlier one is reported. In the goal case the days add 500,
    // 400, 500 and 500: the 400 breaks the row and leaves two. The first day has nothing to be
    // measured against, so it cannot start a streak.
    const Case cases[] = {
        {"across the year end, today written",
         {at(2026, 12, 29, 100), at(2026, 12, 30, 200), at(2026, 12, 31, 300), at(2027, 1, 1, 400)},
         dayNumber(2027, 1, 1),
         0,
         3,
         3,
         "2027-01-01"},
        {"today missing: the streak reaching yesterday stands",
         {at(2026, 1, 30, 100), at(2026, 1, 31, 200), at(2026, 2, 1, 300)},
         dayNumber(2026, 2, 2),
         0,
         2,
         2,
         "2026-02-01"},
        {"today run but nothing added yet",
         {at(2026, 1, 30, 100), at(2026, 1, 31, 200), at(2026, 2, 1, 300), at(2026, 2, 2, 300)},
         dayNumber(2026, 2, 2),
         0,
         2,
         2,
         "2026-02-01"},
        {"two days missing break it",
         {at(2024, 2, 27, 100), at(2024, 2, 28, 200), at(2024, 2, 29, 300), at(2024, 3, 1, 400)},
         dayNumber(2024, 3, 3),
         0,
         0,
         3,
         "2024-03-01"},
        {"a gap day breaks a run",
         {at(2026, 4, 1, 0), at(2026, 4, 2, 10), at(2026, 4, 4, 20)},
         dayNumber(2026, 4, 4),
         0,
         1,
         1,
         "2026-04-02"},
        {"a loss breaks a run",
         {at(2026, 4, 30, 0), at(2026, 5, 1, 10), at(2026, 5, 2, 5), at(2026, 5, 3, 9)},
         dayNumber(2026, 5, 3),
         0,
         1,
         1,
         "2026-05-01"},
        {"goal days only",
         {at(2026, 6, 1, 0), at(2026, 6, 2, 500), at(2026, 6, 3, 900), at(2026, 6, 4, 1400),
          at(2026, 6, 5, 1900)},
         dayNumber(2026, 6, 5),
         500,
         2,
         2,
         "2026-06-05"},
        {"a goal reached exactly counts",
         {at(2026, 6, 1, 0), at(2026, 6, 2, 500)},
         dayNumber(2026, 6, 3),
         500,
         1,
         1,
         "2026-06-02"},
        {"a day with only runs that found no file breaks it",
         {at(2026, 7, 1, 0), at(2026, 7, 2, 10), at(2026, 7, 3, 0, 0), at(2026, 7, 4, 20)},
         dayNumber(2026, 7, 4),
         0,
         1,
         1,
         "2026-07-02"},
        {"one day: nothing to count", {at(2026, 8, 1, 100)}, dayNumber(2026, 8, 1), 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const history::Summary s =
            history::summarize(history::timelineOf(c.records), c.today, c.goal);
        EXPECT_EQ(s.streak, c.streak);
        EXPECT_EQ(s.longestStreak, c.longest);
        // With no streak there is no end day to compare.
        if (c.longest > 0) {
            EXPECT_EQ(history::figures::date(s.longestEnd), c.longestEnd);
        }
    }
}

// Four weeks in both forms, two runs on some days, a loss and a run that found no file.
Timeline fixture() {
    std::string log;
    // The notes cover an empty one, wide characters with a comma and quotes, and one that fills
    // the twenty characters. The run named cron found no file, on a day that has a good run later.
    const struct {
        history_test::Moment at;
        int64_t words, files;
        const char* note;
    } runs[] = {
        {{2026, 11, 2, 9, 0}, 1000, 2, "Start"},
        {{2026, 11, 3, 21, 0}, 1400, 2, "Chapter 1"},
        {{2026, 11, 4, 8, 0}, 1500, 2, ""},
        {{2026, 11, 4, 22, 0}, 2100, 3, "\xe7\xac\xac\xe4\xba\x8c\xe7\xab\xa0, \"draft\""},
        {{2026, 11, 9, 7, 0}, 0, 0, "cron"},
        {{2026, 11, 9, 20, 0}, 1800, 3, "cuts"},
        {{2026, 11, 20, 20, 0}, 2600, 3, "Twenty characters!!!"},
        {{2026, 11, 30, 20, 0}, 3100, 3, "End"},
    };
    for (size_t k = 0; k < std::size(runs); ++k) {
        const auto& r = runs[k];
        // Odd entries use the delimited form. Characters are six times the words and lines a tenth
        // of them, so the tables' figures follow from the words: 2100 gives 12600 and 210.
        log += writtenRecord(k % 2 == 1, r.note,
                             totalsOf(r.words * 6, r.words, r.words / 10, r.files), r.at);
    }
    history::Log parsed = history::parseLog(log);
    // ASSERT macros return without a value and so cannot be used in a function that returns one;
    // EXPECT records the failure and goes on.
    EXPECT_TRUE(parsed.badLines.empty());
    return history::timelineOf(std::move(parsed.records));
}

// getline drops the line ends, and a final one adds no empty line. An empty line at the front does
// count, so in the summary and the chart index 0 is blank and the text starts at 1.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// At every width the tables and the chart fit: no line wraps once the columns that must stay
// (date, words, added, goal) fit; the note is there from 60 columns on.
TEST(HistoryViews, EveryViewFitsTheWidth) {
    const Timeline p = fixture();
    for (int width = 1; width <= 130; ++width) {
        for (bool unicode : {false, true}) {
            const history::Shape shape{width, 40, unicode};
            const std::string views[] = {history::dayTable(p, 0, shape),
                                         history::dayTable(p, 500, shape),
                                         history::runTable(p, shape), history::chart(p, shape)};
            for (size_t v = 0; v < std::size(views); ++v) {
                // The first three views are tables and the last is the chart.
                const bool table = v < 3;
                const std::vector<std::string> lines = linesOf(views[v]);
                if (table) {
                    EXPECT_EQ(lines[0].find("Note") != std::string::npos, width >= 60)
                        << width << ": " << lines[0];
                }
                // Below 36 columns the tables may run over, because date, words, added and goal
                // are kept. The chart is held to the width all the way down to 1.
                if (table && width < 36) continue;
                for (const std::string& line : lines) {
                    // Counts terminal cells and not bytes: each Chinese character of the fixture's
                    // note takes three bytes but two cells.
                    EXPECT_LE(termtext::cells(line), width)
                        << "view " << v << " at " << width << ":\n"
                        << views[v];
                }
            }
        }
    }
}

TEST(HistoryViews, TablesOfAFixture) {
    const Timeline p = fixture();
    // At 72 columns the fixed columns and their gaps take 64, which leaves 8 for the note:
    // "Chapter 1" is cut to seven letters and the ellipsis. The Chinese note keeps three
    // characters of two cells, the comma and the ellipsis, again 8. The first day has no added
    // words and so no goal entry.
    EXPECT_EQ(
        history::dayTable(p, 500, {72, 40, true}),
        "Date        Runs  Words  Added  Goal  Characters  Lines  Files  Note\n"
        "2026-11-02     1   1000                     6000    100      2  Start\n"
        "2026-11-03     1   1400   +400  no          8400    140      2  Chapter\xe2\x80\xa6\n"
        "2026-11-04     2   2100   +700  yes        12600    210      3  "
        "\xe7\xac\xac\xe4\xba\x8c\xe7\xab\xa0,\xe2\x80\xa6\n"
        "2026-11-09     2   1800   -300  no         10800    180      3  cuts\n"
        "2026-11-20     1   2600   +800  yes        15600    260      3  Twenty \xe2\x80\xa6\n"
        "2026-11-30     1   3100   +500  yes        18600    310      3  End\n");
    // 59 is the widest table without a note. The evening run of the 9th shows -300, measured
    // against the 2100 of the 4th and not against the 0 of the same morning.
    EXPECT_EQ(history::runTable(p, {59, 40, false}),
              "Date              Words    Added  Characters  Lines  Files\n"
              "2026-11-02 09:00   1000                 6000    100      2\n"
              "2026-11-03 21:00   1400     +400        8400    140      2\n"
              "2026-11-04 08:00   1500     +100        9000    150      2\n"
              "2026-11-04 22:00   2100     +600       12600    210      3\n"
              "2026-11-09 07:00      0  no file           0      0      0\n"
              "2026-11-09 20:00   1800     -300       10800    180      3\n"
              "2026-11-20 20:00   2600     +800       15600    260      3\n"
              "2026-11-30 20:00   3100     +500       18600    310      3\n");
}

TEST(HistoryViews, SummaryWithAndWithoutAGoal) {
    const Timeline p = fixture();
    // Four days gained words, the 3rd, 4th, 20th and 30th, so 2100 / 4 is 525.0; the loss of the
    // 9th is not a day written. The 28 days run from the 2nd to the 30th.
    EXPECT_EQ(history::summaryText(p, history::summarize(p, dayNumber(2026, 11, 30), 0)),
              "\n"
              "First day     2026-11-02\n"
              "Last day      2026-11-30\n"
              "Runs          8, 1 found no file\n"
              "Days written  4 of 28 days after the first\n"
              "Words added   +2100, +525.0 per day written\n"
              "Best day      2026-11-20 (+800 words)\n"
              "Today         +500 words\n"
              "Streak        1 day\n"
              "Longest       2 days, 2026-11-03 to 2026-11-04\n");
    // The goal of 600 is met by the +700 of the 4th and the +800 of the 20th. The +500 of the 30th
    // misses it, so no streak reaches yesterday. Both longest streaks are one day, and the earlier
    // is named.
    EXPECT_EQ(history::summaryText(p, history::summarize(p, dayNumber(2026, 12, 1), 600)),
              "\n"
              "First day     2026-11-02\n"
              "Last day      2026-11-30\n"
              "Runs          8, 1 found no file\n"
              "Days written  4 of 28 days after the first\n"
              "Words added   +2100, +525.0 per day written\n"
              "Best day      2026-11-20 (+800 words)\n"
              "Goal          600 words a day, reached on 2 days\n"
              "Today         no words added yet, 600 left for the goal\n"
              "Streak        0 days at the goal\n"
              "Longest       1 day, 2026-11-04 to 2026-11-04\n");
    // Today written, the goal reached.
    EXPECT_EQ(
        linesOf(history::summaryText(p, history::summarize(p, dayNumber(2026, 11, 30), 500))).at(8),
        "Today         +500 words, the goal reached");
    // One word more than the day added: the goal is missed by 1, where 500 above was reached
    // exactly. Index 8 is the Today row, after the blank line and the Goal row.
    EXPECT_EQ(
        linesOf(history::summaryText(p, history::summarize(p, dayNumber(2026, 11, 30), 501))).at(8),
        "Today         +500 words, 1 left for the goal");
}

Record noted(Record r, const char* note) {
    r.note = note;
    // resize counts bytes, so the notes given here must be plain ASCII to come out as twenty
    // characters. A longer one would be cut.
    r.note.resize(20, ' ');
    return r;
}

// A day shows its last note that is not empty: a later run without a note keeps it, a later
// run with one replaces it.
TEST(HistoryViews, DayNoteIsTheLastNoteGiven) {
    const Timeline p = history::timelineOf({
        noted(at(2026, 5, 1, 100, 1, 9), "Chapter 3"),
        noted(at(2026, 5, 1, 300, 1, 22), ""),
        noted(at(2026, 5, 2, 400, 1, 9), "first"),
        noted(at(2026, 5, 2, 500, 1, 22), "second"),
    });
    const std::vector<std::string> rows = linesOf(history::csvDays(p, 0));
    ASSERT_EQ(rows.size(), 3u);
    // The day's words are those of its last run, 300, and the added field is empty on the first
    // day. With a goal of 0 the row has no goal field.
    EXPECT_EQ(rows[1], "2026-05-01,2,300,,0,0,1,Chapter 3");
    EXPECT_EQ(rows[2], "2026-05-02,2,500,200,0,0,1,second");
    const std::vector<std::string> table = linesOf(history::dayTable(p, 0, {80, 40, true}));
    EXPECT_NE(table.at(1).find("Chapter 3"), std::string::npos) << table.at(1);
}

// Whether a day reached the goal is the same in the table, the CSV and the JSON, and in the
// goal days of the summary: a day that added the goal exactly reached it.
TEST(HistoryViews, GoalReachedAgreesEverywhere) {
    // Days adding 499, 500 and 501 against a goal of 500, then a day with no file.
    const Timeline p =
        history::timelineOf({at(2026, 5, 1, 1000), at(2026, 5, 2, 1499), at(2026, 5, 3, 1999),
                             at(2026, 5, 4, 2500), at(2026, 5, 5, 0, 0)});
    // The first entry is empty because the first day has nothing to be measured against, the last
    // because its run found no file. Neither is a "no", and goalDays counts just the two that
    // reached 500.
    const std::vector<std::string> expected{"", "no", "yes", "yes", ""};
    const history::Summary s = history::summarize(p, dayNumber(2026, 5, 5), 500);
    EXPECT_EQ(s.goalDays, 2);

    const nlohmann::json doc = nlohmann::json::parse(history::json(p, s));
    std::vector<std::string> fromJson;
    for (const auto& d : doc["days"])
        fromJson.push_back(d["goal_reached"].is_null() ? "" : d["goal_reached"] ? "yes" : "no");
    // JSON has null where the table and the CSV leave the field empty; the loop above maps it to
    // "" so that one expected list serves all three.
    EXPECT_EQ(fromJson, expected);
    EXPECT_EQ(doc["summary"]["goal_days"], 2);

    std::vector<std::string> fromCsv;
    const std::vector<std::string> rows = linesOf(history::csvDays(p, 500));
    for (size_t k = 1; k < rows.size(); ++k) {
        // date,runs,words,added,goal,...
        std::string_view row = rows[k];
        // Four steps pass date, runs, words and added. Splitting at each comma is enough here,
        // since a quoted note could come only after the goal field.
        for (int field = 0; field < 4; ++field) row.remove_prefix(row.find(',') + 1);
        fromCsv.emplace_back(row.substr(0, row.find(',')));
    }
    EXPECT_EQ(fromCsv, expected);

    std::vector<std::string> fromTable;
    const std::vector<std::string> table = linesOf(history::dayTable(p, 500, {80, 40, true}));
    // The heading gives the column's position. What stands before it is ASCII, so the byte offset
    // is the same in every row.
    const size_t goalColumn = table.at(0).find("Goal");
    for (size_t k = 1; k < table.size(); ++k) {
        // A row that ends before the column counts as empty. A blank cell starts with a space, so
        // the cut at the first space below makes it "" as well.
        const std::string cell = table[k].size() > goalColumn ? table[k].substr(goalColumn, 4) : "";
        fromTable.push_back(cell.substr(0, cell.find(' ')));
    }
    EXPECT_EQ(fromTable, expected);
}

// The full block is three bytes in UTF-8, so a bar of n cells cannot be built with the repeat
// constructor of std::string.
std::string blocks(int cells) {
    std::string s;
    for (int k = 0; k < cells; ++k) s += "\u2588";
    return s;
}

TEST(HistoryViews, ChartOfAFixture) {
    // At width 40 the date and its blank take 11 cells and " +1100" takes 6, leaving 23 for a full
    // bar. The others are in proportion, rounded to the nearest cell: 300 of 1100 is 6.3 cells,
    // drawn as 6, and 800 is 16.7, drawn as 17. The heading leaves out the full bar's value, which
    // would not fit in 40. For the month, 8 and 6 cells of 60 leave 46.
    const Timeline p = fixture();
    // 28 days after the first do not fit in 5 rows; weeks from Monday do. The first week adds
    // 1100 (a full bar of 23 cells), the next loses 300 (6 cells), the fourth has no record.
    EXPECT_EQ(history::chart(p, {40, 5, false}),
              "\n"
              "Words added per week (from Monday):\n"
              "2026-11-02 ####################### +1100\n"
              "2026-11-09 ------                   -300\n"
              "2026-11-16 #################        +800\n"
              "2026-11-23\n"
              "2026-11-30 ##########               +500\n");
    // Then months; a heading as long as the width allows.
    EXPECT_EQ(history::chart(p, {60, 4, true}),
              "\n"
              "Words added per month, a full bar 2100:\n"
              "2026-11 " +
                  blocks(46) + " +2100\n");
    // Days: a loss in a light shade, never in the blocks of a gain.
    const std::string days = history::chart(p, {80, 40, true});
    EXPECT_EQ(linesOf(days)[1], "Words added per day, a full bar 800, \u2591 a loss:");
    // The blank line and the heading, then one row for each day from the 3rd to the 30th, days
    // without a record included. The 2nd has no row, as nothing could be measured for it.
    EXPECT_EQ(linesOf(days).size(), 2u + 28u);
    // The row of the 3rd is at index 2, so the 9th, six days later, is at 8.
    const std::string loss = linesOf(days)[1 + 7];
    EXPECT_EQ(loss.substr(0, 11), "2026-11-09 ");
    EXPECT_EQ(loss.find("\u2588"), std::string::npos) << loss;
    EXPECT_NE(loss.find("\u2591"), std::string::npos) << loss;
}

}  // namespace
