// The chunked -u tally with AVX-512 (F, BW and VBMI). A chunk of ASCII bytes without CR takes its
// words from the masks of letters, apostrophes and hyphens; one whose only other bytes are the
// curly quotes and dashes of General Punctuation (E2 80 xx) from those masks and the sequences'.
// Any other chunk is decoded whole in registers: the bytes one, two and three on are loaded
// beside it, every valid sequence is found from masks of first and continuation bytes, and the
// class of each is looked up with byte permutes (see lookUp). A sequence of four bytes (emoji,
// rare ideographs) is looked up one by one. A sequence that runs past the chunk is decoded from
// the bytes after it, which the next chunk then skips; the chunk is left to the plain loop where a
// CR stands inside a sequence (the CR is dropped before decoding).
//
// Built for AVX-512 with VBMI on x86-64 and run only where the CPU and the operating system have
// them; it calls no inline function or template from elsewhere.
#if defined(__x86_64__) && defined(__AVX512BW__) && defined(__AVX512VBMI__)
// g++ 12's headers for the byte permutes leave a register they merge into undefined, and warn
// of it at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#define WM_KERNEL_NAMESPACE avx512
#include "tally/unicode_kernel.h"

namespace tally::avx512 {
namespace {

// Every byte value in all 64 lanes, read from memory: the compiler would otherwise make each
// constant again in every chunk, from a general register, in two instructions. Not const, so that
// it is never folded back into them.
struct Splats {
    alignas(64) unsigned char of[256][64];
};
Splats splats = [] {
    Splats t{};
    for (int c = 0; c < 256; ++c)
        for (unsigned char& lane : t.of[c]) lane = static_cast<unsigned char>(c);
    return t;
}();
inline __m512i bytes(unsigned char c) {
    return _mm512_load_si512(splats.of[c]);
}
inline uint64_t equal(__m512i v, unsigned char c) {
    return _mm512_cmpeq_epi8_mask(v, bytes(c));
}
// The bytes from lo to hi.
inline uint64_t within(__m512i v, unsigned char lo, unsigned char hi) {
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, bytes(lo)), bytes(hi - lo));
}
// Continuation bytes: 80 to BF.
inline uint64_t continuation(__m512i v) {
    return equal(_mm512_and_si512(v, bytes(0xc0)), 0x80);
}
inline __m512i low6(__m512i v) {
    return _mm512_and_si512(v, bytes(0x3f));
}
inline __m512i table(const uint8_t* at) {
    return _mm512_loadu_si512(at);
}

// The entries (uni::kKnown | class) of the valid sequences of two and three bytes whose first
// bytes are in lead2 and lead3, from the 64 bytes at p (b0) and the chunk one and two bytes on
// (b1, b2); 0 elsewhere, and for a lead whose entry is not yet filled. The common pages are
// looked up at once, each with a permute: Latin-1; General Punctuation (the curly quotes); and
// for text in the scripts of East Asia, CJK punctuation and kana, and the full-width forms. Then a
// sequence of three bytes whose region of 512 code points has one class (the Han ideographs,
// Hangul); what is left goes by each first byte, and each block of mixed classes, there is.
inline __m512i lookUp(const unsigned char* p, __m512i b0, __m512i b1, __m512i b2, uint64_t lead2,
                      uint64_t lead3) {
    __m512i entries = _mm512_setzero_si512();
    if (lead2 != 0) {
        // C2 to DF: the first byte but its lowest bit picks 128 code points, from 0x80 on; that
        // bit and the second byte's six pick one of them.
        const __m512i index =
            _mm512_or_si512(low6(b1), _mm512_and_si512(_mm512_slli_epi16(b0, 6), bytes(0x40)));
        const auto page = [&index](const uint8_t* at) {
            return _mm512_permutex2var_epi8(table(at), index, table(at + 64));
        };
        const uint64_t latin1 = lead2 & _mm512_cmple_epu8_mask(b0, bytes(0xc3));
        entries = _mm512_maskz_mov_epi8(latin1, page(uni::classTable + 128));
        const __m512i pick = _mm512_and_si512(_mm512_srli_epi16(b0, 1), bytes(0x0f));
        for (uint64_t rest = lead2 & ~latin1; rest != 0;) {
            const unsigned s = p[__builtin_ctzll(rest)] >> 1 & 0x0f;
            const uint64_t these = rest & equal(pick, static_cast<unsigned char>(s));
            entries = _mm512_mask_mov_epi8(entries, these, page(uni::classTable + s * 128));
            rest &= ~these;
        }
    }
    // E0 to EF: the first byte's low four bits and the second byte's six are the block of 64
    // code points, the third byte's six the code point in it.
    const __m512i third = low6(b2);
    const uint64_t punctuation = lead3 & equal(b0, 0xe2) & equal(b1, 0x80);
    entries =
        _mm512_mask_permutexvar_epi8(entries, punctuation, third, table(uni::classTable + 0x2000));
    uint64_t rest = lead3 & ~punctuation;
    if (rest == 0) [[likely]]
        return entries;
    // Two blocks: the second byte's lowest bit picks one.
    const __m512i index2 =
        _mm512_or_si512(third, _mm512_and_si512(_mm512_slli_epi16(b1, 6), bytes(0x40)));
    const auto twoBlocks = [&index2](const uint8_t* at) {
        return _mm512_permutex2var_epi8(table(at), index2, table(at + 64));
    };
    // U+3000 to U+30FF (E3 80 to E3 83): the second byte's second bit picks two blocks of four.
    const uint64_t kana = rest & equal(b0, 0xe3) & within(b1, 0x80, 0x83);
    const uint8_t* const kanaPage = uni::classTable + 0x3000;
    entries = _mm512_mask_mov_epi8(
        entries, kana,
        _mm512_mask_blend_epi8(_mm512_test_epi8_mask(b1, bytes(2)), twoBlocks(kanaPage),
                               twoBlocks(kanaPage + 128)));
    // U+FF00 to U+FF7F (EF BC, EF BD): the full-width punctuation, letters and digits.
    const uint64_t wide = rest & equal(b0, 0xef) & within(b1, 0xbc, 0xbd);
    entries = _mm512_mask_mov_epi8(entries, wide, twoBlocks(uni::classTable + 0xff00));
    rest &= ~kana & ~wide;
    // A region of 512 code points of one class: the first byte's low four bits and the second
    // byte's three after the two highest pick it.
    const __m512i region = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(b0, 3), bytes(0x78)),
                                           _mm512_and_si512(_mm512_srli_epi16(b1, 3), bytes(0x07)));
    const __m512i regions =
        _mm512_permutex2var_epi8(table(uni::regionTable), region, table(uni::regionTable + 64));
    const uint64_t uniform = rest & _mm512_test_epi8_mask(regions, bytes(uni::kKnown));
    entries = _mm512_mask_mov_epi8(entries, uniform, regions);
    rest &= ~uniform;
    if (rest == 0) return entries;
    // The others by first byte, from the table of blocks.
    const __m512i block = low6(b1);
    for (uint64_t left = rest; left != 0;) {
        const unsigned char first = p[__builtin_ctzll(left)];
        const uint64_t these = left & equal(b0, first);
        const __m512i summary = table(uni::blockTable + (first & 0x0f) * 64);
        entries = _mm512_mask_permutexvar_epi8(entries, these, block, summary);
        left &= ~these;
    }
    // A block of mixed classes: its 64 entries of the class table, picked by the third byte.
    for (uint64_t left = rest & equal(entries, uni::kMixed); left != 0;) {
        const int j = __builtin_ctzll(left);
        const unsigned char first = p[j], second = p[j + 1];
        const uint64_t these = left & equal(b0, first) & equal(b1, second);
        const uint8_t* at = uni::classTable + ((first & 0x0fu) << 12 | (second & 0x3fu) << 6);
        entries = _mm512_mask_permutexvar_epi8(entries, these, third, table(at));
        left &= ~these;
    }
    return entries;
}

// The range of the second byte of a sequence, by the low six bits of its first byte (C0 to FF).
struct SecondBytes {
    alignas(64) unsigned char low[64], high[64];
};
SecondBytes secondBytes = [] {
    SecondBytes t{};
    for (int b = 0xc0; b <= 0xff; ++b) {
        t.low[b & 0x3f] = kSequenceStarts.length[b] != 0 ? kSequenceStarts.low[b] : 0x80;
        t.high[b & 0x3f] = kSequenceStarts.length[b] != 0 ? kSequenceStarts.high[b] : 0xbf;
    }
    return t;
}();

// The entries of the sequences of four bytes at the leads of lead4, and of those at unknown
// whose entries were not yet filled (filled now), into entries.
[[gnu::noinline]] __m512i entriesOneByOne(const unsigned char* p, __m512i entries, uint64_t lead4,
                                          uint64_t unknown) {
    alignas(64) unsigned char at[64];
    _mm512_store_si512(at, entries);
    for (uint64_t rest = lead4 | unknown; rest != 0; rest &= rest - 1) {
        const int j = __builtin_ctzll(rest);
        const uint32_t cp = codePointAt(p, j);
        if (entryAt(cp) == 0) uni::fillPage(cp >> uni::kPageBits);
        // A block summary is only read for a sequence of three bytes.
        if (cp >= 0x800 && cp < 0x10000) {
            if (__atomic_load_n(&uni::blockTable[cp >> uni::kBlockBits], __ATOMIC_RELAXED) == 0)
                uni::fillBlock(cp >> uni::kBlockBits);
            const uint32_t region = cp >> (uni::kBlockBits + 3);
            if (__atomic_load_n(&uni::regionTable[region], __ATOMIC_RELAXED) == 0)
                uni::fillRegion(region);
        }
        at[j] = entryAt(cp);
    }
    return _mm512_load_si512(at);
}

// The -u state s through a chunk at p with no CR whose bytes of 0x80 and up (high) but those
// that skip marks (the end of a sequence counted before it) are all in sequences of Latin-1 (C2
// or C3 and a continuation byte) or of General Punctuation (E2 80 and a continuation byte): the
// accented letters of western European languages, their curly quotes, dashes and the ellipsis.
// The caller has made sure that Latin-1 holds letters and others only, and General Punctuation
// others only but the hyphen U+2010 and the apostrophe U+2019 (E2 80 90, E2 80 99). Sets next to
// the first bytes of the next chunk that end a sequence begun in this one (p[64, 66) are read).
// False, having done nothing (next untouched), for any other chunk.
inline bool latinChunk(RunningCounts& s, const unsigned char* p, __m512i b0, uint64_t high,
                       uint64_t newline, uint64_t letter, uint64_t joiner, uint64_t skip,
                       uint64_t& next, BlockPolls& polls) {
    const __m512i b1 = _mm512_loadu_si512(p + 1), b2 = _mm512_loadu_si512(p + 2);
    const uint64_t punctuation = equal(b0, 0xe2) & equal(b1, 0x80) & continuation(b2);
    uint64_t covered = punctuation << 1 | punctuation << 2;
    uint64_t after = punctuation >> 63 | punctuation >> 62;
    // The bytes of 0x80 and up left for Latin-1 (none in most English text).
    if (const uint64_t rest = high & ~skip & ~(punctuation | covered); rest != 0) {
        const uint64_t latin = within(b0, 0xc2, 0xc3) & continuation(b1);
        if (rest != (latin | latin << 1)) return false;
        covered |= latin << 1;
        after |= latin >> 63;
        // The first byte's lowest bit and the second byte's six pick one of the 128 code points.
        const __m512i index =
            _mm512_or_si512(low6(b1), _mm512_and_si512(_mm512_slli_epi16(b0, 6), bytes(0x40)));
        const uint8_t* const page = uni::classTable + 128;
        letter |= _mm512_mask_cmpeq_epi8_mask(
            latin, _mm512_permutex2var_epi8(table(page), index, table(page + 64)),
            bytes(uni::kKnown | uni::kLetter));
    }
    joiner |= punctuation & (equal(b2, 0x90) | equal(b2, 0x99));
    const uint64_t delivered = ~covered & ~skip;
    chunkWords(s, delivered, letter, joiner, 0, 0);
    // (None delivered when the plain loop took the whole chunk to end a sequence.)
    if (delivered != 0) s.digit = asciiDigit(p[63 - __builtin_clzll(delivered)]);
    countChars(s, delivered, newline & delivered, polls);
    next = after;
    return true;
}

// The -u state s through a chunk at p holding bytes of 0x80 and up or CRs (or skipping some
// first bytes: skip marks those already counted). newline, letter and joiner are the chunk's
// ASCII masks, cr its CRs. Returns the first bytes of the next chunk that end a sequence begun in
// this one, or ~0 when a CR stands inside a sequence: the chunk is then left to the plain rules.
// p[64, 67) may be read.
inline uint64_t mixedChunk(RunningCounts& s, const unsigned char* p, __m512i b0, uint64_t newline,
                           uint64_t letter, uint64_t joiner, uint64_t cr, uint64_t skip,
                           BlockPolls& polls) {
    const uint64_t high = _mm512_movepi8_mask(b0) & ~skip;
    uint64_t covered = 0, next = 0, lead4 = 0;
    __m512i entries = _mm512_setzero_si512();
    if (high != 0) {
        const __m512i b1 = _mm512_loadu_si512(p + 1), b2 = _mm512_loadu_si512(p + 2),
                      b3 = _mm512_loadu_si512(p + 3);
        // First bytes by the bounds of their lengths: C2, E0, F0 and F5 on.
        const uint64_t from2 = _mm512_cmpge_epu8_mask(b0, bytes(0xc2)) & high,
                       from3 = _mm512_cmpge_epu8_mask(b0, bytes(0xe0)) & high,
                       from4 = _mm512_cmpge_epu8_mask(b0, bytes(0xf0)) & high,
                       past = _mm512_cmpge_epu8_mask(b0, bytes(0xf5));
        const uint64_t starts2 = from2 & ~from3, starts3 = from3 & ~from4, starts4 = from4 & ~past;
        // The second byte in the range its first byte allows (80 to BF but after E0, ED, F0, F4:
        // no overlong forms, no surrogates, nothing past U+10FFFF), read by the first byte's six
        // low bits.
        const uint64_t second =
            _mm512_cmpge_epu8_mask(b1, _mm512_permutexvar_epi8(b0, table(secondBytes.low))) &
            _mm512_cmple_epu8_mask(b1, _mm512_permutexvar_epi8(b0, table(secondBytes.high)));
        const uint64_t c2 = continuation(b2);
        const uint64_t lead2 = starts2 & second, lead3 = starts3 & second & c2;
        lead4 = starts4 & second & c2 & continuation(b3);
        // A CR inside a sequence (in the chunk or in the three bytes after it).
        uint32_t after;
        std::memcpy(&after, p + 64, sizeof after);
        const uint32_t crAfter = (after ^ 0x0d0d0d0du) & 0xffffffu;
        if ((cr != 0 || ((crAfter - 0x010101u) & ~crAfter & 0x808080u) != 0) &&
            ((starts2 & equal(b1, '\r')) |
             ((starts3 | starts4) & (equal(b1, '\r') | equal(b2, '\r'))) |
             (starts4 & equal(b3, '\r'))) != 0) [[unlikely]]
            return ~uint64_t{0};
        const uint64_t any = lead2 | lead3 | lead4, longer = lead3 | lead4;
        covered = any << 1 | longer << 2 | lead4 << 3;
        next = any >> 63 | longer >> 62 | lead4 >> 61;
        entries = lookUp(p, b0, b1, b2, lead2, lead3);
        const uint64_t unknown = (lead2 | lead3) & _mm512_testn_epi8_mask(entries, entries);
        if ((lead4 | unknown) != 0) [[unlikely]]
            entries = entriesOneByOne(p, entries, lead4, unknown);
    }
    // The bytes that are characters or newlines: not CRs, not the rest of a sequence.
    const uint64_t delivered = ~cr & ~covered & ~skip;
    letter = (letter & delivered) | equal(entries, uni::kKnown | uni::kLetter);
    joiner = (joiner & delivered) | equal(entries, uni::kKnown | uni::kJoiner);
    const uint64_t solo = equal(entries, uni::kKnown | uni::kSolo),
                   mark = equal(entries, uni::kKnown | uni::kMark);
    chunkWords(s, delivered, letter, joiner, mark, solo);
    // The last character: an ASCII digit, or a sequence of class kDigit.
    const uint64_t digits =
        (within(b0, '0', '9') & delivered) | equal(entries, uni::kKnown | uni::kDigit);
    const uint64_t last = delivered == 0 ? 0 : 63 - __builtin_clzll(delivered | 1);
    s.digit = delivered == 0 ? s.digit : digits >> last & 1;
    countChars(s, delivered, newline & delivered, polls);
    return next;
}

}  // namespace

void unicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls) {
    const bool latinAsExpected = uni::latinAndPunctuationAsExpected();
    RunningCounts s{u.chars, u.words, u.thousand, u.inWord, u.pending, u.digit};
    // The counts handed to the plain loop and taken back.
    const auto plain = [&](const unsigned char* from, size_t n) {
        u.chars = s.chars;
        u.words = s.words;
        u.thousand = s.thousand;
        u.inWord = s.inWord != 0;
        u.pending = s.pending != 0;
        u.digit = s.digit != 0;
        scalarUnicode(u, from, n, polls);
        s = RunningCounts{u.chars, u.words, u.thousand, u.inWord, u.pending, u.digit};
    };
    // The first bytes of the next chunk that end a sequence already counted, and whether the plain
    // loop left a sequence open.
    uint64_t skip = 0;
    bool open = u.have != 0;
    size_t i = 0;
    // A chunk may read 3 bytes past its end, for a sequence that starts in it.
    for (; i + 64 + 3 <= length; i += 64) {
        const unsigned char* p = data + i;
        if (open) [[unlikely]] {
            // The plain loop ends the sequence it left open.
            int j = 0;
            while (j < 64 && u.have != 0) plain(p + j++, 1);
            skip = j == 64 ? ~uint64_t{0} : (uint64_t{1} << j) - 1;
            open = u.have != 0;
        }
        const __m512i v = _mm512_loadu_si512(p);
        const uint64_t newline = equal(v, '\n'), cr = equal(v, '\r');
        const uint64_t letter = within(_mm512_or_si512(v, bytes(0x20)), 'a', 'z');
        const uint64_t joiner = equal(v, '\'') | equal(v, '-');
        const uint64_t high = _mm512_movepi8_mask(v);
        if ((high | cr | skip) == 0) [[likely]] {
            asciiChunk(s, UnicodeMasks{0, newline, letter, joiner}, p[63], polls);
            continue;
        }
        if (cr == 0 && latinAsExpected &&
            latinChunk(s, p, v, high, newline, letter, joiner, skip, skip, polls))
            continue;
        const uint64_t counted = skip;
        skip = mixedChunk(s, p, v, newline, letter, joiner, cr, counted, polls);
        if (skip == ~uint64_t{0}) [[unlikely]] {
            // A CR inside a sequence: the plain rules take the chunk from its first byte not yet
            // counted (a sequence they leave open is ended at the next chunk).
            const int from = popcount(counted);
            plain(p + from, static_cast<size_t>(64 - from));
            skip = 0;
            open = u.have != 0;
        }
    }
    const size_t from = i + static_cast<size_t>(popcount(skip));
    plain(data + from, length - from);
}

}  // namespace tally::avx512
#endif
