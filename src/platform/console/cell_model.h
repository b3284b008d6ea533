// The cell model: what the 80 x 25 text screen shows, with the output window, the cursor and the
// current colours, and the moves a PC text screen makes on it. Free of curses and of console.h,
// so that the terminal front end can include both this and curses.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/text/celltext.h"

namespace dos::detail {

constexpr int kCols = 80;
constexpr int kRows = 25;

// The character of the right one of a wide character's two cells: nothing of its own is shown
// there. It always follows the cell of its character.
constexpr char32_t kRightHalf = 0xFFFFFFFF;
// Room for the marks of every cell of the screen at once, and one more being written.
constexpr int kMarkSlots = kRows * kCols + 1;

struct Cell {
    char32_t ch;  // Unicode code point shown, or kRightHalf
    uint8_t fg;   // PC colour numbers
    uint8_t bg;
    uint16_t marks;  // 0, or 1 + the slot of the model's marks drawn on ch
};

// The single truth of what is on the screen. Coordinates are 1-based screen positions.
struct CellModel {
    Cell cells[kRows][kCols];
    int left, top, right, bottom;  // the output window
    int x, y;                      // cursor
    int fg, bg;                    // current colours
    // The zero-width characters drawn on cells: each slot ends at kMaxMarks or at a 0.
    char32_t markSlots[kMarkSlots][kMaxMarks];
    int markSlotsUsed;

    // Blank white-on-black cells, the whole screen as the window, the cursor at (1, 1), colours
    // white on black.
    void reset();
    // Blanks columns fromX to toX of row y in the current colours.
    void blank(int y, int fromX, int toX);
    // Writes one glyph at the cursor in the current colours and moves on past its cells: wraps
    // at the window's right edge, scrolls the window up past its bottom (the new bottom row
    // blank in the current colours). A wide glyph that would stand across the right edge leaves
    // a blank there and goes to the next row. Writing over one half of a wide character blanks
    // the other half. Returns the number of cells the cursor moved on.
    int put(const Glyph& g);
    // Writes the glyphs of a text as put would one at a time, as the decoder cuts them
    // (celltext.h). Returns the number of cells the cursor moved on.
    int putText(const char* text, const char* end);
    // Writes length bytes as one cell each, the byte itself the character, as put would.
    void putBytes(const char* text, int length);
    // Writes glyphs as put would one at a time. Returns the number of cells the cursor moved on.
    int putGlyphs(const Glyph* glyphs, size_t length);
    // The marks drawn on a cell: up to kMaxMarks, ended early by a 0; null for none.
    const char32_t* marksOf(const Cell& c) const {
        return c.marks == 0 ? nullptr : markSlots[c.marks - 1];
    }

  private:
    // The cursor past the window's right edge: to the start of the next row, scrolling the
    // window up when that is past its bottom.
    void newLine();
    // Column col of row row (1-based) is about to be written: when it is the right half of a
    // wide character, the character's own cell becomes a blank.
    void freeLeft(int row, int col);
    // Columns up to col - 1 of row row have been written: when col is the right half of a wide
    // character whose cell was written over, it becomes a blank.
    void freeRight(int row, int col);
    // The slot of a glyph's marks (0 for none), shared with any other cell that has the same.
    uint16_t marksSlot(const Glyph& g);
};

// The rows of the last screen to leave above the shell prompt: up to the cursor's row, that
// row itself only when it holds text, so that the prompt comes where the cursor is.
int finalRows(const CellModel& m);
// The number of blank rows at the top of the model.
int blankRowsOnTop(const CellModel& m);

}  // namespace dos::detail
