#include "support/test_clock.h"

namespace dos::testing {

void setClock(const date& d, const time& t) {
    // The reading that the local time zone shows as this moment.
    std::tm tm{};
    tm.tm_year = d.da_year - 1900;
    tm.tm_mon = d.da_mon - 1;
    tm.tm_mday = d.da_day;
    tm.tm_hour = t.ti_hour;
    tm.tm_min = t.ti_min;
    tm.tm_sec = t.ti_sec;
    tm.tm_isdst = -1;
    const timespec at{::mktime(&tm), t.ti_hund * 10'000'000L};
    dos::detail::setClockReads([at] { return at; });
}

void setClockReads(std::function<timespec()> read) {
    dos::detail::setClockReads(std::move(read));
}

void useRealClock() {
    dos::detail::setClockReads(nullptr);
}

}  // namespace dos::testing
