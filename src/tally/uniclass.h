// The Unicode character classes of the -u word rule, from the Unicode libraries of the system
// (general categories from utf8proc, scripts from ICU), looked up once per 256 code points and
// kept.
#pragma once
#include <cstdint>

namespace tally::uni {

enum Class : uint8_t {
    kOther,   // anything else: ends a word
    kLetter,  // a letter (L*) of a script written with spaces between words
    kSolo,    // a letter of Han, kana, Thai, Lao, Khmer or Myanmar: a word by itself
    kMark,    // a mark (M*): inside the word of the letter before it
    kJoiner,  // ' U+2019 - U+2010: inside a word between two letters
    kDigit,   // a decimal digit (Nd): the end-of-file word rule
};

inline constexpr uint32_t kCodePoints = 0x110000;
inline constexpr uint32_t kPageBits = 8;

// The classes by code point, of the pages of 256 whose pageReady is set (read with acquire:
// the kernels read them without calling anything inline); fillPage fills one.
extern uint8_t classTable[kCodePoints];
extern uint8_t pageReady[kCodePoints >> kPageBits];
void fillPage(uint32_t page);

// The class of code point cp (below 0x110000).
inline Class classOf(uint32_t cp) {
    if (!__atomic_load_n(&pageReady[cp >> kPageBits], __ATOMIC_ACQUIRE)) fillPage(cp >> kPageBits);
    return static_cast<Class>(classTable[cp]);
}

// "Unicode 15.0.0 (utf8proc 2.8.0, ICU 72.1)": the versions the classes come from.
const char* versionText();

}  // namespace tally::uni
