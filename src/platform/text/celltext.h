// The text decoder: how the console cuts text into screen cells, as a terminal lays it out. A
// valid UTF-8 character that is not a control character is one glyph, two cells wide when it is
// a wide (East Asian) character, with the zero-width characters that combine with it (accents,
// joiners) drawn on it. Any other byte is a glyph of one cell by itself, shown as its CP437
// glyph; a zero-width character with nothing to combine with is one cell too. Everything that
// measures or cuts text for the screen uses this.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace dos {

// The number of cells a text takes on the screen.
int cellWidth(const char* text);
int cellWidth(std::string_view text);
// The first (last) whole characters of a text that take at most `cells` cells, never cutting a
// character from the marks on it nor a grapheme cluster apart; all of it when it is shorter.
std::string_view firstCells(std::string_view text, int cells);
std::string_view lastCells(std::string_view text, int cells);
// Text shortened to at most maxCells cells with "..." in the middle, whole characters kept, its
// end longer than its start (the end of a path or name says more); text that fits is returned
// unchanged.
std::string middleCut(std::string_view text, int maxCells);
// The cells a character takes by itself: 0 (a mark, a joiner, a format character), 1, or 2 (a
// wide East Asian character). Every width, on the screen and in text written to a terminal,
// comes from here.
int characterCells(char32_t c);

// Characters as the log and the command line count them, whatever their width: a valid UTF-8
// character is one, and so is any other byte.
// The bytes of the character that starts at text, of the length bytes there; 0 when length is 0.
int characterBytes(const char* text, size_t length);
int characterCount(std::string_view text);
// The first `count` characters of a text; all of it when it is shorter.
std::string_view firstCharacters(std::string_view text, int count);

// Which bytes questionMarked replaces.
enum class Replaced { controls, controlsAndInvalid };
// The text with each control character replaced by '?': C0 (TAB and the line breaks too), DEL
// and C1, whether C1 comes as a UTF-8 character or as a lone byte 0x80 to 0x9F, and the
// bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069); with
// controlsAndInvalid, also each other byte that is not part of valid UTF-8. Everything else is
// kept byte for byte. So a text read back later cannot move a cursor, retitle or clear a
// terminal, nor break a line it is written on.
std::string questionMarked(std::string_view text, Replaced which);

}  // namespace dos

namespace dos::detail {

// The most zero-width characters a glyph keeps on its character (a terminal draws no more);
// further ones are read and dropped.
constexpr int kMaxMarks = 4;
// What a character with no place on the screen shows as: a zero-width character that combines
// with nothing and is no mark (a format or direction control, a line separator).
constexpr char32_t kReplacement = U'\uFFFD';
// The base a mark with nothing before it to combine with is drawn on.
constexpr char32_t kDottedCircle = U'\u25CC';

// What one place on the screen shows.
struct Glyph {
    char32_t ch;    // the character, never a control
    int width;      // 1 or 2 cells
    int markCount;  // marks[0 .. markCount) are drawn on ch
    char32_t marks[kMaxMarks];
};

// Reads a text glyph by glyph, and says where a grapheme cluster starts, so that a cut keeps
// each cluster (an emoji sequence, a flag) whole.
class GlyphReader {
  public:
    GlyphReader(const char* p, const char* end) : p_(p), end_(end) {}
    bool done() const { return p_ >= end_; }
    const char* position() const { return p_; }
    // Reads the next glyph (not done()); returns whether a grapheme cluster starts with it.
    bool next(Glyph* g);

  private:
    const char* p_;
    const char* end_;
    char32_t last_ = 0;  // the last character read, or 0 after a byte shown by itself
    int state_ = 0;      // the grapheme break state after last_
};

// Decodes the glyph that starts at p (p < end). Returns the number of bytes used (at least 1).
size_t nextGlyph(const char* p, const char* end, Glyph* out);

// Appends c as UTF-8 to out; returns the bytes written (1 to 4).
size_t putUtf8(char32_t c, char* out);

}  // namespace dos::detail
