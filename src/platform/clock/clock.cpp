#include "platform/clock/clock.h"

#include <ctime>

namespace {

// Readings of the system clock, replaced by tests.
std::function<timespec()> readClock;

// The local time now, with hundredths of a second.
void now(std::tm* tm, int* hundredths) {
    timespec ts{};
    if (readClock)
        ts = readClock();
    else
        ::clock_gettime(CLOCK_REALTIME, &ts);
    ::localtime_r(&ts.tv_sec, tm);
    *hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
}

}  // namespace

namespace dos {

void getdatetime(date* d, time* t) {
    std::tm tm{};
    int h;
    now(&tm, &h);
    d->da_year = tm.tm_year + 1900;
    d->da_mon = tm.tm_mon + 1;
    d->da_day = tm.tm_mday;
    t->ti_hour = tm.tm_hour;
    t->ti_min = tm.tm_min;
    t->ti_sec = tm.tm_sec;
    t->ti_hund = h;
}

}  // namespace dos

namespace dos::detail {

void setClockReads(std::function<timespec()> read) {
    readClock = std::move(read);
}

}  // namespace dos::detail
