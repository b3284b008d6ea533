// The chunked -u tally with AVX-512 (F, BW and VBMI) and BMI2: a 64-byte chunk is one register,
// its compares give the bit masks directly, the classes of its sequences are looked up with byte
// permutes (lookUp), and the masks of its characters are packed with PEXT. Built for AVX-512 and
// BMI2 on x86-64 and run only where the CPU and the operating system have them.
#if defined(__x86_64__) && defined(__AVX512BW__) && defined(__AVX512VBMI__) && defined(__BMI2__)
// g++ 12's headers for the broadcasts leave the register they fill undefined first, and warn of
// it at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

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

struct Avx512Unicode {
    static __m512i at(const unsigned char* p) { return _mm512_loadu_si512(p); }
    static uint64_t is(__m512i v, char c) {
        return _mm512_cmpeq_epi8_mask(v, bytes(static_cast<unsigned char>(c)));
    }
    // As signed bytes.
    static uint64_t below(__m512i v, char c) {
        return _mm512_cmplt_epi8_mask(v, bytes(static_cast<unsigned char>(c)));
    }

    static UnicodeMasks masks(const unsigned char* p) {
        const __m512i v = at(p);
        // A letter folded to lower case is 'a' to 'z': 0 to 25 when 'a' is taken from it.
        const uint64_t letter = _mm512_cmple_epu8_mask(
            _mm512_sub_epi8(_mm512_or_si512(v, bytes(0x20)), bytes('a')), bytes(25));
        return UnicodeMasks{_mm512_movepi8_mask(v), is(v, '\r'), is(v, '\n'), letter,
                            is(v, '\'') | is(v, '-')};
    }
    static uint64_t eq(const unsigned char* p, char c) { return is(at(p), c); }
    static uint64_t range(const unsigned char* p, char lo, char hi) {
        return within(at(p), static_cast<unsigned char>(lo), static_cast<unsigned char>(hi));
    }
    static void zero64(unsigned char* p) { _mm512_store_si512(p, _mm512_setzero_si512()); }
    // The bits of x where keep has them, packed into the lowest (every CPU with AVX-512 has a
    // fast PEXT).
    static uint64_t pack(uint64_t x, uint64_t keep) { return _pext_u64(x, keep); }
    // Continuation bytes (80 to BF: -128 to -65 as signed bytes).
    static uint64_t cont(const unsigned char* p) { return below(at(p), -64); }
    // All at once, by the permutes of lookUp.
    static uint64_t classes(const unsigned char* p, uint64_t lead2, uint64_t lead3, ClassMasks& c) {
        const __m512i found = lookUp(p, at(p), at(p + 1), at(p + 2), lead2, lead3);
        c.solo = equal(found, uni::kKnown | uni::kSolo);
        // Text in the scripts written without spaces has few of the other classes: all four
        // (letter 1, mark 3, joiner 4, digit 5, where solo is 2 and other 0) at once first.
        static_assert(uni::kLetter == 1 && uni::kSolo == 2 && uni::kMark == 3 &&
                      uni::kJoiner == 4 && uni::kDigit == 5);
        if (_mm512_test_epi8_mask(found, bytes(5)) != 0) {
            c.letter = equal(found, uni::kKnown | uni::kLetter);
            c.joiner = equal(found, uni::kKnown | uni::kJoiner);
            c.mark = equal(found, uni::kKnown | uni::kMark);
            c.digit = equal(found, uni::kKnown | uni::kDigit);
        }
        return _mm512_test_epi8_mask(found, found);
    }
    // The Latin-1 letters at the leads of sequences of two bytes: the byte of uni::latin1Letters
    // and the bit in it by two shuffles of sixteen.
    static uint64_t latin1Letters(const unsigned char* p, uint64_t leads) {
        const __m512i letters = _mm512_broadcast_i32x4(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(uni::latin1Letters)));
        const __m512i bitOf = _mm512_broadcast_i32x4(
            _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128));
        const __m512i index = _mm512_or_si512(
            low6(at(p + 1)), _mm512_and_si512(_mm512_slli_epi16(at(p), 6), bytes(0x40)));
        const __m512i byte = _mm512_shuffle_epi8(
            letters, _mm512_and_si512(_mm512_srli_epi16(index, 3), bytes(0x0f)));
        const __m512i bit = _mm512_shuffle_epi8(bitOf, _mm512_and_si512(index, bytes(7)));
        return _mm512_test_epi8_mask(byte, bit) & leads;
    }
};

}  // namespace

void unicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls) {
    unicodeChunks<Avx512Unicode>(u, data, length, polls);
}

}  // namespace tally::avx512
#endif
