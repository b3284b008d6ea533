// The cell model: what the 80 x 25 text screen shows, with the output window, the cursor and the
// current colours, and the moves a PC text screen makes on it. Free of curses and of console.h,
// so that the terminal front end can include both this and curses.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dos::detail {

constexpr int kCols = 80;
constexpr int kRows = 25;

struct Cell {
    char32_t ch;  // Unicode code point shown
    uint8_t fg;   // PC colour numbers
    uint8_t bg;
};

// The single truth of what is on the screen. Coordinates are 1-based screen positions.
struct CellModel {
    Cell cells[kRows][kCols];
    int left, top, right, bottom;  // the output window
    int x, y;                      // cursor
    int fg, bg;                    // current colours

    // Blank white-on-black cells, the whole screen as the window, the cursor at (1, 1), colours
    // white on black.
    void reset();
    // Blanks columns fromX to toX of row y in the current colours.
    void blank(int y, int fromX, int toX);
    // Writes one cell at the cursor and moves on: wraps at the window's right edge, scrolls the
    // window up past its bottom (the new bottom row blank in the current colours).
    void put(char32_t c) {
        cells[y - 1][x - 1] = Cell{c, uint8_t(fg), uint8_t(bg)};
        if (++x > right) newLine();
    }
    // Writes the cells of a text as put would one at a time, each cell as the console's decoder
    // cuts it (celltext.h). Returns the number of cells.
    int putText(const char* text, const char* end);
    // Writes length bytes as one cell each, the byte itself the character, as put would.
    void putBytes(const char* text, int length);
    // Writes length cells of the given characters as put would.
    void putCells(const char32_t* chars, size_t length);

  private:
    // The cursor past the window's right edge: to the start of the next row, scrolling the
    // window up when that is past its bottom.
    void newLine();
};

// The rows of the last screen to leave above the shell prompt: up to the cursor's row, that
// row itself only when it holds text, so that the prompt comes where the cursor is.
int finalRows(const CellModel& m);
// The number of blank rows at the top of the model.
int blankRowsOnTop(const CellModel& m);

}  // namespace dos::detail
