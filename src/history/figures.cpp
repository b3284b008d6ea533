/*
 * Turns differences, dates and writing days into text, without any state. signedNumber builds on
 * plainNumber and dateTime on date, so a change to either base form shows in both.
 */
#include "history/figures.h"

#include <chrono>
#include <cstdio>

namespace history::figures {

std::string plainNumber(Difference d) {
    if (d == 0) return "0";
    // Negated as unsigned, because the most negative 128-bit value has no positive counterpart in
    // the signed type.
    unsigned __int128 m = d < 0 ? -static_cast<unsigned __int128>(d) : d;
    std::string digits;
    // Gives the last digit first, so the string is turned round at the end: -120 gathers as
    // "021-".
    for (; m != 0; m /= 10) digits += static_cast<char>('0' + static_cast<int>(m % 10));
    if (d < 0) digits += '-';
    return std::string(digits.rbegin(), digits.rend());
}

std::string signedNumber(Difference d) {
    std::string s = plainNumber(d);
    if (d > 0) s.insert(s.begin(), '+');
    return s;
}

std::string date(DayNumber d) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{days{d}}};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

std::string dateTime(const Records& rs, size_t i, char between) {
    const int h = rs.hour(i), m = rs.minute(i);
    const char time[] = {between, static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10),
                         ':',     static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10)};
    // The array has no closing zero, so its length is passed.
    return date(rs.day(i)) + std::string(time, sizeof time);
}

namespace {
constexpr const char* kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
}  // namespace

std::string writingDays(const Plan& plan) {
    std::string out;
    for (size_t k = 0; k < 7; ++k)
        if (plan.writingDays[k]) out += std::string(out.empty() ? "" : " ") + kDayNames[k];
    // Seven names of three letters and six spaces make 27, a length no smaller choice of days
    // reaches.
    return out.size() == 27 ? "every day" : out;
}

std::string writingDayNames(const Plan& plan) {
    std::string out;
    for (size_t k = 0; k < 7; ++k) {
        if (!plan.writingDays[k]) continue;
        if (!out.empty()) out += ',';
        for (const char* c = kDayNames[k]; *c != '\0'; ++c)
            out += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
    }
    return out;
}

}  // namespace history::figures
