// The per-character counting rules, in one place: a class table built once at compile time and
// one inline step function. Every way of tallying characters goes through (or is checked
// against) tally::step.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace tally {

// Which single-character counter a code feeds; codes with no counter of their own feed kOther.
enum Slot : uint8_t {
    kOther,
    kTab,
    kNewline,
    kSpace,
    kExcla,
    kPlus,
    kComma,
    kMinus,
    kPeriod,
    kColon,
    kSemi,
    kEqual,
    kQuest,
    kBrace,
    kSlotCount
};

// The character before a '*' or '=' that makes a pair: "/*", "(*", ":=".
enum Opener : uint8_t { kNoOpener, kSlash, kParen, kColonOpener };

struct CharClass {
    uint8_t slot;      // Slot
    uint8_t letter;    // A-Z, a-z only; codes 128-255 are not letters
    uint8_t wordChar;  // letter or digit (the end-of-file word rule)
    uint8_t opener;    // Opener
    uint8_t closer;    // '*' or '=': may complete a pair
};

constexpr std::array<CharClass, 256> buildClasses() {
    std::array<CharClass, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        t[c].letter = letter;
        t[c].wordChar = letter || digit;
    }
    t['\t'].slot = kTab;
    t['\n'].slot = kNewline;
    t[' '].slot = kSpace;
    t['!'].slot = kExcla;
    t['+'].slot = kPlus;
    t[','].slot = kComma;
    t['-'].slot = kMinus;
    t['.'].slot = kPeriod;
    t[':'].slot = kColon;
    t[';'].slot = kSemi;
    t['='].slot = kEqual;
    t['?'].slot = kQuest;
    t['{'].slot = kBrace;
    t['/'].opener = kSlash;
    t['('].opener = kParen;
    t[':'].opener = kColonOpener;
    t['*'].closer = 1;
    t['='].closer = 1;
    return t;
}

inline constexpr std::array<CharClass, 256> kClasses = buildClasses();

// Counters of a tally that live in memory: the single-character counters by slot ([kNewline] is
// the line count, [kOther] is scratch), then the rarer ones.
enum Tally : uint8_t { kBlanks = kSlotCount, kCcom, kPascom, kPaseq, kTallyCount };

using TallyCounts = int64_t[kTallyCount];

// The running state of a tally besides its counts in memory; a local copy lives in registers.
struct Counts {
    int64_t chars;
    int64_t words;
    int64_t lineChars;
    int prev;      // previous character of this file, 0 at its start
    int thousand;  // chars % 1000
};

// Applies the rules to one delivered character c (0 to 255).
// Returns true when chars is a multiple of 1000 afterwards: the caller then refreshes the
// progress cell and polls the keyboard.
inline bool step(Counts& k, int64_t* counts, unsigned c) {
    const CharClass& cc = kClasses[c];
    const CharClass& pc = kClasses[k.prev];
    // Word end: a letter followed by a non-letter.
    k.words += pc.letter & (cc.letter ^ 1);
    // Every character but the newline is counted, also within its line.
    const bool newline = cc.slot == kNewline;
    k.chars += !newline;
    k.lineChars += !newline;
    k.thousand += !newline;
    if (k.thousand == 1000) k.thousand = 0;
    // The single-character counters; a newline ending an empty line is a blank line.
    ++counts[cc.slot];
    if (newline) {
        counts[kBlanks] += k.lineChars == 0;
        k.lineChars = 0;
    }
    // Pairs look at the character directly before, within the file.
    if (cc.closer) {
        if (c == '*') {
            counts[kCcom] += pc.opener == kSlash;
            counts[kPascom] += pc.opener == kParen;
        } else {
            counts[kPaseq] += pc.opener == kColonOpener;
        }
    }
    k.prev = static_cast<int>(c);
    return k.thousand == 0;
}

// The end-of-file word rule: a file ending in a letter or a digit ends a word.
inline bool endsInWord(int prev) {
    return prev != '\n' && kClasses[prev & 0xff].wordChar;
}

}  // namespace tally
