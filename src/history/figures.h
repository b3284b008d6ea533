// How the views of the history write numbers and dates.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "history/history.h"
#include "platform/text/termtext.h"

namespace history::figures {

using termtext::number;
// "+12", "-3" or "0".
std::string signedNumber(Difference d);
// Without a plus: "12", "-3", "0".
std::string plainNumber(Difference d);
// A day's goal cell: "yes", "no", or "" for a day without words added.
inline const char* goalCell(const std::optional<bool>& reached) {
    return reached ? (*reached ? "yes" : "no") : "";
}
// The writing days of a plan: "every day", or their names, "Mon Tue Wed Thu Fri".
std::string writingDays(const Plan& plan);
// The writing days as the option names them: "mon,tue,wed,thu,fri".
std::string writingDayNames(const Plan& plan);
// 2026-12-01.
std::string date(DayNumber d);
// 2026-12-01 21:40, 2026-12-01T21:40 with the 'T'.
std::string dateTime(const Records& rs, size_t i, char between);

}  // namespace history::figures
