// The text decoder: how the console cuts text into screen cells. A valid UTF-8 sequence of a
// character that is not a control character is one cell; any other byte is one cell by itself,
// shown as its CP437 glyph. Everything that measures or cuts text for the screen uses this.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace dos {

// The number of cells a text takes on the screen.
int cellWidth(const char* text);
int cellWidth(std::string_view text);
// The number of bytes of the cell that starts at text, of the length bytes there: a whole
// UTF-8 character as cprintf shows it in one cell, otherwise 1. 0 when length is 0.
int cellBytes(const char* text, size_t length);
// The first (last) `cells` cells of a text, whole characters only; all of it when it is shorter.
std::string_view firstCells(std::string_view text, int cells);
std::string_view lastCells(std::string_view text, int cells);

// Which bytes questionMarked replaces.
enum class Replaced { controls, controlsAndInvalid };
// The text with each control character replaced by '?': C0 (TAB and the line breaks too), DEL
// and C1, whether C1 comes as a UTF-8 character or as a lone byte 0x80 to 0x9F; with
// controlsAndInvalid, also each other byte that is not part of valid UTF-8. Everything else is
// kept byte for byte. So a text read back later cannot move a cursor, retitle or clear a
// terminal, nor break a line it is written on.
std::string questionMarked(std::string_view text, Replaced which);

}  // namespace dos

namespace dos::detail {

// Decodes the cell that starts at p (p < end) into the character it shows. Returns the number
// of bytes used (at least 1).
size_t nextCell(const char* p, const char* end, char32_t* out);

// Appends c as UTF-8 to out; returns the bytes written (1 to 4).
size_t putUtf8(char32_t c, char* out);

}  // namespace dos::detail
