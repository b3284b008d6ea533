// Code page 437: the PC character set, as Unicode code points.
#pragma once

namespace dos::detail {

// The glyph a PC screen shows for byte b, including the control bytes (1 is a smiling face,
// 127 a house); 0 shows as a blank.
char32_t cp437Glyph(unsigned char b);
// The byte from 128 to 255 whose glyph is c, or 0 when the character set has none.
unsigned char cp437Code(char32_t c);

}  // namespace dos::detail
