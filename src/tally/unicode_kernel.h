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

// Bit i is byte i of a chunk: the bytes of 0x80 and up, CRs, newlines, ASCII letters, and
// apostrophes and hyphens.
struct UnicodeMasks {
    uint64_t high, cr, newline, letter, joiner;
};

// The bytes a chunk reads from its first: its own 64 and the 3 after them, where a sequence
// that starts in it ends. The loop takes a chunk only where all of them are in the data.
constexpr size_t kChunkReach = 64 + 3;

// The leads of a chunk's sequences by class (bit i: the character whose first byte is byte i).
struct ClassMasks {
    uint64_t letter, joiner, mark, solo, digit;
};

// What the kernel of an instruction set gives the loop. Every operation exists in every kernel
// (where a set lacks an instruction, the kernel's own loop stands in for it), so that every
// kernel takes the same paths. p is the first byte of a chunk; an operation reads at most
// p[0, kChunkReach). A mask has bit i for byte i.
template <class Isa>
concept UnicodeIsa = requires(const unsigned char* p, unsigned char* classes, uint64_t leads,
                              ClassMasks& c) {
    { Isa::masks(p) } -> std::same_as<UnicodeMasks>;
    // The bytes equal to a value; the bytes from one value to another (unsigned).
    { Isa::eq(p, 'a') } -> std::same_as<uint64_t>;
    { Isa::range(p, 'a', 'z') } -> std::same_as<uint64_t>;
    // Continuation bytes (80 to BF).
    { Isa::cont(p) } -> std::same_as<uint64_t>;
    // 64 zero bytes at classes (aligned on 64).
    Isa::zero64(classes);
    // The leads of lead2 (a first byte of two, C2 to DF, and a continuation byte) and of lead3 (a
    // first byte of three, E1 to EF but ED, and two), whole in p[0, kChunkReach), whose classes
    // (uni::classTable) the kernel finds at once, set in c (which holds no other bit): returns
    // them. The caller looks up the others one by one.
    { Isa::classes(p, leads, leads, c) } -> std::same_as<uint64_t>;
    // Among the leads (C2 or C3 each, a continuation byte after it), the Latin-1 letters: the
    // first byte's lowest bit and the second byte's six pick the code point's bit in
    // uni::latin1Letters.
    { Isa::latin1Letters(p, leads) } -> std::same_as<uint64_t>;
};

// The state after the chunk, from the states before each byte.
inline uint64_t stateAfterChunk(uint64_t set, uint64_t skip, uint64_t before) {
    return ((before & skip) | (set & ~skip)) >> 63;
}

// The running -u counts of a chunked loop, kept in registers: those of UnicodeCounts but the
// sequence left open, which the loop hands to the plain rules.
struct RunningCounts {
    int64_t chars, words;
    int thousand;
    uint64_t inWord, pending, digit;
};

// The characters of a chunk: delivered marks the bytes that are characters or newlines.
inline void countChars(RunningCounts& s, uint64_t delivered, uint64_t newline, BlockPolls& polls) {
    const uint64_t counted = delivered & ~newline;
    const int n = popcount(counted);
    if (s.thousand + n >= 1000 || (s.thousand == 0 && newline != 0)) [[unlikely]]
        s.thousand = chunkPolls(s.chars, s.thousand, counted, newline, n, polls);
    else
        s.thousand += n;
    s.chars += n;
}

inline uint64_t asciiDigit(unsigned c) {
    return c - '0' < 10;
}

// The table entry of code point cp (uni::kKnown | its class, or 0 while its page is not yet
// filled), read without calling anything inline.
inline unsigned char entryAt(uint32_t cp) {
    return __atomic_load_n(&uni::classTable[cp], __ATOMIC_RELAXED);
}

// The same, the page filled first where it is not.
inline unsigned char filledEntryAt(uint32_t cp) {
    unsigned char entry = entryAt(cp);
    if (entry == 0) [[unlikely]] {
        uni::fillPage(cp >> uni::kPageBits);
        entry = entryAt(cp);
    }
    return entry;
}

// The leads by class from the entries of a chunk in memory (0 at the other bytes).
template <class Isa>
inline ClassMasks classesOfEntries(const unsigned char* classes) {
    const auto of = [classes](uni::Class c) {
        return Isa::eq(classes, static_cast<char>(uni::kKnown | c));
    };
    return ClassMasks{of(uni::kLetter), of(uni::kJoiner), of(uni::kMark), of(uni::kSolo),
                      of(uni::kDigit)};
}

// The classes of the valid sequences of two and three bytes at leads, looked up one by one. (The
// rare paths return what they find rather than write through a reference, so that the masks of
// the common path never leave registers.)
template <class Isa>
[[gnu::noinline]] ClassMasks classesOneByOne(const unsigned char* p, uint64_t leads) {
    const auto entry = [p](int j) {
        const unsigned b0 = p[j], b1 = p[j + 1], b2 = p[j + 2];
        const uint32_t cp = b0 >= 0xe0 ? (b0 & 0x0f) << 12 | (b1 & 0x3f) << 6 | (b2 & 0x3f)
                                       : (b0 & 0x1f) << 6 | (b1 & 0x3f);
        return filledEntryAt(cp);
    };
    if (popcount(leads) <= 8) {
        // A few: each lead's bit set in the mask of its class.
        uint64_t byClass[8] = {};
        for (; leads != 0; leads &= leads - 1) {
            const int j = __builtin_ctzll(leads);
            byClass[entry(j) & 7] |= uint64_t{1} << j;
        }
        return ClassMasks{byClass[uni::kLetter], byClass[uni::kJoiner], byClass[uni::kMark],
                          byClass[uni::kSolo], byClass[uni::kDigit]};
    }
    // More: the entries in place, then compared all at once.
    alignas(64) unsigned char classes[64];
    Isa::zero64(classes);
    for (; leads != 0; leads &= leads - 1) {
        const int j = __builtin_ctzll(leads);
        classes[j] = entry(j);
    }
    return classesOfEntries<Isa>(classes);
}

// What a chunk gives back when a CR may stand inside a sequence: the plain rules take it.
constexpr uint64_t kPlainChunk = ~uint64_t{0};

// What decodeEach finds: the leads by class, the bytes after the first of each sequence (and
// the chunk's skip) and those of them in the next chunk, as mixedChunk has them; next is
// kPlainChunk when a CR may stand inside a sequence (the plain rules drop CRs before they decode).
struct Decoded {
    ClassMasks c;
    uint64_t covered, next;
};

// Every sequence of a chunk that holds any but the commonest: each lead decoded alone, with the
// ranges of its bytes checked.
template <class Isa>
[[gnu::noinline]] Decoded decodeEach(const unsigned char* p, uint64_t skip) {
    alignas(64) unsigned char classes[64];
    Isa::zero64(classes);
    uint64_t covered = skip, next = 0;
    for (uint64_t leads = Isa::range(p, '\xc0', '\xff') & ~skip; leads != 0; leads &= leads - 1) {
        const int j = __builtin_ctzll(leads);
        const unsigned b0 = p[j], b1 = p[j + 1], b2 = p[j + 2], b3 = p[j + 3];
        const unsigned length = kSequenceStarts.length[b0];
        // Bitwise, not logical, operators: no branch on the bytes.
        const unsigned need3 = length >= 3, need4 = length >= 4;
        const unsigned valid =
            (length != 0) & (b1 >= kSequenceStarts.low[b0]) & (b1 <= kSequenceStarts.high[b0]) &
            (((b2 & 0xc0) == 0x80) | (need3 ^ 1)) & (((b3 & 0xc0) == 0x80) | (need4 ^ 1));
        if (((valid ^ 1) & (length != 0) &
             ((b1 == '\r') | (need3 & (b2 == '\r')) | (need4 & (b3 == '\r')))) != 0) [[unlikely]]
            return Decoded{{}, 0, kPlainChunk};
        if (!valid) continue;  // a byte that starts no valid sequence: a character of kOther
        const uint32_t c2 = (b0 & 0x1f) << 6 | (b1 & 0x3f);
        const uint32_t c3 = (b0 & 0x0f) << 12 | (b1 & 0x3f) << 6 | (b2 & 0x3f);
        const uint32_t c4 = (b0 & 0x07) << 18 | (b1 & 0x3f) << 12 | (b2 & 0x3f) << 6 | (b3 & 0x3f);
        classes[j] = filledEntryAt(need4 ? c4 : need3 ? c3 : c2);
        // The bytes after the first: 0b10, 0b110 or 0b1110 from it, in this chunk or the next.
        const unsigned __int128 rest = static_cast<unsigned __int128>((1u << length) - 2) << j;
        covered |= static_cast<uint64_t>(rest);
        next |= static_cast<uint64_t>(rest >> 64);
    }
    return Decoded{classesOfEntries<Isa>(classes), covered, next};
}

// The words of a chunk whose delivered bytes (characters or newlines) and leads by class are
// known; letter and joiner hold the ASCII ones too. A letter's word goes on over the marks after
// it; an apostrophe or hyphen after a letter waits for the next character, which a mark is too.
// The bytes that are no character (the rest of a sequence, CRs) are skipped.
[[gnu::always_inline]] inline void skippingWords(RunningCounts& s, uint64_t delivered,
                                                 uint64_t letter, uint64_t joiner, uint64_t mark,
                                                 uint64_t solo) {
    const uint64_t skipPending = ~delivered, skipLetter = skipPending | mark;
    const uint64_t afterLetter = stateBefore(letter, skipLetter, s.inWord);
    const uint64_t pending = joiner & afterLetter;
    const uint64_t afterPending = stateBefore(pending, skipPending, s.pending);
    s.words += popcount(delivered & ~letter & ((~joiner & ~mark & afterLetter) | afterPending)) +
               popcount(solo);
    s.inWord = stateAfterChunk(letter, skipLetter, afterLetter);
    s.pending = stateAfterChunk(pending, skipPending, afterPending);
}

// The same by the masks of the characters alone, packed by Isa::pack (bit k: character k), where
// no byte is skipped but the marks.
template <class Isa>
[[gnu::always_inline]] inline void packedWords(RunningCounts& s, uint64_t delivered,
                                               uint64_t letter, uint64_t joiner, uint64_t mark,
                                               uint64_t solo) {
    const uint64_t l = Isa::pack(letter, delivered), j = Isa::pack(joiner, delivered);
    // The bits of the characters, and the last of them.
    const uint64_t chars = Isa::pack(delivered, delivered), last = chars ^ (chars >> 1);
    const uint64_t k = mark == 0 ? 0 : Isa::pack(mark, delivered);
    const uint64_t afterLetter = k == 0 ? l << 1 | s.inWord : stateBefore(l, k, s.inWord);
    const uint64_t pending = j & afterLetter;
    const uint64_t afterPending = pending << 1 | s.pending;
    s.words += popcount(chars & ~l & ((~j & ~k & afterLetter) | afterPending)) + popcount(solo);
    if (chars != 0) [[likely]] {
        s.inWord = (((afterLetter & k) | (l & ~k)) & last) != 0;
        s.pending = (pending & last) != 0;
    }
}

// The words of a chunk by whichever of the two the instruction set does best: packed where it
// packs the bits of a mask in one instruction.
template <class Isa>
[[gnu::always_inline]] inline void chunkWords(RunningCounts& s, uint64_t delivered, uint64_t letter,
                                              uint64_t joiner, uint64_t mark, uint64_t solo) {
    if constexpr (requires(uint64_t x) { Isa::pack(x, x); })
        packedWords<Isa>(s, delivered, letter, joiner, mark, solo);
    else
        skippingWords(s, delivered, letter, joiner, mark, solo);
}

// The characters of a chunk and whether the last is a digit (digit: the leads of class kDigit).
[[gnu::always_inline]] inline void chunkChars(RunningCounts& s, const unsigned char* p,
                                              uint64_t delivered, uint64_t newline, uint64_t digit,
                                              BlockPolls& polls) {
    // (None delivered when the chunk is all CRs and the end of a sequence before it.)
    if (delivered != 0) [[likely]] {
        const int last = 63 - __builtin_clzll(delivered);
        s.digit = p[last] < 0x80 ? asciiDigit(p[last]) : digit >> last & 1;
    }
    countChars(s, delivered, newline, polls);
}

// A chunk of ASCII bytes without CR, none of them the end of a sequence before it: every byte is
// a character or a newline.
inline void asciiChunk(RunningCounts& s, const UnicodeMasks& m, unsigned last, BlockPolls& polls) {
    const uint64_t afterLetter = (m.letter << 1) | s.inWord;
    const uint64_t pending = m.joiner & afterLetter;
    const uint64_t afterPending = (pending << 1) | s.pending;
    s.words += popcount(~m.letter & ((~m.joiner & afterLetter) | afterPending));
    s.inWord = m.letter >> 63;
    s.pending = pending >> 63;
    s.digit = asciiDigit(last);
    countChars(s, ~uint64_t{0}, m.newline, polls);
}

// Bits 0 and 1: whether p[64] and p[65] are continuation bytes.
inline uint64_t contsAfter(const unsigned char* p) {
    return static_cast<uint64_t>((p[64] & 0xc0) == 0x80) |
           static_cast<uint64_t>((p[65] & 0xc0) == 0x80) << 1;
}

// A chunk with bytes of 0x80 and up or CRs (cont: its continuation bytes), whose first bytes in
// skip end a sequence the chunk before counted. A sequence that starts in it and runs past it is
// counted here, from p[64, 67): returns the first bytes of the next chunk that end it (its
// skip), or kPlainChunk, having done nothing, when a CR may stand inside a sequence.
template <class Isa>
[[gnu::always_inline]] inline uint64_t mixedChunk(RunningCounts& s, const unsigned char* p,
                                                  const UnicodeMasks& m, uint64_t cont,
                                                  uint64_t skip, BlockPolls& polls) {
    // The common case: every byte of 0x80 and up is in a two-byte sequence (C2 to DF) or a
    // three-byte one whose second byte needs no range of its own (E1 to EF but ED), with its
    // continuation bytes where it needs them and no others. Their code points are read without a
    // check.
    const uint64_t lead2 = Isa::range(p, '\xc2', '\xdf');
    const uint64_t lead3 = Isa::range(p, '\xe1', '\xef') & ~Isa::eq(p, '\xed');
    const uint64_t leads = lead2 | lead3;
    const uint64_t conts = lead2 << 1 | lead3 << 1 | lead3 << 2 | skip;
    const uint64_t spill = lead2 >> 63 | lead3 >> 62 | lead3 >> 63;
    ClassMasks c{};
    uint64_t covered, next;
    if (((m.high & ~leads & ~cont) | (cont ^ conts) | (spill & ~contsAfter(p))) == 0) [[likely]] {
        covered = conts;
        next = spill;
        if (const uint64_t rest = leads & ~Isa::classes(p, lead2, lead3, c); rest != 0) {
            const ClassMasks more = classesOneByOne<Isa>(p, rest);
            c = ClassMasks{c.letter | more.letter, c.joiner | more.joiner, c.mark | more.mark,
                           c.solo | more.solo, c.digit | more.digit};
        }
    } else {
        const Decoded d = decodeEach<Isa>(p, skip);
        if (d.next == kPlainChunk) [[unlikely]]
            return kPlainChunk;
        c = d.c;
        covered = d.covered;
        next = d.next;
    }
    // The bytes that are characters or newlines: not CRs, not the rest of a sequence.
    const uint64_t delivered = ~m.cr & ~covered;
    const uint64_t letter = m.letter | c.letter, joiner = m.joiner | c.joiner;
    if ((letter | joiner | c.mark) == 0) {
        // No letter, apostrophe, hyphen or mark (text in the scripts written without spaces): a
        // word before the chunk ends at its first character.
        const uint64_t any = delivered != 0;
        s.words += popcount(c.solo) + static_cast<int64_t>((s.inWord | s.pending) & any);
        s.inWord &= any ^ 1;
        s.pending &= any ^ 1;
    } else {
        chunkWords<Isa>(s, delivered, letter, joiner, c.mark, c.solo);
    }
    chunkChars(s, p, delivered, m.newline & delivered, c.digit, polls);
    return next;
}

// A chunk with no CR whose bytes of 0x80 and up (but those of skip) are all in sequences of
// Latin-1 (C2 or C3 and a continuation byte) or of General Punctuation (E2 80 and a continuation
// byte): the accented letters of western European languages, their curly quotes, dashes and the
// ellipsis. The caller has made sure that Latin-1 holds letters and others only, and General
// Punctuation others only but the hyphens U+2010 and U+2011 and the apostrophe U+2019 (E2 80 90,
// E2 80 91, E2 80 99), which join words. Returns the next chunk's skip as mixedChunk does, or
// kPlainChunk, having done nothing, for any other chunk. p[64, 66) may be read.
template <class Isa>
[[gnu::always_inline]] inline uint64_t latinChunk(RunningCounts& s, const unsigned char* p,
                                                  const UnicodeMasks& m, uint64_t skip,
                                                  BlockPolls& polls) {
    if (m.cr != 0) return kPlainChunk;
    const uint64_t punctuation = Isa::eq(p, '\xe2') & Isa::eq(p + 1, '\x80') & Isa::cont(p + 2);
    uint64_t covered = punctuation << 1 | punctuation << 2 | skip, latin = 0;
    // The bytes of 0x80 and up left for Latin-1 (none in most English text).
    if (const uint64_t rest = m.high & ~(punctuation | covered); rest != 0) {
        latin = Isa::range(p, '\xc2', '\xc3') & Isa::cont(p + 1);
        if (rest != (latin | latin << 1)) return kPlainChunk;
        covered |= latin << 1;
    }
    const uint64_t letter = m.letter | (latin != 0 ? Isa::latin1Letters(p, latin) : 0);
    const uint64_t joiner =
        m.joiner | (punctuation & (Isa::range(p + 2, '\x90', '\x91') | Isa::eq(p + 2, '\x99')));
    chunkWords<Isa>(s, ~covered, letter, joiner, 0, 0);
    chunkChars(s, p, ~covered, m.newline & ~covered, 0, polls);
    return punctuation >> 63 | punctuation >> 62 | latin >> 63;
}

// The plain loop over data[from, to) from the running counts s and the sequence left open in u,
// both brought up to date.
inline void plainBytes(RunningCounts& s, UnicodeCounts& u, const unsigned char* data, size_t from,
                       size_t to, BlockPolls& polls) {
    u.chars = s.chars;
    u.words = s.words;
    u.thousand = s.thousand;
    u.inWord = s.inWord != 0;
    u.pending = s.pending != 0;
    u.digit = s.digit != 0;
    scalarUnicode(u, data + from, to - from, polls);
    s = RunningCounts{u.chars, u.words, u.thousand, u.inWord, u.pending, u.digit};
}

template <UnicodeIsa Isa>
void unicodeChunks(UnicodeCounts& out, const unsigned char* data, size_t length,
                   BlockPolls& polls) {
    const bool latinAsExpected = uni::prepareTables();
    // The sequence left open, which only the plain loop touches, through a copy whose address may
    // escape (so that s can stay in registers).
    UnicodeCounts u = out;
    RunningCounts s{u.chars, u.words, u.thousand, u.inWord, u.pending, u.digit};
    // The first bytes of the chunk that end a sequence the chunk before counted.
    uint64_t skip = 0;
    // The chunks left before the Latin path is tried again.
    constexpr unsigned kLatinRest = 8;
    unsigned latinRest = 0;
    size_t i = 0;
    for (; length - i >= kChunkReach; i += 64) {
        const unsigned char* p = data + i;
        if (u.have != 0) [[unlikely]] {
            // A sequence left open by the plain loop: it ends it (a byte that cuts one short may
            // start another).
            size_t j = 0;
            for (; u.have != 0 && j < 64; ++j) plainBytes(s, u, p, j, j + 1, polls);
            if (j == 64) {
                skip = 0;
                continue;
            }
            skip = (uint64_t{1} << j) - 1;
        }
        const UnicodeMasks m = Isa::masks(p);
        if ((m.high | m.cr | skip) == 0) [[likely]] {
            asciiChunk(s, m, p[63], polls);
            continue;
        }
        // The Latin path is a shortcut of the mixed one for western European text; after a chunk
        // it did not take, the next few go to the mixed path at once.
        uint64_t next = kPlainChunk;
        if (latinAsExpected && latinRest == 0) {
            next = latinChunk<Isa>(s, p, m, skip, polls);
            if (next == kPlainChunk) latinRest = kLatinRest;
        } else if (latinRest != 0) {
            --latinRest;
        }
        if (next == kPlainChunk) next = mixedChunk<Isa>(s, p, m, Isa::cont(p), skip, polls);
        if (next == kPlainChunk) [[unlikely]] {
            // The plain rules take the chunk from its first byte not yet counted (a sequence
            // they leave open is ended at the next chunk).
            plainBytes(s, u, p, static_cast<size_t>(popcount(skip)), 64, polls);
            next = 0;
        }
        skip = next;
    }
    plainBytes(s, u, data, i + static_cast<size_t>(popcount(skip)), length, polls);
    out = u;
}

}  // namespace
}  // namespace tally::WM_KERNEL_NAMESPACE
