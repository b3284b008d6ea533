/*
 * Walks rows of the cell model and appends their text at a moving output pointer, which the
 * helpers take and hand back advanced. Nothing here checks the space left, so the caller's buffer
 * must hold the worst case. Colour tracking restarts on each row, so no row relies on escapes
 * written for an earlier one.
 */
#include "platform/console/cell_encoder.h"

#include "platform/text/celltext.h"

namespace dos::detail {

namespace {

// ANSI colour index of each of the eight base PC colours.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Recursion writes the higher digits first: 97 puts 9, then 7. n must not be negative.
char* putNumber(int n, char* out) {
    if (n >= 10) out = putNumber(n / 10, out);
    *out++ = char('0' + n % 10);
    return out;
}

// Bit 3 of fg picks the bright range, while bg loses that bit: fg 12 on bg 1 gives
// "\x1b[0;91;44m".
char* putSgr(int fg, int bg, char* out) {
    *out++ = '\x1b';
    *out++ = '[';
    *out++ = '0';
    *out++ = ';';
    out = putNumber((fg & 8 ? 90 : 30) + kPcToAnsi[fg & 7], out);
    *out++ = ';';
    out = putNumber(40 + kPcToAnsi[bg & 7], out);
    *out++ = 'm';
    return out;
}

char32_t toAscii(char32_t c) {
    if (c < 0x80) return c;
    switch (c) {
        case U'─':
        case U'═':
            return U'-';
        case U'│':
        case U'║':
            return U'|';
        default:
            return c >= 0x2500 && c <= 0x256C ? U'+' : U'?';
    }
}

}  // namespace

size_t encodeCells(const CellModel& m, DumpStyle style, char* out, bool ascii, int rows,
                   int first) {
    // One cell: its character and its marks, nothing for the right half of a wide character.
    auto put = [&m, ascii](const Cell* cell, const Cell* rowEnd, char* o) {
        if (cell->ch == kRightHalf) return o;
        if (ascii) {
            *o++ = char(toAscii(cell->ch));
            // The bound keeps the last column from looking past its row.
            if (cell + 1 < rowEnd && cell[1].ch == kRightHalf) *o++ = '?';
            return o;
        }
        o += putUtf8(cell->ch, o);
        if (const char32_t* marks = m.marksOf(*cell))
            for (int k = 0; k < kMaxMarks && marks[k] != 0; ++k) o += putUtf8(marks[k], o);
        return o;
    };
    char* o = out;
    for (int y = first < 0 ? 0 : first; y < rows && y < kRows; ++y) {
        const Cell* const r = m.cells[y];
        const Cell* const rowEnd = r + kCols;
        if (style != DumpStyle::Coloured && style != DumpStyle::ColouredHeadless) {
            // A blank with marks on it is visible, so it stops the trimming.
            int n = kCols;
            while (n > 0 && r[n - 1].ch == U' ' && r[n - 1].marks == 0) --n;
            for (int x = 0; x < n; ++x) o = put(r + x, rowEnd, o);
        } else {
            // No cell colour equals -1, so the first cell written always emits its colours.
            int fg = -1, bg = -1;
            for (const Cell* c = r; c < rowEnd; ++c) {
                if (c->ch == kRightHalf) continue;
                if (c->fg != fg || c->bg != bg) {
                    fg = c->fg;
                    bg = c->bg;
                    o = putSgr(fg, bg, o);
                }
                o = put(c, rowEnd, o);
            }
            // Reset before the newline, so the background does not run on.
            for (char k : {'\x1b', '[', '0', 'm'}) *o++ = k;
        }
        *o++ = '\n';
    }
    if (style == DumpStyle::Headless || style == DumpStyle::ColouredHeadless) {
        *o++ = '\f';
        *o++ = '\n';
    }
    return size_t(o - out);
}

}  // namespace dos::detail
