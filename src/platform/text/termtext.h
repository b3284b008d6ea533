// Text written line by line to a terminal, a pipe or a file outside the screen (messages, the
// report, the history): made safe to show, measured and cut in the cells a terminal gives it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace termtext {

// The text as every output shows it: valid UTF-8 kept, each control character (C0, DEL, C1)
// and each byte that is not part of valid UTF-8 replaced by '?', so that nothing read from a
// log or a name can move the cursor, retitle or clear the terminal.
std::string safe(std::string_view text);
// The cells a safe text takes in a terminal: a wide (CJK) character two, a combining mark none.
int cells(std::string_view safe);
// The longest start of a safe text that takes at most n cells; whole characters only.
std::string_view firstCells(std::string_view safe, int n);
// A count in decimal digits, as every output writes it.
std::string number(int64_t v);
// Shortened to at most n cells, ending in an ellipsis when it was cut.
std::string shortened(std::string_view safe, int n, bool unicode);

}  // namespace termtext

namespace csv {

// Appends a field (RFC 4180): quoted when it holds a comma, a quote or a control character (a
// line break among them), its quotes doubled.
void appendField(std::string& out, std::string_view s);

}  // namespace csv
