// The chunked -u tally, shared by the kernels of each instruction set. An Isa classifies 64 bytes
// at a time into bit masks. A chunk of ASCII bytes without CR (the common case of most text)
// takes its words and characters from the masks of letters, apostrophes and hyphens, and
// newlines alone; a chunk with bytes of 0x80 and up or CRs decodes each sequence that starts in
// it into the masks of its classes, and the word rule runs on the masks with the bytes that are
// no character (continuation bytes, CRs) and the marks skipped where the rule skips them. A chunk
// ends before a sequence that runs past it, so the next one starts at that sequence.
//
// Included by exactly one source file per instruction set, which first defines
// WM_KERNEL_NAMESPACE: everything here lives in tally::WM_KERNEL_NAMESPACE, in an unnamed
// namespace, and calls no inline function or template from elsewhere (the classes and the
// sequence starts are read from their tables; what the chunks do not take goes to the plain loop,
// built without the instruction set), so that no code built for one instruction set is shared.
#if !defined(WM_KERNEL_NAMESPACE)
#error "define WM_KERNEL_NAMESPACE before including this file"
#endif
#include <cstddef>
#include <cstdint>

#include "tally/unicode.h"

namespace tally::WM_KERNEL_NAMESPACE {
namespace {

// Bit i is byte i of a chunk. special: bytes of 0x80 and up, and CRs.
struct UnicodeMasks {
    uint64_t special, newline, letter, joiner;
};

inline int bitCount(uint64_t x) {
    return __builtin_popcountll(x);
}

// For each byte, the state left by the last byte before it that is not in skip (carry before the
// chunk): set marks the bytes that leave it set, none of them in skip. A run of skipped bytes
// takes the state before it: the runs that follow a set state are filled by adding their first
// bit, which carries through the run and clears it.
inline uint64_t stateBeforeEach(uint64_t set, uint64_t skip, bool carry) {
    const uint64_t x = (set << 1) | static_cast<uint64_t>(carry);
    const uint64_t c = skip << 1;
    const uint64_t start = c & ~(c << 1) & (x << 1);
    return x | (c & ~(c + start));
}

// The state after the chunk, from the states before each byte.
inline bool stateAfterChunk(uint64_t set, uint64_t skip, uint64_t before) {
    return ((before & skip) | (set & ~skip)) >> 63;
}

// The characters of a chunk (delivered marks the bytes that are characters or newlines) in
// order, for the polls of the multiples of 1000 they reach.
[[gnu::noinline]] void pollsInOrder(UnicodeCounts& s, uint64_t delivered, uint64_t newline,
                                    BlockPolls& polls) {
    for (uint64_t m = delivered; m != 0; m &= m - 1) {
        const bool isNewline = (newline & m & (0 - m)) != 0;
        s.chars += !isNewline;
        s.thousand += !isNewline;
        if (s.thousand == 1000) s.thousand = 0;
        if (s.thousand == 0) polls.add(s.chars, 1);
    }
}

inline void countChars(UnicodeCounts& s, uint64_t delivered, uint64_t newline, BlockPolls& polls) {
    const int n = bitCount(delivered & ~newline);
    if (s.thousand + n >= 1000 || (s.thousand == 0 && newline != 0)) [[unlikely]] {
        pollsInOrder(s, delivered, newline, polls);
        return;
    }
    s.chars += n;
    s.thousand += n;
}

inline bool asciiDigit(unsigned c) {
    return c - '0' < 10;
}

// The class of code point cp, from the table (uni::classOf, without calling it).
inline uni::Class classAt(uint32_t cp) {
    if (!__atomic_load_n(&uni::pageReady[cp >> uni::kPageBits], __ATOMIC_ACQUIRE)) [[unlikely]]
        uni::fillPage(cp >> uni::kPageBits);
    return static_cast<uni::Class>(uni::classTable[cp]);
}

// A chunk of ASCII bytes without CR: every byte is a character or a newline.
inline void asciiChunk(UnicodeCounts& s, const UnicodeMasks& m, unsigned last, BlockPolls& polls) {
    const uint64_t afterLetter = (m.letter << 1) | static_cast<uint64_t>(s.inWord);
    const uint64_t pending = m.joiner & afterLetter;
    const uint64_t afterPending = (pending << 1) | static_cast<uint64_t>(s.pending);
    s.words += bitCount(~m.letter & ((~m.joiner & afterLetter) | afterPending));
    s.inWord = m.letter >> 63;
    s.pending = pending >> 63;
    s.digit = asciiDigit(last);
    countChars(s, ~uint64_t{0}, m.newline, polls);
}

// A chunk with bytes of 0x80 and up or CRs. Returns the bytes it took (the chunk, or the bytes
// before a sequence that runs past it), or 0 when a CR stands inside a sequence: the chunk is
// then left to the plain rules.
template <class Isa>
inline size_t mixedChunk(UnicodeCounts& s, const unsigned char* p, const UnicodeMasks& m,
                         BlockPolls& polls) {
    const uint64_t high = Isa::high(p);
    const uint64_t cr = m.special & ~high;
    uint64_t covered = 0, letter = 0, solo = 0, mark = 0, joiner = 0, digit = 0;
    int end = 64;
    for (uint64_t leads = high & Isa::leads(p); leads != 0; leads &= leads - 1) {
        const int j = __builtin_ctzll(leads);
        const unsigned lead = p[j];
        const int length = kSequenceStarts.length[lead];
        if (length == 0) continue;  // a byte of its own
        if (j + length > 64) {
            end = j;
            break;
        }
        const unsigned second = p[j + 1];
        if (second < kSequenceStarts.low[lead] || second > kSequenceStarts.high[lead]) {
            if (second == '\r') return 0;
            continue;
        }
        uint32_t cp = (lead & (0x7fu >> length)) << 6 | (second & 0x3f);
        int t = 2;
        for (; t < length && (p[j + t] & 0xc0) == 0x80; ++t) cp = cp << 6 | (p[j + t] & 0x3f);
        if (t < length) {
            if (p[j + t] == '\r') return 0;
            continue;
        }
        covered |= ((uint64_t{1} << (length - 1)) - 1) << (j + 1);
        const uint64_t bit = uint64_t{1} << j;
        switch (classAt(cp)) {
            case uni::kLetter:
                letter |= bit;
                break;
            case uni::kSolo:
                solo |= bit;
                break;
            case uni::kMark:
                mark |= bit;
                break;
            case uni::kJoiner:
                joiner |= bit;
                break;
            case uni::kDigit:
                digit |= bit;
                break;
            case uni::kOther:
                break;
        }
    }
    const uint64_t inside = end == 64 ? ~uint64_t{0} : (uint64_t{1} << end) - 1;
    // The bytes that are characters or newlines: not CRs, not the rest of a sequence.
    const uint64_t delivered = inside & ~cr & ~covered;
    const uint64_t newline = m.newline & inside;
    letter |= m.letter & inside;
    joiner |= m.joiner & inside;
    // Whether a letter comes before skips the marks, which stay in the word of the letter
    // before them; whether a pending apostrophe or hyphen does, does not: a mark ends it.
    const uint64_t skipPending = ~delivered, skipLetter = skipPending | mark;
    const uint64_t afterLetter = stateBeforeEach(letter, skipLetter, s.inWord);
    const uint64_t pending = joiner & afterLetter;
    const uint64_t afterPending = stateBeforeEach(pending, skipPending, s.pending);
    s.words += bitCount(delivered & ~letter & ((~joiner & ~mark & afterLetter) | afterPending)) +
               bitCount(solo);
    s.inWord = stateAfterChunk(letter, skipLetter, afterLetter);
    s.pending = stateAfterChunk(pending, skipPending, afterPending);
    if (delivered != 0) {
        const int last = 63 - __builtin_clzll(delivered);
        s.digit = p[last] < 0x80 ? asciiDigit(p[last]) : (digit >> last & 1) != 0;
    }
    countChars(s, delivered, newline, polls);
    return static_cast<size_t>(end);
}

template <class Isa>
void unicodeChunks(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls) {
    UnicodeCounts s = u;
    size_t i = 0;
    while (i + 64 <= length) {
        if (s.have != 0) {
            // A sequence left open by the plain loop: it ends it.
            scalarUnicode(s, data + i, 1, polls);
            ++i;
            continue;
        }
        const UnicodeMasks m = Isa::masks(data + i);
        if (m.special == 0) [[likely]] {
            asciiChunk(s, m, data[i + 63], polls);
            i += 64;
            continue;
        }
        const size_t used = mixedChunk<Isa>(s, data + i, m, polls);
        if (used == 0) [[unlikely]] {
            scalarUnicode(s, data + i, 64, polls);
            i += 64;
            continue;
        }
        i += used;
    }
    scalarUnicode(s, data + i, length - i, polls);
    u = s;
}

}  // namespace
}  // namespace tally::WM_KERNEL_NAMESPACE
