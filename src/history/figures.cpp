#include "history/figures.h"

#include <chrono>
#include <cstdio>

namespace history::figures {

std::string plainNumber(Difference d) {
    if (d == 0) return "0";
    unsigned __int128 m = d < 0 ? -static_cast<unsigned __int128>(d) : d;
    std::string digits;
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

std::string dateTime(const Record& r, char between) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d", r.year, r.month, r.day, between,
                  r.hour, r.minute);
    return buf;
}

}  // namespace history::figures
