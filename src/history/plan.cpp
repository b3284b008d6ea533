/*
 * Reads a plan's date and weekdays from text and works out where the plan stands at the end of a
 * given day. Days are plain numbers, so stretches of them are counted in whole weeks plus a short
 * walk. standingOf takes the words from the timeline, whose days must be in date order, and
 * projects two paces forward.
 */
#include <algorithm>
#include <chrono>
#include <string>

#include "history/history.h"

namespace history {

namespace {

// The last day a date can be written with four digits of year.
const DayNumber kLastDay = dayNumber(9999, 12, 31);

// The sign of % follows a, which would give early dates a negative weekday; -1 by 7 gives 6 here.
DayNumber floorMod(DayNumber a, DayNumber b) {
    const DayNumber m = a % b;
    return m < 0 ? m + b : m;
}

int writingDaysAWeek(const Plan& plan) {
    return static_cast<int>(std::count(plan.writingDays.begin(), plan.writingDays.end(), true));
}

bool isWritingDay(const Plan& plan, DayNumber d) {
    return plan.writingDays[static_cast<size_t>(weekday(d))];
}

// The k-th writing day (k >= 1) from day on, the day itself counted; none after kLastDay.
std::optional<DayNumber> nthWritingDay(const Plan& plan, DayNumber day, Difference k) {
    const int perWeek = writingDaysAWeek(plan);
    // Without a writing day the loop below would never end.
    if (perWeek == 0) return std::nullopt;
    // k - 1 leaves 1 to perWeek days for the walk. From a Monday, writing Monday to Friday, k = 10
    // skips one week and walks to the fifth day, day + 11; k / perWeek would leave 0, which the
    // count never meets.
    const Difference weeks = (k - 1) / perWeek;
    // Tested before the cast, since k may exceed 64 bits. The bound is in whole weeks, so the walk
    // can still pass kLastDay.
    if (weeks > (kLastDay - day) / 7) return std::nullopt;
    DayNumber d = day + static_cast<DayNumber>(weeks) * 7;
    for (Difference left = k - weeks * perWeek;; ++d) {
        if (isWritingDay(plan, d) && --left == 0) break;
    }
    if (d > kLastDay) return std::nullopt;
    return d;
}

constexpr std::string_view kDayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

std::optional<int> dayOfWeek(std::string_view name) {
    if (name.size() != 3) return std::nullopt;
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (int k = 0; k < 7; ++k)
        if (lower == kDayNames[k]) return k;
    return std::nullopt;
}

}  // namespace

std::optional<DayNumber> dateOf(std::string_view text) {
    int parts[3] = {};
    const size_t widths[3] = {4, 2, 2};
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    for (size_t k = 0, at = 0; k < 3; at += widths[k] + 1, ++k) {
        for (size_t i = at; i < at + widths[k]; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            parts[k] = parts[k] * 10 + (text[i] - '0');
        }
    }
    const std::chrono::year_month_day ymd{std::chrono::year{parts[0]},
                                          std::chrono::month{static_cast<unsigned>(parts[1])},
                                          std::chrono::day{static_cast<unsigned>(parts[2])}};
    if (!ymd.ok()) return std::nullopt;
    return dayNumber(parts[0], parts[1], parts[2]);
}

std::optional<std::array<bool, 7>> writingDaysOf(std::string_view text) {
    std::array<bool, 7> days{};
    for (;;) {
        const size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const size_t dash = item.find('-');
        const std::optional<int> a = dayOfWeek(item.substr(0, dash));
        const std::optional<int> b =
            dash == std::string_view::npos ? a : dayOfWeek(item.substr(dash + 1));
        // An empty item is no day, so "mon," and "mon-" are refused and a result holds at least
        // one day.
        if (!a || !b) return std::nullopt;
        // A range may go round the week's end: sat-mon.
        for (int k = *a;; k = (k + 1) % 7) {
            days[static_cast<size_t>(k)] = true;
            if (k == *b) break;
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return days;
}

int weekday(DayNumber d) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(floorMod(d + 3, 7));
}

int64_t writingDaysBetween(const Plan& plan, DayNumber a, DayNumber b) {
    if (b < a) return 0;
    const int64_t span = b - a + 1;
    // Monday to Wednesday of the next week, writing Monday to Friday: a span of 10 is one week of
    // 5 plus 3 days, 8 in all.
    int64_t n = span / 7 * writingDaysAWeek(plan);
    for (DayNumber d = a + span / 7 * 7; d <= b; ++d) n += isWritingDay(plan, d);
    return n;
}

Standing standingOf(const Timeline& p, const Plan& plan, DayNumber day) {
    Standing st;
    st.day = day;
    // The words at the end of the day, and those added in each window of the pace.
    const DayNumber firstAdded = p.days.front().number + 1;
    const auto end = std::upper_bound(p.days.begin(), p.days.end(), day,
                                      [](DayNumber n, const Day& d) { return n < d.number; });
    if (end != p.days.begin()) {
        if (const std::optional<size_t> last = std::prev(end)->lastSoFar)
            st.words = p.records.count(*last, kWords);
    }
    std::array<Difference, 2> added{};
    // Walks back only as far as the longest window, which must be the last in st.pace. For day 100
    // the 7-day window takes 94 to 100.
    for (auto d = end; d != p.days.begin() && std::prev(d)->number > day - st.pace.back().days;) {
        --d;
        if (!d->added) continue;
        for (size_t w = 0; w < st.pace.size(); ++w)
            if (d->number > day - st.pace[w].days) added[w] += *d->added;
    }
    st.needed = std::max<Difference>(0, plan.target - st.words);
    st.reached = st.needed == 0;
    if (plan.deadline) {
        st.deadlinePassed = day > *plan.deadline;
        st.daysLeft = writingDaysBetween(plan, day, *plan.deadline);
        if (!st.reached && *st.daysLeft > 0)
            st.neededPerDay = (st.needed + *st.daysLeft - 1) / *st.daysLeft;
    }
    for (size_t w = 0; w < st.pace.size(); ++w) {
        Standing::Pace& pace = st.pace[w];
        // Cut at the day after the log's first, so a young log isn't averaged over days before it.
        // Words added on other days count too, but only writing days divide.
        const int64_t days =
            writingDaysBetween(plan, std::max(firstAdded, day - pace.days + 1), day);
        if (days == 0) continue;
        pace.perDay = static_cast<double>(added[w]) / static_cast<double>(days);
        // Without a gain the target is never reached, and added[w] divides below.
        if (st.reached || added[w] <= 0) continue;
        // Whole writing days at the pace: the words needed times the days, over the words added.
        const Difference k = (st.needed * days + added[w] - 1) / added[w];
        // With 1000 needed and 2100 added over 7 writing days, k is 9099 / 2100 = 4.
        pace.reachedOn = nthWritingDay(plan, day, k);
    }
    return st;
}

}  // namespace history
