/*
 * Cleans, measures and cuts text for line-by-line output, and quotes CSV fields. The measuring and
 * cutting functions expect text that has already been through safe. shortened measures with cells
 * and cuts with firstCells, so the two must agree on every character's width.
 */
#include "platform/text/termtext.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>

#include "platform/text/celltext.h"

namespace termtext {

namespace {

// The character that starts at text[i], or -1 for a byte that starts no valid UTF-8 sequence;
// n is set to the bytes it takes.
utf8proc_int32_t decode(std::string_view text, size_t i, size_t& n) {
    utf8proc_int32_t c = -1;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i);
    const utf8proc_ssize_t got =
        utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(text.size() - i), &c);
    // A bad byte still counts as one, so the callers' loops always advance.
    n = got > 0 ? static_cast<size_t>(got) : 1;
    return got > 0 ? c : -1;
}

}  // namespace

std::string safe(std::string_view text) {
    return dos::questionMarked(text, dos::Replaced::controlsAndInvalid);
}

int cells(std::string_view safe) {
    int width = 0;
    for (size_t i = 0; i < safe.size();) {
        if (static_cast<unsigned char>(safe[i]) < 0x80) {  // safe text holds no control
            ++width, ++i;
            continue;
        }
        size_t n = 0;
        const utf8proc_int32_t c = decode(safe, i, n);
        width += c < 0 ? 1 : dos::characterCells(static_cast<char32_t>(c));
        i += n;
    }
    return width;
}

std::string_view firstCells(std::string_view safe, int n) {
    int width = 0;
    for (size_t i = 0; i < safe.size();) {
        size_t bytes = 0;
        const utf8proc_int32_t c = decode(safe, i, bytes);
        width += c < 0 ? 1 : dos::characterCells(static_cast<char32_t>(c));
        // Checked after adding the width, so marks on the last fitting character stay and a wide
        // character is never halved: two wide characters at n = 3 give only the first.
        if (width > n) return safe.substr(0, i);
        i += bytes;
    }
    return safe;
}

std::string number(int64_t v) {
    char buf[24];
    // The longest value takes 20 characters, so buf suffices; to_chars writes no terminator, hence
    // the end pointer.
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string shortened(std::string_view safe, int n, bool unicode) {
    if (cells(safe) <= n) return std::string(safe);
    const std::string_view ellipsis = unicode ? "\u2026" : "...";
    const int room = n - (unicode ? 1 : 3);
    // No room for the ellipsis: n = 2 with "..." gives room -1 and a plain cut.
    if (room < 0) return std::string(firstCells(safe, n));
    return std::string(firstCells(safe, room)) + std::string(ellipsis);
}

}  // namespace termtext

namespace csv {

void appendField(std::string& out, std::string_view s) {
    const bool quote = std::any_of(s.begin(), s.end(), [](char c) {
        // Without the cast, UTF-8 bytes would be negative where char is signed, and force quotes.
        return c == ',' || c == '"' || static_cast<unsigned char>(c) < 0x20;
    });
    if (!quote) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace csv
