// Code page 437: the PC character set, as Unicode code points.
#pragma once

namespace dos::detail {

// The glyph a PC screen shows for byte b, including the control bytes (1 is a smiling face,
// 127 a house); 0 shows as a blank.
char32_t cp437Glyph(unsigned char b);
// The byte from 128 to 255 whose glyph is c, or 0 when the character set has none.
unsigned char cp437Code(char32_t c);

// Whether the terminal's characters are UTF-8, from the locale of the environment (LC_CTYPE is
// set from it).
bool localeIsUtf8();

// A key typed in a UTF-8 terminal arrives as several bytes: lead (0xC2 to 0xF4), then the
// continuation bytes that next() hands over (-1 when none is there, or when the next byte is no
// continuation, which next then leaves unread). Returns the key's PC code, or 0 when the PC has
// none or the character is incomplete; either way one key, never two or three.
template <class Next>
int utf8Key(int lead, Next next) {
    const int more = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t cp = char32_t(lead & (0x3F >> more));
    for (int i = 0; i < more; ++i) {
        const int c = next();
        if (c < 0) return 0;
        cp = (cp << 6) | char32_t(c & 0x3F);
    }
    return cp437Code(cp);
}

}  // namespace dos::detail
