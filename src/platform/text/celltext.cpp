#include "platform/text/celltext.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

#include "platform/text/cp437.h"

namespace dos::detail {

namespace {

// Decodes one UTF-8 sequence; 0 when p does not start a valid one.
size_t decodeUtf8(const unsigned char* p, const unsigned char* end, char32_t* out) {
    const unsigned char b = p[0];
    size_t len;
    char32_t c;
    char32_t min;
    if (b < 0x80) {
        *out = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (size_t(end - p) < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *out = c;
    return len;
}

// C0, DEL and C1.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

int boundClass(char32_t c) {
    return utf8proc_get_property(utf8proc_int32_t(c))->boundclass;
}

// Whether a zero-width character is drawn on the character before it: a mark, a joiner, a
// variation selector. Other zero-width characters (format and direction controls, separators)
// never combine.
bool combines(char32_t c) {
    const int b = boundClass(c);
    return b == UTF8PROC_BOUNDCLASS_EXTEND || b == UTF8PROC_BOUNDCLASS_ZWJ ||
           b == UTF8PROC_BOUNDCLASS_SPACINGMARK;
}

}  // namespace

bool GlyphReader::next(Glyph* g) {
    auto* u = reinterpret_cast<const unsigned char*>(p_);
    auto* const uend = reinterpret_cast<const unsigned char*>(end_);
    char32_t c;
    const size_t len = decodeUtf8(u, uend, &c);
    g->markCount = 0;
    g->width = 1;
    // Control characters (C0, DEL and the C1 range) never reach the terminal raw.
    if (len == 0 || isControl(c)) {
        g->ch = cp437Glyph(u[0]);
        ++p_;
        last_ = 0;
        return true;
    }
    p_ += len;
    bool starts = true;
    if (last_ == 0)
        state_ = boundClass(c);
    else
        starts =
            utf8proc_grapheme_break_stateful(utf8proc_int32_t(last_), utf8proc_int32_t(c), &state_);
    last_ = c;
    const int w = dos::characterCells(c);
    if (w > 0) {
        g->ch = c;
        g->width = w;
    } else if (combines(c)) {
        g->ch = kDottedCircle;
        g->marks[g->markCount++] = c;
    } else {
        g->ch = kReplacement;
        last_ = 0;  // what follows combines with nothing here
        return starts;
    }
    while (p_ < end_) {
        char32_t m;
        const size_t n = decodeUtf8(reinterpret_cast<const unsigned char*>(p_), uend, &m);
        if (n == 0 || isControl(m) || dos::characterCells(m) != 0 || !combines(m)) break;
        utf8proc_grapheme_break_stateful(utf8proc_int32_t(last_), utf8proc_int32_t(m), &state_);
        if (g->markCount < kMaxMarks) g->marks[g->markCount++] = m;
        p_ += n;
        last_ = m;
    }
    return starts;
}

size_t nextGlyph(const char* p, const char* end, Glyph* out) {
    GlyphReader r(p, end);
    r.next(out);
    return size_t(r.position() - p);
}

size_t putUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

}  // namespace dos::detail

namespace dos {

int cellWidth(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    int cells = 0;
    while (p < end) {
        // ASCII is one cell a byte: eight bytes are counted together while they and the byte
        // after them (which could be a mark on the eighth) are ASCII.
        uint64_t eight = 0;
        if (end - p > 8) std::memcpy(&eight, p, 8);
        if (end - p > 8 && (eight & 0x8080808080808080) == 0 &&
            static_cast<unsigned char>(p[8]) < 0x80) {
            p += 8;
            cells += 8;
        } else {
            detail::Glyph g;
            p += detail::nextGlyph(p, end, &g);
            cells += g.width;
        }
    }
    return cells;
}

int cellWidth(const char* text) {
    return cellWidth(std::string_view(text));
}

std::string_view firstCells(std::string_view text, int cells) {
    detail::GlyphReader r(text.data(), text.data() + text.size());
    size_t clusterStart = 0;  // where the cluster being read starts
    int width = 0;
    while (!r.done()) {
        const size_t at = size_t(r.position() - text.data());
        detail::Glyph g;
        if (r.next(&g)) clusterStart = at;
        width += g.width;
        if (width > cells) return text.substr(0, clusterStart);
    }
    return text;
}

std::string_view lastCells(std::string_view text, int cells) {
    const int skip = cellWidth(text) - cells;
    if (skip <= 0) return text;
    detail::GlyphReader r(text.data(), text.data() + text.size());
    int width = 0;  // the cells before the glyph being read
    while (!r.done()) {
        const size_t at = size_t(r.position() - text.data());
        detail::Glyph g;
        if (r.next(&g) && width >= skip) return text.substr(at);
        width += g.width;
    }
    return text.substr(text.size());
}

std::string middleCut(std::string_view text, int maxCells) {
    if (cellWidth(text) <= maxCells) return std::string(text);
    if (maxCells <= 3) return std::string(firstCells(text, maxCells));
    const int keep = maxCells - 3;
    const int head = keep / 3;
    int tail = keep - head;
    std::string shown;
    do {  // a wide character at the cut may leave the end a cell short or over
        shown = std::string(firstCells(text, head)) + "...";
        shown += lastCells(text, tail);
        --tail;
    } while (cellWidth(shown) > maxCells && tail >= 0);
    return shown;
}

int characterCells(char32_t c) {
    const int w = utf8proc_charwidth(utf8proc_int32_t(c));
    return w < 0 ? 0 : w > 2 ? 2 : w;
}

int characterBytes(const char* text, size_t length) {
    if (length == 0) return 0;
    auto* u = reinterpret_cast<const unsigned char*>(text);
    char32_t c;
    const size_t len = detail::decodeUtf8(u, u + length, &c);
    return len == 0 || detail::isControl(c) ? 1 : int(len);
}

int characterCount(std::string_view text) {
    int n = 0;
    for (size_t i = 0; i < text.size(); ++n)
        i += static_cast<size_t>(characterBytes(text.data() + i, text.size() - i));
    return n;
}

std::string_view firstCharacters(std::string_view text, int count) {
    size_t i = 0;
    for (int n = 0; n < count && i < text.size(); ++n)
        i += static_cast<size_t>(characterBytes(text.data() + i, text.size() - i));
    return text.substr(0, i);
}

std::string questionMarked(std::string_view text, Replaced which) {
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    auto* const end = p + text.size();
    std::string out;
    out.reserve(text.size());
    while (p < end) {
        char32_t c;
        const size_t len = detail::decodeUtf8(p, end, &c);
        if (len == 0) {
            // A lone byte 0x80 to 0x9F is a C1 control to a terminal that reads bytes.
            const bool replace = which == Replaced::controlsAndInvalid || (*p >= 0x80 && *p < 0xA0);
            out += replace ? '?' : static_cast<char>(*p);
            ++p;
            continue;
        }
        // The controls of bidirectional text that embed, override or isolate reorder what
        // follows them on the line, a terminal's own text included.
        const bool bidi = (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        if (detail::isControl(c) || bidi)
            out += '?';
        else
            out.append(reinterpret_cast<const char*>(p), len);
        p += len;
    }
    return out;
}

}  // namespace dos
