/*
 * Translates between bytes and the characters of code page 437 with two constant tables, searching
 * the upper one for the way back, and tells whether the locale's text is UTF-8.
 */
#include "platform/text/cp437.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace dos::detail {

namespace {

// Bytes 0 to 31: the glyphs the PC's character ROM draws for the control codes.
constexpr char32_t kLow[32] = {
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
};

// Bytes 128 to 255.
constexpr char32_t kHigh[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç',      U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä',
    U'Å', U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û',      U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥',
    U'₧', U'ƒ', U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ',      U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼',
    U'¡', U'«', U'»', U'░', U'▒', U'▓', U'│', U'┤',      U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗',
    U'╝', U'╜', U'╛', U'┐', U'└', U'┴', U'┬', U'├',      U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩',
    U'╦', U'╠', U'═', U'╬', U'╧', U'╨', U'╤', U'╥',      U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘',
    U'┌', U'█', U'▄', U'▌', U'▐', U'▀', U'α', U'ß',      U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ',
    U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩', U'≡',      U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈',
    U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

}  // namespace

char32_t cp437Glyph(unsigned char b) {
    if (b < 32) return kLow[b];
    // DEL is in neither table and must be caught before the ASCII return, which would pass a
    // control character on as a glyph.
    if (b == 127) return U'⌂';
    if (b < 128) return b;
    return kHigh[b - 128];
}

// Searches only the upper half, so ASCII, the glyphs of bytes 0 to 31 and unmapped characters all
// give 0; U'é', at index 2, gives 130.
unsigned char cp437Code(char32_t c) {
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == c) return static_cast<unsigned char>(128 + i);
    return 0;
}

// Changes LC_CTYPE for the whole process, because nl_langinfo reports on the current locale; if
// setlocale fails, the locale already in force is tested.
bool localeIsUtf8() {
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

}  // namespace dos::detail
