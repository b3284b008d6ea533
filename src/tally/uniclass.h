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
    kJoiner,  // ' U+2019 - U+2010 U+2011: inside a word between two letters
    kDigit,   // a decimal digit (Nd): the end-of-file word rule
};

inline constexpr uint32_t kCodePoints = 0x110000;
inline constexpr uint32_t kPageBits = 8;

// The classes by code point, each kKnown | its class, or 0 while its page of 256 is not yet
// filled: fillPage fills it. Each entry is read and written whole as an atomic byte (relaxed),
// so the kernels read them without calling anything inline, and any thread may fill a page.
inline constexpr uint8_t kKnown = 0x80;
extern uint8_t classTable[kCodePoints];
void fillPage(uint32_t page);

// The class of code point cp (below 0x110000).
inline Class classOf(uint32_t cp) {
    uint8_t entry = __atomic_load_n(&classTable[cp], __ATOMIC_RELAXED);
    if (entry == 0) {
        fillPage(cp >> kPageBits);
        entry = __atomic_load_n(&classTable[cp], __ATOMIC_RELAXED);
    }
    return static_cast<Class>(entry & ~kKnown);
}

// The classes of the Basic Multilingual Plane by 64 code points (a block of three-byte sequences
// sharing their first two bytes) and by 512 (a region of eight blocks: the first byte's low four
// bits and the three bits of the second byte after its two highest): kKnown | the class all of
// them have, or kMixed when they differ. prepareTables fills them.
inline constexpr uint32_t kBlockBits = 6;
inline constexpr uint8_t kMixed = 0x40;
extern uint8_t blockTable[0x10000 >> kBlockBits];
extern uint8_t regionTable[128];
// The same by the first byte of a sequence of three (E0 to EF, 4096 code points each: most of the
// Han ideographs share a class by it); E0 and ED, whose second bytes have a narrower range, are
// kMixed.
extern uint8_t leadTable[16];

// Fills the classes of the Basic Multilingual Plane and its tables by block and by region,
// once: the chunked kernels read those with vector loads, which no fill may race with. Any
// thread may call it; each returns once they are filled, so a kernel calls it before it reads
// them. Returns whether Latin-1 (U+0080 to U+00FF) holds only letters and characters of class
// kOther, and U+2000 to U+203F (General Punctuation, where the curly quotes are) only characters
// of class kOther but the joiners U+2010, U+2011 and U+2019: the classes the Latin path takes
// for granted. latin1Letters, filled by it, has bit i % 8 of byte i / 8 set when U+0080 + i is a
// letter.
bool prepareTables();
extern uint8_t latin1Letters[16];

// "Unicode 15.0.0 (utf8proc 2.8.0, ICU 72.1)": the versions the classes come from.
const char* versionText();

}  // namespace tally::uni
