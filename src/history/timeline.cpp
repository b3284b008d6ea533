/*
 * Groups dated records into days and derives the totals, streaks and goal figures from them. After
 * sorting, one pass links each record and day to the earlier record with files that its word count
 * is compared with, and the words added rest on those links. The summary then walks the days in
 * order; it reads the first and last, so it needs a timeline that is not empty.
 */
#include <algorithm>
#include <chrono>

#include "history/history.h"

namespace history {

DayNumber dayNumber(int year, int month, int day) {
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year},
                             std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    return sys_days{ymd}.time_since_epoch().count();
}

DayNumber dayNumber(const Record& r) {
    return dayNumber(r.year, r.month, r.day);
}

Timeline timelineOf(Records records) {
    Timeline p;
    // Within a day the file order stands, so that a clock put back an hour does not reorder a
    // day's runs.
    records.sortByDate();
    p.records = std::move(records);
    const Records& rs = p.records;
    p.base.resize(rs.size());
    std::optional<size_t> lastWithFiles;  // before the record at hand
    std::optional<size_t> dayBase;        // the last with files before the day at hand
    for (size_t i = 0; i < rs.size(); ++i) {
        const DayNumber n = rs.day(i);
        if (p.days.empty() || p.days.back().number != n) {
            p.days.push_back({n, i, 0, std::nullopt, lastWithFiles, std::nullopt, {}});
            // Fixed for the whole day, so later runs replace the day's difference instead of
            // adding to it: after a base of 1000, runs of 1200 and 1150 leave +150.
            dayBase = lastWithFiles;
        }
        Day& d = p.days.back();
        ++d.runs;
        if (const std::string_view note = rs.note(i); !note.empty()) d.note = note;
        // Stored as index plus one, so that 0 can mean no earlier record with files;
        // Timeline::added takes the one off again.
        p.base[i] = lastWithFiles ? *lastWithFiles + 1 : 0;
        // A run without files still counts as a run and can supply the note, but must not become a
        // base, or the next count would be measured against it.
        if (rs.count(i, kFiles) == 0) continue;
        lastWithFiles = i;
        d.last = d.lastSoFar = i;
        if (dayBase) d.added = Difference{rs.count(i, kWords)} - rs.count(*dayBase, kWords);
    }
    return p;
}

Timeline timelineOf(const std::vector<Record>& records) {
    Records rs;
    for (const Record& r : records) rs.add(r);
    return timelineOf(std::move(rs));
}

std::optional<Difference> Timeline::added(size_t i) const {
    if (base[i] == 0 || records.count(i, kFiles) == 0) return std::nullopt;
    return Difference{records.count(i, kWords)} - records.count(base[i] - 1, kWords);
}

std::optional<bool> goalReached(const Day& d, int64_t goal) {
    if (!d.added) return std::nullopt;
    return *d.added >= goal;
}

bool counts(const Day& d, int64_t goal) {
    if (goal > 0) return goalReached(d, goal).value_or(false);
    return d.added && *d.added > 0;
}

Summary summarize(const Timeline& p, DayNumber today, int64_t goal, const Plan& plan) {
    Summary s;
    if (plan.target > 0) {
        s.plan = plan;
        s.standing = standingOf(p, plan, today);
    }
    s.goal = goal;
    s.runs = p.records.size();
    for (size_t i = 0; i < p.records.size(); ++i)
        s.runsWithoutFiles += p.records.count(i, kFiles) == 0;
    s.daysSpanned = p.days.back().number - p.days.front().number;
    // The run of counting days that ends at the day at hand, and the last day of the run.
    int64_t run = 0;
    DayNumber runEnd = 0;
    for (size_t k = 0; k < p.days.size(); ++k) {
        const Day& d = p.days[k];
        if (d.number == today) s.today = k;
        if (d.added) {
            s.wordsAdded = s.wordsAdded.value_or(0) + *d.added;
            s.daysWritten += *d.added > 0;
            s.goalDays += goal > 0 && *goalReached(d, goal);
            // On a tie the earlier day stays best. When every day lost words, the smallest loss is
            // chosen.
            if (!s.bestDay || *d.added > *p.days[*s.bestDay].added) s.bestDay = k;
        }
        if (!counts(d, goal)) continue;
        // A date missing from the log breaks the run: days 10, 11 and 13 give 1, 2 and 1. The run
        // > 0 test is needed because runEnd starts at 0, itself a valid day number.
        run = run > 0 && runEnd == d.number - 1 ? run + 1 : 1;
        runEnd = d.number;
        if (run > s.longestStreak) s.longestStreak = run, s.longestEnd = runEnd;
        // Today is not over: a streak that reached yesterday still stands.
        if (d.number == today || d.number == today - 1) s.streak = run;
    }
    if (s.today) s.todayAdded = p.days[*s.today].added;
    // A loss today raises what is left: -50 against a goal of 500 leaves 550.
    if (goal > 0) s.goalLeft = std::max<Difference>(0, goal - s.todayAdded.value_or(0));
    return s;
}

}  // namespace history
