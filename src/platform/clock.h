// Local date and time.
#pragma once

namespace dos {

struct date {
    int da_year;  // four digits
    int da_mon;   // 1 to 12
    int da_day;   // 1 to 31
};
struct time {
    int ti_hour;  // 0 to 23
    int ti_min;
    int ti_sec;
    int ti_hund;
};
void getdate(date* d);
void gettime(time* t);

}  // namespace dos

namespace dos::testing {
// Fixes the clock at the given moment until useRealClock.
void setClock(const date& d, const time& t);
void useRealClock();
}  // namespace dos::testing
