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
// colours above it, no marks.
static_assert(sizeof(Cell) == 8 && offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 5 &&
              offsetof(Cell, marks) == 6 && std::endian::native == std::endian::little);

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

// A blank in the cell's own colours.
void blankKeepingColours(Cell& c) {
    c.ch = U' ';
    c.marks = 0;
}

constexpr Glyph kBlankGlyph = {U' ', 1, 0, {}};
// A wide character in a window one column wide, where it cannot stand.
constexpr Glyph kNarrowReplacement = {kReplacement, 1, 0, {}};

}  // namespace

void CellModel::reset() {
    for (auto& r : cells)
        for (auto& c : r) c = Cell{U' ', WHITE, BLACK, 0};
    left = 1;
    top = 1;
    right = kCols;
    bottom = kRows;
    x = 1;
    y = 1;
    fg = WHITE;
    bg = BLACK;
    markSlotsUsed = 0;
}

void CellModel::freeLeft(int row, int col) {
    Cell* const line = cells[row - 1];
    if (col > 1 && col <= kCols && line[col - 1].ch == kRightHalf) {
        blankKeepingColours(line[col - 2]);
        blankKeepingColours(line[col - 1]);
    }
}

void CellModel::freeRight(int row, int col) {
    if (col <= kCols && cells[row - 1][col - 1].ch == kRightHalf)
        blankKeepingColours(cells[row - 1][col - 1]);
}

uint16_t CellModel::marksSlot(const Glyph& g) {
    if (g.markCount == 0) return 0;
    char32_t want[kMaxMarks] = {};
    std::copy(g.marks, g.marks + g.markCount, want);
    for (int i = 0; i < markSlotsUsed; ++i)
        if (std::equal(want, want + kMaxMarks, markSlots[i])) return uint16_t(i + 1);
    if (markSlotsUsed == kMarkSlots) {
        // Full: keep only the slots that cells still use, in their order, so that no slot moves
        // up; there are more slots than cells, so one is then free.
        bool live[kMarkSlots] = {};
        for (const auto& r : cells)
            for (const Cell& c : r)
                if (c.marks != 0) live[c.marks - 1] = true;
        uint16_t moved[kMarkSlots + 1] = {};
        int used = 0;
        for (int i = 0; i < kMarkSlots; ++i) {
            if (!live[i]) continue;
            if (used != i) std::copy(markSlots[i], markSlots[i] + kMaxMarks, markSlots[used]);
            moved[i + 1] = uint16_t(++used);
        }
        for (auto& r : cells)
            for (Cell& c : r) c.marks = moved[c.marks];
        markSlotsUsed = used;
    }
    std::copy(want, want + kMaxMarks, markSlots[markSlotsUsed]);
    return uint16_t(++markSlotsUsed);
}

void CellModel::blank(int row, int fromX, int toX) {
    freeLeft(row, fromX);
    freeLeft(row, toX + 1);
    for (int col = fromX; col <= toX; ++col)
        cells[row - 1][col - 1] = Cell{U' ', uint8_t(fg), uint8_t(bg), 0};
}

void CellModel::newLine() {
    x = left;
    if (++y > bottom) {
        y = bottom;
        // No wide character may stand across the window's edges while its rows move.
        for (int row = top; row <= bottom; ++row) {
            freeLeft(row, left);
            freeLeft(row, right + 1);
        }
        for (int row = top; row < bottom; ++row)
            for (int col = left; col <= right; ++col) cells[row - 1][col - 1] = cells[row][col - 1];
        blank(bottom, left, right);
    }
}

int CellModel::put(const Glyph& g) {
    if (g.width == 2 && right == left) return put(kNarrowReplacement);
    int moved = 0;
    if (g.width == 2 && x == right) moved = put(kBlankGlyph);  // no room for both halves here
    const uint64_t colours = colourBits(fg, bg);
    const uint16_t slot = marksSlot(g);
    freeLeft(y, x);
    Cell* const cell = &cells[y - 1][x - 1];
    store(cell, colours, g.ch);
    cell->marks = slot;
    if (g.width == 2) store(cell + 1, colours, kRightHalf);
    freeRight(y, x + g.width);
    x += g.width;
    if (x > right) newLine();
    return moved + g.width;
}

// The writers of whole texts fill the rest of the cursor's row in the window in one go, then
// move on as put does when the row is full.
int CellModel::putText(const char* p, const char* end) {
    int count = 0;
    const uint64_t colours = colourBits(fg, bg);
    while (p < end) {
        Cell* const line = cells[y - 1];
        int col = x;
        freeLeft(y, col);
        while (col <= right && p < end) {
            // Printable ASCII is the byte itself, unless a mark may follow it; anything else
            // goes through the decoder.
            size_t run = printableRun(p, std::min(size_t(right - col + 1), size_t(end - p)));
            if (run > 0 && p + run < end && static_cast<unsigned char>(p[run]) >= 0x80) --run;
            storeBytes(&line[col - 1], colours, p, run);
            col += int(run);
            p += run;
            if (col > right || p >= end) break;
            Glyph g;
            const size_t n = nextGlyph(p, end, &g);
            if (g.width == 2 && right == left) g = kNarrowReplacement;
            if (g.width == 2 && col == right) {
                // No room for both halves: a blank here, the glyph on the next row.
                store(&line[col - 1], colours, U' ');
                ++col;
                break;
            }
            const uint16_t slot = marksSlot(g);
            store(&line[col - 1], colours, g.ch);
            line[col - 1].marks = slot;
            if (g.width == 2) store(&line[col], colours, kRightHalf);
            col += g.width;
            p += n;
        }
        freeRight(y, col);
        count += col - x;
        x = col;
        if (x > right) newLine();
    }
    return count;
}

void CellModel::putBytes(const char* text, int length) {
    const uint64_t colours = colourBits(fg, bg);
    while (length > 0) {
        const int room = right - x + 1;
        const int n = length < room ? length : room;
        freeLeft(y, x);
        storeBytes(&cells[y - 1][x - 1], colours, text, size_t(n));
        freeRight(y, x + n);
        text += n;
        length -= n;
        x += n;
        if (x > right) newLine();
    }
}

int CellModel::putGlyphs(const Glyph* glyphs, size_t length) {
    int count = 0;
    for (size_t i = 0; i < length; ++i) count += put(glyphs[i]);
    return count;
}

int blankRowsOnTop(const CellModel& m) {
    int y = 0;
    while (y < kRows) {
        for (const Cell& c : m.cells[y])
            if (c.ch != U' ' || c.marks != 0) return y;
        ++y;
    }
    return y;
}

int finalRows(const CellModel& m) {
    const auto& cursorRow = m.cells[m.y - 1];
    for (const Cell& c : cursorRow)
        if (c.ch != U' ' || c.marks != 0) return m.y;
    return m.y - 1;
}

}  // namespace dos::detail
