/*
 * Keeps a text screen as a grid of coloured cells and writes text into a window of it. The cursor
 * and the window's edges count from 1, both ends included, while cells counts from 0, hence the -
 * 1 in the indexes. putText and putBytes write in the current colours up to the right edge, then
 * newLine wraps and, at the bottom, scrolls.
 */
#include "platform/screen_model.h"

#include "platform/celltext.h"
#include "platform/console.h"

namespace dos::detail {

void ScreenModel::reset() {
    for (auto& r : cells)
        for (auto& c : r) c = ScreenCell{U' ', WHITE, BLACK};
    left = 1;
    top = 1;
    right = kCols;
    bottom = kRows;
    x = 1;
    y = 1;
    fg = WHITE;
    bg = BLACK;
}

void ScreenModel::blank(int row, int fromX, int toX) {
    for (int col = fromX; col <= toX; ++col)
        cells[row - 1][col - 1] = ScreenCell{U' ', uint8_t(fg), uint8_t(bg)};
}

void ScreenModel::newLine() {
    x = left;
    if (++y > bottom) {
        y = bottom;
        // cells[row] is the row below: with top 1 and bottom 25, rows 2 to 25 move up to 1 to 24.
        // Going downwards copies each row before it is overwritten.
        for (int row = top; row < bottom; ++row)
            for (int col = left; col <= right; ++col) cells[row - 1][col - 1] = cells[row][col - 1];
        blank(bottom, left, right);
    }
}

// Both writers fill the rest of the cursor's row in the window in one go, then move on as put
// does when the row is full.
int ScreenModel::putText(const char* p, const char* end) {
    int count = 0;
    const uint8_t f = uint8_t(fg), b = uint8_t(bg);
    while (p < end) {
        ScreenCell* cell = &cells[y - 1][x - 1];
        ScreenCell* const rowEnd = cell + (right - x + 1);
        ScreenCell* const start = cell;
        for (; cell < rowEnd && p < end; ++cell) {
            const unsigned char u = static_cast<unsigned char>(*p);
            char32_t c;
            if (u >= 0x20 && u < 0x7F) {  // printable ASCII: the byte itself
                c = u;
                ++p;
            } else {
                p += nextCell(p, end, &c);
            }
            *cell = ScreenCell{c, f, b};
        }
        const int n = int(cell - start);
        count += n;
        x += n;
        if (x > right) newLine();
    }
    return count;
}

void ScreenModel::putBytes(const char* text, int length) {
    const uint8_t f = uint8_t(fg), b = uint8_t(bg);
    while (length > 0) {
        const int room = right - x + 1;
        // With left 1, right 80, x 71 and 100 bytes, the passes write 10, 80 and 10.
        const int n = length < room ? length : room;
        ScreenCell* cell = &cells[y - 1][x - 1];
        for (int j = 0; j < n; ++j) cell[j] = ScreenCell{static_cast<unsigned char>(text[j]), f, b};
        text += n;
        length -= n;
        x += n;
        if (x > right) newLine();
    }
}

// Leaves out the cursor's row when it holds only spaces, whatever their colours, so a blank row 1
// gives 0.
int finalRows(const ScreenModel& m) {
    const auto& cursorRow = m.cells[m.y - 1];
    for (const ScreenCell& c : cursorRow)
        if (c.ch != U' ') return m.y;
    return m.y - 1;
}

}  // namespace dos::detail
