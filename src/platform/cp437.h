// Code page 437: the PC character set, as Unicode code points.
#pragma once

namespace dos::detail {

// The glyph a PC screen shows for byte b, including the control bytes (1 is a smiling face,
// 127 a house); 0 shows as a blank.
char32_t cp437Glyph(unsigned char b);

}  // namespace dos::detail
