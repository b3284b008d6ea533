#include "platform/screen_model.h"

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

void ScreenModel::put(char32_t c) {
    cells[y - 1][x - 1] = ScreenCell{c, uint8_t(fg), uint8_t(bg)};
    if (++x > right) {
        x = left;
        if (++y > bottom) {
            y = bottom;
            for (int row = top; row < bottom; ++row)
                for (int col = left; col <= right; ++col)
                    cells[row - 1][col - 1] = cells[row][col - 1];
            blank(bottom, left, right);
        }
    }
}

int finalRows(const ScreenModel& m) {
    const auto& cursorRow = m.cells[m.y - 1];
    for (const ScreenCell& c : cursorRow)
        if (c.ch != U' ') return m.y;
    return m.y - 1;
}

}  // namespace dos::detail
