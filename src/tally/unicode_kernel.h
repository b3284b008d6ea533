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
// namespace with the bit rules of chunk_bits.h, and calls no inline function or template from
// elsewhere (the classes and the sequence starts are read from their tables; what the chunks do
// not take goes to the plain loop, built without the instruction set), so that no code built for
// one instruction set is shared.
#if !defined(WM_KERNEL_NAMESPACE)
#error "define WM_KERNEL_NAMESPACE before including this file"
#endif
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "tally/chunk_bits.h"
#include "tally/unicode.h"

namespace tally::WM_KERNEL_NAMESPACE {
namespace {

// Bit i is byte i of a chunk. special: bytes of 0x80 and up, and CRs.
struct UnicodeMasks {
    uint64_t special, newline, letter, joiner;
};

// Continuation bytes (80 to BF), first bytes of two-byte sequences (C2 to DF), and first bytes of
// three-byte sequences whose second byte may be any continuation byte (E1 to EF but ED).
struct Utf8Masks {
    uint64_t cont, lead2, lead3;
};

// The bytes a chunk reads from its first: its own 64 and the 3 after them, where a sequence
// that starts in it ends. The loop takes a chunk only where all of them are in the data.
constexpr size_t kChunkReach = 64 + 3;

// What the kernel of an instruction set gives the loop. Every operation exists in every kernel
// (where a set lacks an instruction, the kernel's own loop stands in for it), so that every
// kernel takes the same paths. p is the first byte of a chunk; an operation reads at most
// p[0, kChunkReach). A mask has bit i for byte i.
template <class Isa>
concept UnicodeIsa = requires(const unsigned char* p, unsigned char* classes, uint64_t leads) {
    // Bytes of 0x80 and up or CRs, newlines, ASCII letters, apostrophes and hyphens.
    { Isa::masks(p) } -> std::same_as<UnicodeMasks>;
    // The bytes equal to a value.
    { Isa::eq(p, 'a') } -> std::same_as<uint64_t>;
    // The bytes of 0x80 and up; among them those of 0xc0 and up; continuation bytes.
    { Isa::high(p) } -> std::same_as<uint64_t>;
    { Isa::leads(p) } -> std::same_as<uint64_t>;
    { Isa::cont(p) } -> std::same_as<uint64_t>;
    { Isa::utf8(p) } -> std::same_as<Utf8Masks>;
    // 64 zero bytes at classes (aligned on 64).
    Isa::zero64(classes);
    // Into classes (aligned on 64), at each lead of lead2 (a first byte of two, C2 to DF, and a
    // continuation byte) and of lead3 (a first byte of three, E1 to EF but ED, and two), whole in
    // p[0, kChunkReach): the entry of its code point in uni::classTable where the kernel finds
    // it at once; 0 at every other byte. Returns the leads it found; the caller looks up the
    // others one by one.
    { Isa::entries(p, leads, leads, classes) } -> std::same_as<uint64_t>;
    // Among the leads (C2 or C3 each, a continuation byte after it), the Latin-1 letters: the
    // first byte's lowest bit and the second byte's six pick the code point's bit in
    // uni::latin1Letters.
    { Isa::latin1Letters(p, leads) } -> std::same_as<uint64_t>;
};

// The state after the chunk, from the states before each byte.
inline bool stateAfterChunk(uint64_t set, uint64_t skip, uint64_t before) {
    return ((before & skip) | (set & ~skip)) >> 63;
}

// The running -u counts of a chunked loop, kept in registers: those of UnicodeCounts but the
// sequence left open, which the loop hands to the plain rules.
struct RunningCounts {
    int64_t chars, words;
    int thousand;
    uint64_t inWord, pending, digit;
};

// The characters of a chunk: delivered marks the bytes that are characters or newlines. State is
// UnicodeCounts or RunningCounts.
template <class State>
inline void countChars(State& s, uint64_t delivered, uint64_t newline, BlockPolls& polls) {
    const uint64_t counted = delivered & ~newline;
    const int n = popcount(counted);
    if (s.thousand + n >= 1000 || (s.thousand == 0 && newline != 0)) [[unlikely]]
        s.thousand = chunkPolls(s.chars, s.thousand, counted, newline, n, polls);
    else
        s.thousand += n;
    s.chars += n;
}

inline bool asciiDigit(unsigned c) {
    return c - '0' < 10;
}

// The table entry of code point cp (uni::kKnown | its class, or 0 while its page is not yet
// filled), read without calling anything inline.
inline unsigned char entryAt(uint32_t cp) {
    return __atomic_load_n(&uni::classTable[cp], __ATOMIC_RELAXED);
}

// The code point of the valid sequence at p[j].
inline uint32_t codePointAt(const unsigned char* p, int j) {
    const unsigned b0 = p[j], length = kSequenceStarts.length[b0];
    uint32_t cp = b0 & (0x7fu >> length);
    for (unsigned t = 1; t < length; ++t) cp = cp << 6 | (p[j + t] & 0x3f);
    return cp;
}

// The entries of the sequences at the leads whose page was not yet filled, filled and read again.
template <class Isa>
[[gnu::noinline]] void fillEntries(const unsigned char* p, uint64_t unknown,
                                   unsigned char* classes) {
    for (; unknown != 0; unknown &= unknown - 1) {
        const int j = __builtin_ctzll(unknown);
        const uint32_t cp = codePointAt(p, j);
        uni::fillPage(cp >> uni::kPageBits);
        classes[j] = entryAt(cp);
    }
}

// The words of a chunk from the masks of its characters' classes (letter, joiner, mark, solo:
// bit i is the character whose first byte is byte i); delivered marks the bytes that are
// characters or newlines. A letter's word goes on over the marks after it; an apostrophe or
// hyphen after a letter waits for the next character, which a mark is too.
template <class State>
inline void chunkWords(State& s, uint64_t delivered, uint64_t letter, uint64_t joiner,
                       uint64_t mark, uint64_t solo) {
    const uint64_t skipPending = ~delivered, skipLetter = skipPending | mark;
    const uint64_t afterLetter = stateBefore(letter, skipLetter, s.inWord);
    const uint64_t pending = joiner & afterLetter;
    const uint64_t afterPending = stateBefore(pending, skipPending, s.pending);
    s.words += popcount(delivered & ~letter & ((~joiner & ~mark & afterLetter) | afterPending)) +
               popcount(solo);
    s.inWord = stateAfterChunk(letter, skipLetter, afterLetter);
    s.pending = stateAfterChunk(pending, skipPending, afterPending);
}

// A chunk of ASCII bytes without CR: every byte is a character or a newline.
template <class State>
inline void asciiChunk(State& s, const UnicodeMasks& m, unsigned last, BlockPolls& polls) {
    const uint64_t afterLetter = (m.letter << 1) | static_cast<uint64_t>(s.inWord);
    const uint64_t pending = m.joiner & afterLetter;
    const uint64_t afterPending = (pending << 1) | static_cast<uint64_t>(s.pending);
    s.words += popcount(~m.letter & ((~m.joiner & afterLetter) | afterPending));
    s.inWord = m.letter >> 63;
    s.pending = pending >> 63;
    s.digit = asciiDigit(last);
    countChars(s, ~uint64_t{0}, m.newline, polls);
}

// A chunk with bytes of 0x80 and up or CRs. Returns the bytes it took (the chunk, or the bytes
// before a sequence that runs past it), or 0 when a CR may stand inside a sequence: the chunk is
// then left to the plain rules. p[64, 67) may be read.
template <class Isa>
inline size_t mixedChunk(UnicodeCounts& s, const unsigned char* p, const UnicodeMasks& m,
                         BlockPolls& polls) {
    const uint64_t high = Isa::high(p);
    const uint64_t cr = m.special & ~high;
    // The class (uni::Class) of each sequence's first byte, 0 (kOther) elsewhere; each
    // sequence decoded without a branch on its bytes.
    alignas(64) unsigned char classes[64];
    // The leads by class, made from classes, or at once for a few leads.
    uint64_t byClass[8] = {};
    bool grouped = false;
    uint64_t covered = 0, leadsSeen = 0;
    unsigned known = uni::kKnown;  // kKnown while every lead's entry is filled
    int end = 64;
    const Utf8Masks u = Isa::utf8(p);
    // The common case: every byte of 0x80 and up is in a two- or three-byte sequence whose
    // second byte needs no range of its own (no E0, ED), and the sequences start and end in the
    // chunk but for one that runs past it. Their code points are read without a check.
    const uint64_t leads23 = u.lead2 | u.lead3;
    const uint64_t past = (u.lead2 & uint64_t{1} << 63) | (u.lead3 & uint64_t{3} << 62);
    const int simpleEnd = past ? __builtin_ctzll(past) : 64;
    const uint64_t before = simpleEnd == 64 ? ~uint64_t{0} : (uint64_t{1} << simpleEnd) - 1;
    // Every continuation byte where a sequence has one, and nowhere else (the one that runs
    // past the chunk included, so that no sequence before it is cut short there).
    const uint64_t conts = u.lead2 << 1 | u.lead3 << 1 | u.lead3 << 2;
    if (((high & ~leads23 & ~u.cont) | (u.cont ^ conts)) == 0) {
        end = simpleEnd;
        covered = conts & before;
        leadsSeen = leads23 & before;
        grouped = popcount(leadsSeen) <= 3;
        // The code point of the sequence at j: both forms made, one kept by a mask, no branch.
        const auto codePoint = [p](int j) {
            const unsigned b0 = p[j], b1 = p[j + 1], b2 = p[j + 2];
            const uint32_t three = 0 - static_cast<uint32_t>(b0 >= 0xe0);
            return (((b0 & 0x0f) << 12 | (b1 & 0x3f) << 6 | (b2 & 0x3f)) & three) |
                   (((b0 & 0x1f) << 6 | (b1 & 0x3f)) & ~three);
        };
        if (grouped) {
            for (uint64_t leads = leadsSeen; leads != 0; leads &= leads - 1) {
                const int j = __builtin_ctzll(leads);
                const uint32_t cp = codePoint(j);
                unsigned char entry = entryAt(cp);
                if (entry == 0) [[unlikely]] {
                    uni::fillPage(cp >> uni::kPageBits);
                    entry = entryAt(cp);
                }
                byClass[entry & 7] |= uint64_t{1} << j;
            }
        } else {
            // The leads whose entries the kernel finds at once, then the others one by one.
            uint64_t rest =
                leadsSeen & ~Isa::entries(p, u.lead2 & before, u.lead3 & before, classes);
            for (; rest != 0; rest &= rest - 1) {
                const int j = __builtin_ctzll(rest);
                classes[j] = entryAt(codePoint(j));
                known &= classes[j];
            }
        }
    } else {
        Isa::zero64(classes);
        for (uint64_t leads = high & Isa::leads(p); leads != 0; leads &= leads - 1) {
            const int j = __builtin_ctzll(leads);
            const unsigned b0 = p[j], b1 = p[j + 1], b2 = p[j + 2], b3 = p[j + 3];
            const unsigned length = kSequenceStarts.length[b0];
            if (j + static_cast<int>(length) > 64) [[unlikely]] {
                end = j;
                break;
            }
            // Bitwise, not logical, operators: no branch on the bytes.
            const unsigned need3 = length >= 3, need4 = length >= 4;
            const unsigned valid =
                (length != 0) & (b1 >= kSequenceStarts.low[b0]) & (b1 <= kSequenceStarts.high[b0]) &
                (((b2 & 0xc0) == 0x80) | (need3 ^ 1)) & (((b3 & 0xc0) == 0x80) | (need4 ^ 1));
            if (((valid ^ 1) & (length != 0) &
                 ((b1 == '\r') | (need3 & (b2 == '\r')) | (need4 & (b3 == '\r')))) != 0)
                [[unlikely]]
                return 0;
            const uint32_t c2 = (b0 & 0x1f) << 6 | (b1 & 0x3f);
            const uint32_t c3 = (b0 & 0x0f) << 12 | (b1 & 0x3f) << 6 | (b2 & 0x3f);
            const uint32_t c4 =
                (b0 & 0x07) << 18 | (b1 & 0x3f) << 12 | (b2 & 0x3f) << 6 | (b3 & 0x3f);
            uint32_t cp = need4 ? c4 : c3;
            cp = need3 ? cp : c2;
            cp &= 0 - valid;
            // A byte that starts no valid sequence is a character of its own, of class kOther.
            classes[j] = valid ? entryAt(cp) : uni::kKnown | uni::kOther;
            known &= classes[j];
            // The bytes after the first: 0b10, 0b110 or 0b1110 from it.
            covered |= (((uint64_t{1} << length) - 2) << j) & (0 - uint64_t{valid});
            leadsSeen |= uint64_t{1} << j;
        }
    }
    // Every lead has its entry now; the other bytes are 0.
    if (known == 0) [[unlikely]]
        fillEntries<Isa>(p, leadsSeen & ~Isa::high(classes), classes);
    // The leads by class: a few one by one, more by comparing the entries all at once.
    if (grouped) {
    } else if (popcount(leadsSeen) <= 3) {
        for (uint64_t leads = leadsSeen; leads != 0; leads &= leads - 1) {
            const int j = __builtin_ctzll(leads);
            byClass[classes[j] & 7] |= uint64_t{1} << j;
        }
    } else {
        const auto compare = [&classes, &byClass](uni::Class c) {
            byClass[c] = Isa::eq(classes, static_cast<char>(uni::kKnown | c));
        };
        compare(uni::kLetter);
        compare(uni::kSolo);
        compare(uni::kMark);
        compare(uni::kJoiner);
        compare(uni::kDigit);
    }
    uint64_t letter = byClass[uni::kLetter], joiner = byClass[uni::kJoiner];
    const uint64_t solo = byClass[uni::kSolo], mark = byClass[uni::kMark],
                   digit = byClass[uni::kDigit];
    const uint64_t inside = end == 64 ? ~uint64_t{0} : (uint64_t{1} << end) - 1;
    // The bytes that are characters or newlines: not CRs, not the rest of a sequence.
    const uint64_t delivered = inside & ~cr & ~covered;
    const uint64_t newline = m.newline & inside;
    letter |= m.letter & inside;
    joiner |= m.joiner & inside;
    chunkWords(s, delivered, letter, joiner, mark, solo);
    if (delivered != 0) {
        const int last = 63 - __builtin_clzll(delivered);
        s.digit = p[last] < 0x80 ? asciiDigit(p[last]) : (digit >> last & 1) != 0;
    }
    countChars(s, delivered, newline, polls);
    return static_cast<size_t>(end);
}

// A chunk with no CR whose bytes of 0x80 and up are all in sequences of Latin-1 (C2 or C3 and a
// continuation byte) or of General Punctuation (E2 80 and a continuation byte): the accented
// letters of western European languages, their curly quotes, dashes and the ellipsis. The caller
// has made sure that Latin-1 holds letters and others only, and General Punctuation others only
// but the hyphens U+2010 and U+2011 and the apostrophe U+2019 (E2 80 90, E2 80 91, E2 80 99),
// which join words. Returns the bytes it took
// (the chunk, or those before a sequence that runs past it), or 0, having done nothing, for any
// other chunk. p[64, 67) may be read.
template <class Isa>
inline size_t latinChunk(UnicodeCounts& s, const unsigned char* p, const UnicodeMasks& m,
                         BlockPolls& polls) {
    const uint64_t high = Isa::high(p);
    if ((m.special & ~high) != 0) return 0;  // a CR
    const uint64_t punctuation = Isa::eq(p, '\xe2') & Isa::eq(p + 1, '\x80') & Isa::cont(p + 2);
    uint64_t covered = punctuation << 1 | punctuation << 2, latin = 0;
    if (const uint64_t rest = high & ~(punctuation | covered); rest != 0) {
        latin = (Isa::eq(p, '\xc2') | Isa::eq(p, '\xc3')) & Isa::cont(p + 1);
        if (rest != (latin | latin << 1)) return 0;
        covered |= latin << 1;
    }
    // A sequence that runs past the chunk: the chunk ends before it.
    const uint64_t past = (latin & uint64_t{1} << 63) | (punctuation & uint64_t{3} << 62);
    const int end = past == 0 ? 64 : __builtin_ctzll(past);
    const uint64_t inside = end == 64 ? ~uint64_t{0} : (uint64_t{1} << end) - 1;
    const uint64_t delivered = inside & ~covered;
    const uint64_t letter = (m.letter | (latin != 0 ? Isa::latin1Letters(p, latin) : 0)) & inside;
    const uint64_t joiner =
        (m.joiner | (punctuation &
                     (Isa::eq(p + 2, '\x90') | Isa::eq(p + 2, '\x91') | Isa::eq(p + 2, '\x99')))) &
        inside;
    chunkWords(s, delivered, letter, joiner, 0, 0);
    if (delivered != 0) s.digit = asciiDigit(p[63 - __builtin_clzll(delivered)]);
    countChars(s, delivered, m.newline & inside, polls);
    return static_cast<size_t>(end);
}

// The plain loop over data[from, to) for the state in s, through a copy whose address may escape
// (so that s itself can stay in registers).
inline void plainBytes(UnicodeCounts& s, const unsigned char* data, size_t from, size_t to,
                       BlockPolls& polls) {
    UnicodeCounts copy = s;
    scalarUnicode(copy, data + from, to - from, polls);
    s = copy;
}

template <UnicodeIsa Isa>
void unicodeChunks(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls) {
    const bool latinAsExpected = uni::prepareTables();
    UnicodeCounts s = u;
    size_t i = 0;
    while (length - i >= kChunkReach) {
        if (s.have != 0) [[unlikely]] {
            // A sequence left open by the plain loop: it ends it.
            plainBytes(s, data, i, i + 1, polls);
            ++i;
            continue;
        }
        const UnicodeMasks m = Isa::masks(data + i);
        if (m.special == 0) [[likely]] {
            asciiChunk(s, m, data[i + 63], polls);
            i += 64;
            continue;
        }
        if (latinAsExpected) {
            if (const size_t used = latinChunk<Isa>(s, data + i, m, polls); used != 0) {
                i += used;
                continue;
            }
        }
        const size_t used = mixedChunk<Isa>(s, data + i, m, polls);
        if (used == 0) [[unlikely]] {
            plainBytes(s, data, i, i + 64, polls);
            i += 64;
            continue;
        }
        i += used;
    }
    plainBytes(s, data, i, length, polls);
    u = s;
}

}  // namespace
}  // namespace tally::WM_KERNEL_NAMESPACE
