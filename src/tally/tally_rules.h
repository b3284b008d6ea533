// The per-character counting rules, in one place: a class table built once at compile time and
// one inline step function. Every way of tallying characters goes through (or is checked
// against) tally::step.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "counters/counters.h"

namespace tally {

// A slot is where a tally keeps a counter in memory. The single-character counters of the
// counter table have slots 1 on, in the table's order; codes with no counter of their own feed
// kOther, which is scratch.
using Slot = uint8_t;
inline constexpr Slot kOther = 0;

// The slot of the counter that counts character c, or kOther.
constexpr Slot slotOf(unsigned char c) {
    Slot slot = kOther;
    for (const counters::CounterInfo& info : counters::kTable) {
        if (info.character != 0) ++slot;
        if (info.character != 0 && info.character == c) return slot;
    }
    return kOther;
}

inline constexpr Slot kNewline = slotOf('\n');
// The slots of the single-character counters, with kOther.
inline constexpr Slot kCharSlots = counters::characterCounters() + 1;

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
    for (const counters::CounterInfo& info : counters::kTable)
        if (info.character != 0) t[info.character].slot = slotOf(info.character);
    t['/'].opener = kSlash;
    t['('].opener = kParen;
    t[':'].opener = kColonOpener;
    t['*'].closer = 1;
    t['='].closer = 1;
    return t;
}

inline constexpr std::array<CharClass, 256> kClasses = buildClasses();

// The slots of the counters of the other rules, after those of the single characters; kSlots
// is the number of slots in all ([kNewline] is the line count, [kOther] is scratch).
enum RuleSlot : uint8_t { kBlanks = kCharSlots, kCcom, kPascom, kPaseq, kSlots };

// The counter of the table that each slot is added to; [kOther] has none.
constexpr std::array<uint8_t, kSlots> buildSlotCounters() {
    std::array<uint8_t, kSlots> t{};
    for (int id = 0; id < counters::kCounterCount; ++id) {
        const unsigned char c = counters::kTable[id].character;
        if (c != 0) t[slotOf(c)] = static_cast<uint8_t>(id);
    }
    t[kBlanks] = counters::kBlankLines;
    t[kCcom] = counters::kCComments;
    t[kPascom] = counters::kPascalComments;
    t[kPaseq] = counters::kAssignments;
    return t;
}
inline constexpr std::array<uint8_t, kSlots> kSlotCounters = buildSlotCounters();

// The counts of a tally, by slot.
using SlotCounts = int64_t[kSlots];

// The running state of a tally besides its slot counts; a local copy lives in registers.
struct TallyState {
    int64_t chars;
    int64_t words;
    int64_t lineChars;
    int prev;      // previous character of this file, 0 at its start
    int thousand;  // chars % 1000
};

// Applies the rules to one delivered character c (0 to 255).
// Returns true when chars is a multiple of 1000 afterwards: the caller then refreshes the
// progress cell and polls the keyboard.
inline bool step(TallyState& k, int64_t* counts, unsigned c) {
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
    return kClasses[prev & 0xff].wordChar;
}

}  // namespace tally
