#include "platform/text/casefold.h"

#include <utf8proc.h>

#include <cstring>

namespace dos {

namespace {

// The simple case folding of one code point: its full folding when that is one code point,
// else its lower case (so "ẞ" folds to "ß", not to "ss"), but for the dotted capital I, which
// simple folding leaves as it is (lower-cased it would be a plain "i").
utf8proc_int32_t simpleFold(utf8proc_int32_t c) {
    if (c == 0x130) return c;
    utf8proc_int32_t out[4];
    int boundary = 0;
    const utf8proc_ssize_t n = utf8proc_decompose_char(c, out, 4, UTF8PROC_CASEFOLD, &boundary);
    if (n == 1) return out[0];
    return utf8proc_tolower(c);
}

}  // namespace

bool hasNonAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

std::string foldCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendFolded(out, text);
    return out;
}

void appendFolded(std::string& out, std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
            ++i;
            continue;
        }
        utf8proc_int32_t c;
        const utf8proc_ssize_t n =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                             static_cast<utf8proc_ssize_t>(text.size() - i), &c);
        if (n <= 0) {
            out += static_cast<char>(b);  // no valid UTF-8: the byte itself
            ++i;
            continue;
        }
        utf8proc_uint8_t encoded[4];
        const utf8proc_ssize_t m = utf8proc_encode_char(simpleFold(c), encoded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(m));
        i += static_cast<size_t>(n);
    }
}

}  // namespace dos
