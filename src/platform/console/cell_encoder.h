// The cell encoder: the cell model as text, plain or with SGR colour escapes, into a fixed
// buffer, so that it may run in a signal handler.
#pragma once
#include <cstddef>

#include "platform/console/cell_model.h"

namespace dos::detail {

enum class DumpStyle {
    Headless,          // each row with trailing blanks removed and "\n", then a line "\f\n"
    Plain,             // the rows as Headless, without the form feed line
    Coloured,          // each row of 80 cells with SGR colour escapes, reset and "\n"
    ColouredHeadless,  // the rows as Coloured, then the form feed line of Headless
};

// Room enough for any screen in either style.
constexpr size_t kDumpCapacity = 64 * 1024;
// The longest screen: every cell a colour change ("\x1b[0;97;47m", 10 bytes) and a 4-byte
// character with kMaxMarks 4-byte marks on it, each row ended by a reset ("\x1b[0m") and "\n",
// then the form feed line.
constexpr size_t kWorstScreenBytes = size_t(kRows) * (kCols * (10 + 4 + 4 * kMaxMarks) + 4 + 1) + 2;
static_assert(kDumpCapacity >= kWorstScreenBytes, "a screen must fit the dump buffer");

// Writes rows first + 1 to `rows` of the model into out (at least kDumpCapacity bytes).
// Allocates nothing. Returns the bytes written. Each character is written once, with the marks
// drawn on it; the right half of a wide character adds nothing. With ascii set (a terminal whose
// character set is not UTF-8), box characters become + - | and other non-ASCII characters ?
// (a wide one ??, to keep its two cells), and marks are left out.
size_t encodeCells(const CellModel& m, DumpStyle style, char* out, bool ascii = false,
                   int rows = kRows, int first = 0);

}  // namespace dos::detail
