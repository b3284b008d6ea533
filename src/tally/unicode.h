// The -u counts: characters are the code points of UTF-8 text (a byte that is no part of a valid
// sequence is one character) and words are runs of letters of any script. Every other counter
// keeps the byte rules of tally::step, whose chars and words the -u tally does not use.
//
// The rules over code points are written once, here (stepChar, feedByte, flushSequence), and
// the chunked kernels of unicode_kernel.h are held against them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tally/block.h"
#include "tally/tally_rules.h"
#include "tally/uniclass.h"

namespace tally {

// The -u part of a file's tally, carried from block to block.
struct UnicodeCounts {
    int64_t chars;  // characters but newlines
    int64_t words;
    int thousand;  // chars % 1000
    // The character before: inside a word (a letter, or a mark after one); an apostrophe or
    // hyphen after a word, which the next character keeps in it or not; a digit.
    bool inWord, pending, digit;
    // A sequence begun and not yet ended: its bytes so far (0 when none) and its length, the code
    // point so far, the range its next byte must be in.
    uint8_t have, length, low, high;
    uint32_t cp;
};

// One character of class c into u; true when chars is a multiple of 1000 afterwards (a poll).
inline bool stepChar(UnicodeCounts& u, uni::Class c, bool newline) {
    const bool letter = c == uni::kLetter, joiner = c == uni::kJoiner, mark = c == uni::kMark;
    // A word ends at a character that is no letter, after a letter (a mark after a letter is
    // part of the word, an apostrophe or hyphen waits for the next character) or after an
    // apostrophe or hyphen that followed a letter.
    u.words += !letter && ((!joiner && !mark && u.inWord) || u.pending);
    // A letter of a script written without spaces is a word.
    u.words += c == uni::kSolo;
    u.pending = joiner && u.inWord;
    u.inWord = mark ? u.inWord : letter;
    u.digit = c == uni::kDigit;
    u.chars += !newline;
    u.thousand += !newline;
    if (u.thousand == 1000) u.thousand = 0;
    return u.thousand == 0;
}

// The length of the sequence that each byte starts and the range of its second byte; length 0
// for a byte that starts none (an ASCII byte, a continuation byte, C0, C1, F5 to FF). A plain
// table, which the kernels read without calling anything inline.
struct SequenceStarts {
    uint8_t length[256], low[256], high[256];
};
inline constexpr SequenceStarts kSequenceStarts = [] {
    SequenceStarts t{};
    const auto set = [&t](int from, int to, uint8_t length, uint8_t low, uint8_t high) {
        for (int b = from; b <= to; ++b) {
            t.length[b] = length;
            t.low[b] = low;
            t.high[b] = high;
        }
    };
    set(0xc2, 0xdf, 2, 0x80, 0xbf);
    set(0xe0, 0xe0, 3, 0xa0, 0xbf);  // no overlong forms
    set(0xe1, 0xef, 3, 0x80, 0xbf);
    set(0xed, 0xed, 3, 0x80, 0x9f);  // no surrogates
    set(0xf0, 0xf0, 4, 0x90, 0xbf);
    set(0xf1, 0xf3, 4, 0x80, 0xbf);
    set(0xf4, 0xf4, 4, 0x80, 0x8f);  // up to U+10FFFF
    return t;
}();

// One delivered byte b into u: every character it ends is given to emit(class, newline), which
// returns true to stop there (the bytes of a broken sequence first, one character each).
// Returns true when emit stopped it.
template <class Emit>
inline bool feedByte(UnicodeCounts& u, unsigned b, Emit&& emit) {
    if (u.have != 0) {
        if (b >= u.low && b <= u.high) {
            u.cp = u.cp << 6 | (b & 0x3f);
            u.low = 0x80;
            u.high = 0xbf;
            if (++u.have < u.length) return false;
            u.have = 0;
            return emit(uni::classOf(u.cp), false);
        }
        // Each byte of a sequence cut short is a character of its own.
        while (u.have != 0) {
            --u.have;
            if (emit(uni::kOther, false)) return true;
        }
    }
    if (b < 0x80) return emit(uni::classOf(b), b == '\n');
    if (kSequenceStarts.length[b] == 0) return emit(uni::kOther, false);
    u.have = 1;
    u.length = kSequenceStarts.length[b];
    u.low = kSequenceStarts.low[b];
    u.high = kSequenceStarts.high[b];
    u.cp = b & (0x7fu >> u.length);  // the value bits of the first byte
    return false;
}

// At the end of the data, a sequence left open: each of its bytes is a character.
template <class Emit>
inline void flushSequence(UnicodeCounts& u, Emit&& emit) {
    while (u.have != 0) {
        --u.have;
        if (emit(uni::kOther, false)) return;
    }
}

// The end-of-file word rule: the file ends inside a word, after an apostrophe or hyphen that
// followed one, or in a digit.
inline bool endsInWord(const UnicodeCounts& u) {
    return u.inWord || u.pending || u.digit;
}

// The -u counts of data[0, length) (delivered bytes: CRs skipped; no Ctrl-Z in it) into u, the
// polls appended: a chunked loop of one instruction set.
using UnicodeKernel = void (*)(UnicodeCounts& u, const unsigned char* data, size_t length,
                               BlockPolls& polls);

// A block of the -u tally as read from a file (CRs and any Ctrl-Z still in it): the byte
// counters of the byte rules into counts (k keeps their state: prev and lineChars; its chars,
// words and thousand are of no use here), the characters and words into u, the polls (at -u
// characters) appended. Returns true when a Ctrl-Z ended the data.
using UnicodeBlockKernel = bool (*)(TallyState& k, UnicodeCounts& u, SlotCounts& counts,
                                    const unsigned char* data, size_t length, BlockPolls& polls);

// The plain loop: feedByte byte by byte. Also the kernels' way for what their chunks do not take.
void scalarUnicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls);

// A -u block tally in two passes: the byte counters by kernel, then the characters and words
// of the data up to any Ctrl-Z by unicode.
bool unicodeBlock(BlockKernel kernel, UnicodeKernel unicode, TallyState& k, UnicodeCounts& u,
                  SlotCounts& counts, const unsigned char* data, size_t length, BlockPolls& polls);

// The end of a file's data: a sequence left open is flushed, its polls appended.
void unicodeEnd(UnicodeCounts& u, BlockPolls& polls);

// The rules themselves over a block (as unicodeBlock), and then, when end is set, the end of
// the data (as unicodeEnd), stopping just after poll number stopAt (1 for the first; 0 never).
// Returns true when a Ctrl-Z ended the data.
bool unicodeReference(TallyState& k, UnicodeCounts& u, SlotCounts& counts,
                      const unsigned char* data, size_t length, bool end, int64_t stopAt,
                      BlockPolls* polls);

}  // namespace tally
