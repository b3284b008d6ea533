#include "platform/console/cell_encoder.h"

#include "platform/text/celltext.h"

namespace dos::detail {

namespace {

// ANSI colour index of each of the eight base PC colours.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

char* putNumber(int n, char* out) {
    if (n >= 10) out = putNumber(n / 10, out);
    *out++ = char('0' + n % 10);
    return out;
}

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
    auto put = [ascii](char32_t c, char* o) { return putUtf8(ascii ? toAscii(c) : c, o); };
    char* o = out;
    for (int y = first < 0 ? 0 : first; y < rows && y < kRows; ++y) {
        const auto& r = m.cells[y];
        if (style != DumpStyle::Coloured) {
            int n = kCols;
            while (n > 0 && r[n - 1].ch == U' ') --n;
            for (int x = 0; x < n; ++x) o += put(r[x].ch, o);
        } else {
            int fg = -1, bg = -1;
            for (const Cell& c : r) {
                if (c.fg != fg || c.bg != bg) {
                    fg = c.fg;
                    bg = c.bg;
                    o = putSgr(fg, bg, o);
                }
                o += put(c.ch, o);
            }
            for (char k : {'\x1b', '[', '0', 'm'}) *o++ = k;
        }
        *o++ = '\n';
    }
    if (style == DumpStyle::Headless) {
        *o++ = '\f';
        *o++ = '\n';
    }
    return size_t(o - out);
}

}  // namespace dos::detail
