#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "history/figures.h"
#include "history/history.h"

namespace {

using history::DayNumber;
using history::dayNumber;
using history::Plan;
using history::Record;
using history::Standing;

Record at(DayNumber day, int64_t words) {
    Record r;
    const std::string d = history::figures::date(day);
    r.year = std::stoi(d.substr(0, 4)), r.month = std::stoi(d.substr(5, 2));
    r.day = std::stoi(d.substr(8, 2)), r.hour = 20;
    r.counts[history::kWords] = words;
    r.counts[history::kFiles] = 1;
    r.note = std::string(20, ' ');
    return r;
}

// One run on each writing day from `from` to `to`, each adding `perDay` words to `start`.
std::vector<Record> steady(DayNumber from, DayNumber to, int64_t start, int64_t perDay,
                           const Plan& plan) {
    std::vector<Record> records;
    int64_t words = start;
    for (DayNumber d = from; d <= to; ++d) {
        if (!plan.writingDays[static_cast<size_t>(history::weekday(d))]) continue;
        records.push_back(at(d, words));
        words += perDay;
    }
    return records;
}

std::string dateOrNone(const std::optional<DayNumber>& d) {
    return d ? history::figures::date(*d) : "none";
}

std::string summaryRow(const std::string& text, const std::string& label) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(label)) return line;
    return "";
}

Plan weekdays() {
    Plan p;
    p.writingDays = {true, true, true, true, true, false, false};
    return p;
}

// Where a target stands, and what the summary says of it in words.
TEST(HistoryPlan, DeadlineCases) {
    // Ten days of 100 words a day, 1000 to 1900 on 2026-03-10; weekdays of 100 words from
    // 2024-02-19 to 2024-02-28 (a leap year: the 29th, then March), 3000 to 3700.
    const Plan everyDay;
    const std::vector<Record> march =
        steady(dayNumber(2026, 3, 1), dayNumber(2026, 3, 10), 1000, 100, everyDay);
    const std::vector<Record> leap =
        steady(dayNumber(2024, 2, 19), dayNumber(2024, 2, 28), 3000, 100, weekdays());
    struct Case {
        const char* what;
        const std::vector<Record>& records;
        DayNumber today;
        int64_t target;
        std::optional<DayNumber> deadline;
        Plan plan;
        // Expected: words needed, writing days left (-1: none), a writing day's words needed
        // (-1: none), the pace of 7 days (-1: none), the day it reaches the target, and the
        // summary's rows of the words written and the days left ("": no such row).
        int64_t needed, daysLeft, perDay;
        double pace7;
        const char* reachedOn;
        const char* writtenRow;
        const char* daysRow;
    };
    const Case cases[] = {
        {"on pace", march, dayNumber(2026, 3, 10), 2900, dayNumber(2026, 3, 19), everyDay, 1000, 10,
         100, 100, "2026-03-19", "1900 words, 1000 still needed",
         "10 writing days: 100 words a writing day"},
        {"behind", march, dayNumber(2026, 3, 10), 2900, dayNumber(2026, 3, 15), everyDay, 1000, 6,
         167, 100, "2026-03-19", "1900 words, 1000 still needed",
         "6 writing days: 167 words a writing day"},
        {"ahead", march, dayNumber(2026, 3, 10), 2900, dayNumber(2026, 3, 31), everyDay, 1000, 22,
         46, 100, "2026-03-19", "1900 words, 1000 still needed",
         "22 writing days: 46 words a writing day"},
        {"the deadline today counts as a day left", march, dayNumber(2026, 3, 10), 2000,
         dayNumber(2026, 3, 10), everyDay, 100, 1, 100, 100, "2026-03-10",
         "1900 words, 100 still needed", "1 writing day: 100 words a writing day"},
        {"past the deadline", march, dayNumber(2026, 3, 10), 2900, dayNumber(2026, 3, 9), everyDay,
         1000, 0, -1, 100, "2026-03-19", "1900 words, 1000 still needed",
         "none, the deadline has passed"},
        {"target reached", march, dayNumber(2026, 3, 10), 1900, dayNumber(2026, 3, 19), everyDay, 0,
         10, -1, 100, "none", "1900 words, the target reached", "10 writing days"},
        {"a later day without a run: the words of the last run", march, dayNumber(2026, 3, 12),
         2900, std::nullopt, everyDay, 1000, -1, -1, 500.0 / 7, "2026-03-25",
         "1900 words, 1000 still needed", ""},
        // Weekdays only: 28 and 29 February, 1 and 4 March.
        {"weekdays across a leap day and a month end", leap, dayNumber(2024, 2, 28), 4200,
         dayNumber(2024, 3, 4), weekdays(), 500, 4, 125, 100, "2024-03-05",
         "3700 words, 500 still needed", "4 writing days: 125 words a writing day"},
        {"weekdays: a weekend before a Sunday deadline", leap, dayNumber(2024, 3, 2), 4200,
         dayNumber(2024, 3, 3), weekdays(), 500, 0, -1, 60, "2024-03-14",
         "3700 words, 500 still needed", "no writing day left before the deadline"},
        {"the log began today: no pace yet", std::vector<Record>{at(dayNumber(2026, 5, 1), 10)},
         dayNumber(2026, 5, 1), 100, dayNumber(2026, 5, 2), everyDay, 90, 2, 45, -1, "none",
         "10 words, 90 still needed", "2 writing days: 45 words a writing day"},
        {"words lost: not at this pace",
         std::vector<Record>{at(dayNumber(2026, 5, 1), 500), at(dayNumber(2026, 5, 2), 400)},
         dayNumber(2026, 5, 2), 1000, std::nullopt, everyDay, 600, -1, -1, -100, "none",
         "400 words, 600 still needed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plan plan = c.plan;
        plan.target = c.target;
        plan.deadline = c.deadline;
        const history::Timeline p = history::timelineOf(c.records);
        const Standing st = history::standingOf(p, plan, c.today);
        EXPECT_EQ(history::figures::plainNumber(st.needed), std::to_string(c.needed));
        EXPECT_EQ(st.reached, c.needed == 0);
        EXPECT_EQ(st.daysLeft.value_or(-1), c.daysLeft);
        EXPECT_EQ(st.neededPerDay ? static_cast<int64_t>(*st.neededPerDay) : -1, c.perDay);
        ASSERT_EQ(st.pace[0].perDay.has_value(), c.pace7 != -1);
        if (st.pace[0].perDay) {
            EXPECT_DOUBLE_EQ(*st.pace[0].perDay, c.pace7);
        }
        EXPECT_EQ(dateOrNone(st.pace[0].reachedOn), c.reachedOn);
        const std::string summary =
            history::summaryText(p, history::summarize(p, c.today, 0, plan));
        EXPECT_EQ(summaryRow(summary, "Written"), std::string("Written       ") + c.writtenRow);
        EXPECT_EQ(summaryRow(summary, "Days left"),
                  *c.daysRow ? std::string("Days left     ") + c.daysRow : "")
            << summary;
        if (c.pace7 == -1) {
            EXPECT_EQ(summaryRow(summary, "Pace 7 days"), "Pace 7 days   no writing day yet");
        } else if (c.pace7 <= 0) {
            EXPECT_NE(summaryRow(summary, "Pace 7 days").find(", not at this pace"),
                      std::string::npos);
        }
    }
}

TEST(HistoryPlan, OptionValues) {
    EXPECT_EQ(history::dateOf("2024-02-29"), dayNumber(2024, 2, 29));
    for (const char* bad : {"2023-02-29", "2026-13-01", "2026-1-01", "2026-01-01x", "", "20260101"})
        EXPECT_FALSE(history::dateOf(bad).has_value()) << bad;
    struct Case {
        const char* text;
        const char* days;  // as the summary names them, or nullptr when refused
    };
    const Case cases[] = {
        {"mon,tue,wed,thu,fri", "Mon Tue Wed Thu Fri"},
        {"Mon-Fri", "Mon Tue Wed Thu Fri"},
        {"sat-mon", "Mon Sat Sun"},
        {"sun,SUN", "Sun"},
        {"mon-sun", "every day"},
        {"", nullptr},
        {"mon,", nullptr},
        {"monday", nullptr},
        {"mon-", nullptr},
    };
    for (const Case& c : cases) {
        const auto days = history::writingDaysOf(c.text);
        ASSERT_EQ(days.has_value(), c.days != nullptr) << c.text;
        if (!days) continue;
        Plan p;
        p.writingDays = *days;
        EXPECT_EQ(history::figures::writingDays(p), c.days) << c.text;
    }
}

// The chart marks the words a writing day needs on the writing days whose bars fall short of
// it; weekends, and days that reach it, have no mark.
TEST(HistoryPlan, ChartMarksThePaceNeeded) {
    Plan plan = weekdays();
    plan.target = 5000;
    plan.deadline = dayNumber(2024, 3, 8);
    // Monday 19 February to Wednesday 28 February: +100 a weekday, the 26th +400.
    std::vector<Record> records =
        steady(dayNumber(2024, 2, 19), dayNumber(2024, 2, 28), 3000, 100, weekdays());
    for (size_t k = 5; k < records.size(); ++k) records[k].counts[history::kWords] += 300;
    const history::Timeline p = history::timelineOf(records);
    const history::Summary s = history::summarize(p, dayNumber(2024, 2, 28), 0, plan);
    ASSERT_TRUE(s.standing && s.standing->neededPerDay);
    // 1000 words in 8 writing days: 125 a day, of a full bar of 400.
    EXPECT_EQ(*s.standing->neededPerDay, 125);
    const std::string chart = history::chart(p, {76, 40, false}, &s);
    std::istringstream in(chart);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + 9u) << chart;
    EXPECT_EQ(lines[1], "Words added per day, a full bar 400, | the pace needed:");
    // 60 cells of bar: 100 words take 15, the mark of 125 is the 19th cell.
    const std::string shortOfIt = std::string(15, '#') + "   |" + std::string(42, ' ') + "+100";
    EXPECT_EQ(lines[2], "2024-02-20 " + shortOfIt);
    EXPECT_EQ(lines[5], "2024-02-23 " + shortOfIt);
    EXPECT_EQ(lines[6], "2024-02-24");
    EXPECT_EQ(lines[8], "2024-02-26 " + std::string(60, '#') + " +400");
    // A bar that ends on the mark's cell shows no mark: 800 words in 8 days, 100 a day.
    plan.target = 4800;
    const history::Summary even = history::summarize(p, dayNumber(2024, 2, 28), 0, plan);
    const std::string evenChart = history::chart(p, {76, 40, false}, &even);
    EXPECT_NE(
        evenChart.find("2024-02-20 " + std::string(15, '#') + std::string(46, ' ') + "+100\n"),
        std::string::npos)
        << evenChart;
    // Without a deadline there is no pace needed, and no mark.
    plan.deadline.reset();
    const history::Summary open = history::summarize(p, dayNumber(2024, 2, 28), 0, plan);
    EXPECT_EQ(history::chart(p, {76, 40, false}, &open), history::chart(p, {76, 40, false}));
}

}  // namespace
