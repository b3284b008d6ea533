#include "platform/clock.h"

#include <ctime>

namespace {

// A moment fixed by tests, used instead of the system clock while set.
bool clockFixed = false;
dos::date fixedDate{};
dos::time fixedTime{};

// The local time now, with hundredths of a second.
void now(std::tm* tm, int* hundredths) {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    ::localtime_r(&ts.tv_sec, tm);
    *hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
}

}  // namespace

namespace dos {

void getdate(date* d) {
    if (clockFixed) {
        *d = fixedDate;
        return;
    }
    std::tm tm{};
    int h;
    now(&tm, &h);
    d->da_year = tm.tm_year + 1900;
    d->da_mon = tm.tm_mon + 1;
    d->da_day = tm.tm_mday;
}

void gettime(time* t) {
    if (clockFixed) {
        *t = fixedTime;
        return;
    }
    std::tm tm{};
    int h;
    now(&tm, &h);
    t->ti_hour = tm.tm_hour;
    t->ti_min = tm.tm_min;
    t->ti_sec = tm.tm_sec;
    t->ti_hund = h;
}

}  // namespace dos

namespace dos::testing {

void setClock(const date& d, const time& t) {
    clockFixed = true;
    fixedDate = d;
    fixedTime = t;
}

void useRealClock() {
    clockFixed = false;
}

}  // namespace dos::testing
