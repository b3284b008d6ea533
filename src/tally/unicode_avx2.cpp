// The chunked -u tally with AVX2: a 64-byte chunk is two registers. Built with -mavx2 on x86-64
// and run only where the CPU has it.
#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#define WM_KERNEL_NAMESPACE avx2
#include "tally/unicode_kernel.h"

namespace tally::avx2 {
namespace {

struct Avx2Unicode {
    static __m256i at(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static uint64_t bits(__m256i lo, __m256i hi) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
    }
    static __m256i is(__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }
    // A letter folded to lower case, plus 31, is -128 ('a') to -103 ('z') as a signed byte; no
    // other byte lands there.
    static __m256i letter(__m256i v) {
        const __m256i folded =
            _mm256_add_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8(31));
        return _mm256_cmpgt_epi8(_mm256_set1_epi8(-102), folded);
    }
    static __m256i joiner(__m256i v) { return _mm256_or_si256(is(v, '\''), is(v, '-')); }

    static UnicodeMasks masks(const unsigned char* p) {
        const __m256i lo = at(p), hi = at(p + 32);
        return UnicodeMasks{bits(lo, hi), bits(is(lo, '\r'), is(hi, '\r')),
                            bits(is(lo, '\n'), is(hi, '\n')), bits(letter(lo), letter(hi)),
                            bits(joiner(lo), joiner(hi))};
    }
    static uint64_t eq(const unsigned char* p, char c) {
        return bits(is(at(p), c), is(at(p + 32), c));
    }
    static uint64_t range(const unsigned char* p, char lo, char hi) {
        const auto in = [lo, hi](__m256i v) {
            const __m256i x = _mm256_sub_epi8(v, _mm256_set1_epi8(lo));
            return _mm256_cmpeq_epi8(
                _mm256_min_epu8(x, _mm256_set1_epi8(static_cast<char>(hi - lo))), x);
        };
        return bits(in(at(p)), in(at(p + 32)));
    }
    static void zero64(unsigned char* p) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(p), _mm256_setzero_si256());
        _mm256_store_si256(reinterpret_cast<__m256i*>(p + 32), _mm256_setzero_si256());
    }
    // Continuation bytes (80 to BF: -128 to -65 as signed bytes).
    static uint64_t cont(const unsigned char* p) {
        const __m256i limit = _mm256_set1_epi8(-64);
        return bits(_mm256_cmpgt_epi8(limit, at(p)), _mm256_cmpgt_epi8(limit, at(p + 32)));
    }
    // The leads of three bytes whose first byte's 4096 code points share a class (most Han
    // ideographs: uni::leadTable) by one shuffle; and under E4, whose commonest ideographs (U+4E00
    // to U+4FFF) share a region of 512 but not its 4096, by another of its eight regions
    // (uni::regionTable). The others are left to the caller.
    static uint64_t classes(const unsigned char* p, uint64_t, uint64_t lead3, ClassMasks& c) {
        const __m256i table = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(uni::leadTable)));
        const __m256i e4 = _mm256_broadcastsi128_si256(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uni::regionTable + 4 * 8)));
        __m256i entry[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i v = at(p + 32 * h);
            const __m256i byLead =
                _mm256_shuffle_epi8(table, _mm256_and_si256(v, _mm256_set1_epi8(0x0f)));
            const __m256i byRegion = _mm256_shuffle_epi8(
                e4,
                _mm256_and_si256(_mm256_srli_epi16(at(p + 32 * h + 1), 3), _mm256_set1_epi8(7)));
            entry[h] = _mm256_blendv_epi8(byLead, byRegion, is(v, static_cast<char>(0xe4)));
        }
        // An entry that is a class (kKnown) rather than kMixed, at a lead of lead3 (a byte that
        // is none may pick any entry).
        const uint64_t found = bits(entry[0], entry[1]) & lead3;
        const auto of = [&entry, found](uni::Class k) {
            const char e = static_cast<char>(uni::kKnown | k);
            return bits(is(entry[0], e), is(entry[1], e)) & found;
        };
        c.letter = of(uni::kLetter);
        c.joiner = of(uni::kJoiner);
        c.mark = of(uni::kMark);
        c.solo = of(uni::kSolo);
        c.digit = of(uni::kDigit);
        return found;
    }
    // The Latin-1 letters at the leads of sequences of two bytes: the byte of uni::latin1Letters
    // and the bit in it by two shuffles of sixteen.
    static uint64_t latin1Letters(const unsigned char* p, uint64_t leads) {
        const __m256i letters = _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(uni::latin1Letters)));
        const __m256i bitOf = _mm256_broadcastsi128_si256(
            _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128));
        const auto half = [&](const unsigned char* q) {
            const __m256i index = _mm256_or_si256(
                _mm256_and_si256(at(q + 1), _mm256_set1_epi8(0x3f)),
                _mm256_and_si256(_mm256_slli_epi16(at(q), 6), _mm256_set1_epi8(0x40)));
            const __m256i byte = _mm256_shuffle_epi8(
                letters, _mm256_and_si256(_mm256_srli_epi16(index, 3), _mm256_set1_epi8(0x0f)));
            const __m256i bit =
                _mm256_shuffle_epi8(bitOf, _mm256_and_si256(index, _mm256_set1_epi8(7)));
            return _mm256_cmpeq_epi8(_mm256_and_si256(byte, bit), bit);
        };
        return bits(half(p), half(p + 32)) & leads;
    }
};

}  // namespace

void unicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls) {
    unicodeChunks<Avx2Unicode>(u, data, length, polls);
}

}  // namespace tally::avx2
#endif
