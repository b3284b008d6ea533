// The chunked -u tally with AVX-512 (F and BW): a 64-byte chunk is one register, and its compares
// give the bit masks directly. Built for AVX-512 on x86-64 and run only where the CPU and the
// operating system have it.
#if defined(__x86_64__) && defined(__AVX512BW__)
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

struct Avx512Unicode {
    static __m512i at(const unsigned char* p) { return _mm512_loadu_si512(p); }
    static uint64_t is(__m512i v, char c) { return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c)); }
    // As signed bytes.
    static uint64_t below(__m512i v, char c) {
        return _mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(c));
    }
    static uint64_t above(__m512i v, char c) {
        return _mm512_cmpgt_epi8_mask(v, _mm512_set1_epi8(c));
    }

    static UnicodeMasks masks(const unsigned char* p) {
        const __m512i v = at(p);
        // A letter folded to lower case is 'a' to 'z': 0 to 25 when 'a' is taken from it.
        const uint64_t letter = _mm512_cmple_epu8_mask(
            _mm512_sub_epi8(_mm512_or_si512(v, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a')),
            _mm512_set1_epi8(25));
        return UnicodeMasks{_mm512_movepi8_mask(v) | is(v, '\r'), is(v, '\n'), letter,
                            is(v, '\'') | is(v, '-')};
    }
    static uint64_t eq(const unsigned char* p, char c) { return is(at(p), c); }
    static void zero64(unsigned char* p) { _mm512_store_si512(p, _mm512_setzero_si512()); }
    static Utf8Masks utf8(const unsigned char* p) {
        // As signed bytes: 80-BF are -128 to -65, C2-DF -62 to -33, E1-EF -31 to -17.
        const __m512i v = at(p);
        return Utf8Masks{below(v, -64), above(v, -63) & below(v, -32),
                         above(v, -32) & below(v, -16) & ~is(v, -19)};
    }
    // Continuation bytes (80 to BF: -128 to -65 as signed bytes).
    static uint64_t cont(const unsigned char* p) { return below(at(p), -64); }
    // Bytes of 0x80 and up.
    static uint64_t high(const unsigned char* p) { return _mm512_movepi8_mask(at(p)); }
    // Among those, the bytes of 0xc0 and up (-64 and up as signed bytes).
    static uint64_t leads(const unsigned char* p) { return above(at(p), -65); }
    // The entries of the regions, by eight shuffles of sixteen entries each, one kept by the
    // index's three highest bits.
    static uint64_t uniformLeads(const unsigned char* p, unsigned char* classes) {
        const __m512i v = at(p);
        const __m512i index =
            _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(v, 3), _mm512_set1_epi8(0x78)),
                            _mm512_and_si512(_mm512_srli_epi16(at(p + 1), 3), _mm512_set1_epi8(7)));
        const __m512i high = _mm512_and_si512(index, _mm512_set1_epi8(0x70));
        __m512i entry = _mm512_setzero_si512();
        for (int k = 0; k < 8; ++k) {
            const __m512i part = _mm512_broadcast_i32x4(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(uni::regionTable + 16 * k)));
            entry = _mm512_mask_shuffle_epi8(
                entry, _mm512_cmpeq_epi8_mask(high, _mm512_set1_epi8(static_cast<char>(16 * k))),
                part, index);
        }
        // A first byte of three, and an entry that is a class (kKnown) rather than kMixed.
        const uint64_t here = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(-16)),
                                                     _mm512_set1_epi8(-32)) &
                              _mm512_movepi8_mask(entry);
        _mm512_store_si512(classes, _mm512_maskz_mov_epi8(here, entry));
        return here;
    }
    // The Latin-1 letters at the leads of sequences of two bytes: the byte of uni::latin1Letters
    // and the bit in it by two shuffles of sixteen.
    static uint64_t latin1Letters(const unsigned char* p, uint64_t leads) {
        const __m512i letters = _mm512_broadcast_i32x4(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(uni::latin1Letters)));
        const __m512i bitOf = _mm512_broadcast_i32x4(
            _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128));
        const __m512i index =
            _mm512_or_si512(_mm512_and_si512(at(p + 1), _mm512_set1_epi8(0x3f)),
                            _mm512_and_si512(_mm512_slli_epi16(at(p), 6), _mm512_set1_epi8(0x40)));
        const __m512i byte = _mm512_shuffle_epi8(
            letters, _mm512_and_si512(_mm512_srli_epi16(index, 3), _mm512_set1_epi8(0x0f)));
        const __m512i bit =
            _mm512_shuffle_epi8(bitOf, _mm512_and_si512(index, _mm512_set1_epi8(7)));
        return _mm512_test_epi8_mask(byte, bit) & leads;
    }
};

}  // namespace

void unicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls) {
    unicodeChunks<Avx512Unicode>(u, data, length, polls);
}

}  // namespace tally::avx512
#endif
