// Local date and time.
#pragma once
#include <ctime>
#include <functional>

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
// The date and the time of one reading of the clock.
void getdatetime(date* d, time* t);

}  // namespace dos

namespace dos::detail {
// The seam for tests: every reading of the system clock calls read instead; an empty read
// reads the system clock again.
void setClockReads(std::function<timespec()> read);
}  // namespace dos::detail
