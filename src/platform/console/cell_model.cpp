#include "platform/console/cell_model.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/console/console.h"
#include "platform/text/celltext.h"

namespace dos::detail {

namespace {

// The writers of many cells store each as one 8-byte word: the character in the low half, the
// colours above it, the padding zero.
static_assert(sizeof(Cell) == 8 && offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 5 &&
              std::endian::native == std::endian::little);

uint64_t colourBits(int fg, int bg) {
    return uint64_t(uint8_t(fg)) << 32 | uint64_t(uint8_t(bg)) << 40;
}

void store(Cell* cell, uint64_t colours, char32_t c) {
    const uint64_t word = colours | c;
    std::memcpy(static_cast<void*>(cell), &word, sizeof word);
}

// Each byte its own character, eight at a time in a block the compiler widens together.
void storeBytes(Cell* cell, uint64_t colours, const char* text, size_t n) {
    size_t j = 0;
    for (; j + 8 <= n; j += 8)
        for (size_t k = j; k < j + 8; ++k)
            store(cell + k, colours, static_cast<unsigned char>(text[k]));
    for (; j < n; ++j) store(cell + j, colours, static_cast<unsigned char>(text[j]));
}

bool printable(unsigned char b) {
    return b >= 0x20 && b < 0x7F;
}

// The length of the run of printable ASCII (0x20 to 0x7E) that starts at p, up to limit bytes:
// eight bytes are looked at together while all of them are.
size_t printableRun(const char* p, size_t limit) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t w;
        std::memcpy(&w, p + n, 8);
        const uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;  // some byte under 0x20
        const uint64_t above = ((w + kOnes) | w) & kHighs;        // some byte over 0x7E
        if ((below | above) != 0) break;
    }
    while (n < limit && printable(static_cast<unsigned char>(p[n]))) ++n;
    return n;
}

}  // namespace

void CellModel::reset() {
    for (auto& r : cells)
        for (auto& c : r) c = Cell{U' ', WHITE, BLACK};
    left = 1;
    top = 1;
    right = kCols;
    bottom = kRows;
    x = 1;
    y = 1;
    fg = WHITE;
    bg = BLACK;
}

void CellModel::blank(int row, int fromX, int toX) {
    for (int col = fromX; col <= toX; ++col)
        cells[row - 1][col - 1] = Cell{U' ', uint8_t(fg), uint8_t(bg)};
}

void CellModel::newLine() {
    x = left;
    if (++y > bottom) {
        y = bottom;
        for (int row = top; row < bottom; ++row)
            for (int col = left; col <= right; ++col) cells[row - 1][col - 1] = cells[row][col - 1];
        blank(bottom, left, right);
    }
}

// Both writers fill the rest of the cursor's row in the window in one go, then move on as put
// does when the row is full.
int CellModel::putText(const char* p, const char* end) {
    int count = 0;
    const uint64_t colours = colourBits(fg, bg);
    while (p < end) {
        Cell* cell = &cells[y - 1][x - 1];
        Cell* const rowEnd = cell + (right - x + 1);
        Cell* const start = cell;
        while (cell < rowEnd && p < end) {
            // Printable ASCII is the byte itself; anything else goes through the decoder.
            const size_t run = printableRun(p, std::min(size_t(rowEnd - cell), size_t(end - p)));
            storeBytes(cell, colours, p, run);
            cell += run;
            p += run;
            if (cell < rowEnd && p < end) {
                char32_t c;
                p += nextCell(p, end, &c);
                store(cell++, colours, c);
            }
        }
        const int n = int(cell - start);
        count += n;
        x += n;
        if (x > right) newLine();
    }
    return count;
}

void CellModel::putBytes(const char* text, int length) {
    const uint64_t colours = colourBits(fg, bg);
    while (length > 0) {
        const int room = right - x + 1;
        const int n = length < room ? length : room;
        Cell* cell = &cells[y - 1][x - 1];
        storeBytes(cell, colours, text, size_t(n));
        text += n;
        length -= n;
        x += n;
        if (x > right) newLine();
    }
}

void CellModel::putCells(const char32_t* chars, size_t length) {
    const uint64_t colours = colourBits(fg, bg);
    while (length > 0) {
        const size_t n = std::min(length, size_t(right - x + 1));
        Cell* cell = &cells[y - 1][x - 1];
        for (size_t j = 0; j < n; ++j) store(cell + j, colours, chars[j]);
        chars += n;
        length -= n;
        x += int(n);
        if (x > right) newLine();
    }
}

int blankRowsOnTop(const CellModel& m) {
    int y = 0;
    while (y < kRows) {
        for (const Cell& c : m.cells[y])
            if (c.ch != U' ') return y;
        ++y;
    }
    return y;
}

int finalRows(const CellModel& m) {
    const auto& cursorRow = m.cells[m.y - 1];
    for (const Cell& c : cursorRow)
        if (c.ch != U' ') return m.y;
    return m.y - 1;
}

}  // namespace dos::detail
