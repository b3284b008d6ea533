#include "platform/text/celltext.h"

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

}  // namespace

size_t nextCell(const char* p, const char* end, char32_t* out) {
    auto* u = reinterpret_cast<const unsigned char*>(p);
    char32_t c;
    const size_t len = decodeUtf8(u, reinterpret_cast<const unsigned char*>(end), &c);
    // Control characters (C0, DEL and the C1 range) never reach the terminal raw.
    if (len == 0 || isControl(c)) {
        *out = cp437Glyph(u[0]);
        return 1;
    }
    *out = c;
    return len;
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
        // ASCII is one cell a byte: eight bytes are counted together while all of them are.
        uint64_t eight = 0;
        if (end - p >= 8) std::memcpy(&eight, p, 8);
        if (end - p >= 8 && (eight & 0x8080808080808080) == 0) {
            p += 8;
            cells += 8;
        } else if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            ++cells;
        } else {
            char32_t c;
            p += detail::nextCell(p, end, &c);
            ++cells;
        }
    }
    return cells;
}

int cellWidth(const char* text) {
    return cellWidth(std::string_view(text));
}

int cellBytes(const char* text, size_t length) {
    if (length == 0) return 0;
    char32_t c;
    return int(detail::nextCell(text, text + length, &c));
}

std::string_view firstCells(std::string_view text, int cells) {
    size_t i = 0;
    for (int n = 0; n < cells && i < text.size(); ++n)
        i += static_cast<size_t>(cellBytes(text.data() + i, text.size() - i));
    return text.substr(0, i);
}

std::string_view lastCells(std::string_view text, int cells) {
    int skip = cellWidth(text) - cells;
    size_t i = 0;
    for (; i < text.size() && skip > 0; --skip)
        i += static_cast<size_t>(cellBytes(text.data() + i, text.size() - i));
    return text.substr(i);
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
        if (detail::isControl(c))
            out += '?';
        else
            out.append(reinterpret_cast<const char*>(p), len);
        p += len;
    }
    return out;
}

}  // namespace dos
