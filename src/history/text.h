// Text helpers shared by the views of the history: safe notes, their widths in terminal cells,
// numbers and dates.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "history/history.h"

namespace history::text {

// The text as every output shows it: valid UTF-8 kept, each control character (C0, DEL, C1)
// and each byte that is not part of valid UTF-8 replaced by '?', so that nothing read from a
// log can move the cursor, retitle or clear the terminal.
std::string safe(std::string_view text);
// The cells a safe text takes in a terminal: a wide (CJK) character two, a combining mark none.
int cells(std::string_view safe);
// The longest start of a safe text that takes at most n cells; whole characters only.
std::string_view firstCells(std::string_view safe, int n);
// Shortened to at most n cells, ending in an ellipsis when it was cut.
std::string shortened(std::string_view safe, int n, bool unicode);

// Whether a day reached the goal: "yes", "no", or "" for a day without words added.
const char* goalCell(const Day& d, int64_t goal);

// Appends a CSV field (RFC 4180): quoted when it holds a comma, a quote or a control character
// (a line break among them), its quotes doubled.
void csvField(std::string& out, std::string_view s);

std::string number(int64_t v);
// "+12", "-3" or "0".
std::string signedNumber(Difference d);
// Without a plus: "12", "-3", "0".
std::string plainNumber(Difference d);
// 2026-12-01.
std::string date(DayNumber d);
// 2026-12-01 21:40, 2026-12-01T21:40 with the 'T'.
std::string dateTime(const Record& r, char between);

}  // namespace history::text
