// The chunked -u tally with SSE2, which every x86-64 CPU has: a 64-byte chunk is four registers.
#if defined(__x86_64__)
#include <emmintrin.h>

#define WM_KERNEL_NAMESPACE sse2
#include "tally/sse2_chunk.h"
#include "tally/unicode_kernel.h"

namespace tally::sse2 {
namespace {

struct Sse2Unicode : Sse2Chunk {
    static UnicodeMasks masks(const unsigned char* p) {
        return UnicodeMasks{
            bits(p, [](__m128i v) { return v; }), bits(p, [](__m128i v) { return is(v, '\r'); }),
            bits(p, [](__m128i v) { return is(v, '\n'); }), bits(p, letter),
            bits(p, [](__m128i v) { return _mm_or_si128(is(v, '\''), is(v, '-')); })};
    }
    static uint64_t eq(const unsigned char* p, char c) {
        return bits(p, [c](__m128i v) { return is(v, c); });
    }
    static uint64_t range(const unsigned char* p, char lo, char hi) {
        return bits(p, [lo, hi](__m128i v) {
            const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(lo));
            return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(static_cast<char>(hi - lo))), x);
        });
    }
    static void zero64(unsigned char* p) {
        for (int q = 0; q < 4; ++q)
            _mm_store_si128(reinterpret_cast<__m128i*>(p + 16 * q), _mm_setzero_si128());
    }
    // Continuation bytes (80 to BF: -128 to -65 as signed bytes).
    static uint64_t cont(const unsigned char* p) {
        return bits(p, [](__m128i v) { return _mm_cmpgt_epi8(_mm_set1_epi8(-64), v); });
    }
    // SSE2 has no byte shuffle: none is found at once, the caller looks each lead up, and the
    // Latin-1 letters are looked up one by one.
    static uint64_t classes(const unsigned char*, uint64_t, uint64_t, ClassMasks&) { return 0; }
    static uint64_t latin1Letters(const unsigned char* p, uint64_t leads) {
        uint64_t letters = 0;
        for (uint64_t rest = leads; rest != 0; rest &= rest - 1) {
            const int j = __builtin_ctzll(rest);
            const unsigned index = (p[j] & 1u) << 6 | (p[j + 1] & 0x3fu);
            letters |= static_cast<uint64_t>(uni::latin1Letters[index >> 3] >> (index & 7) & 1)
                       << j;
        }
        return letters;
    }
};

}  // namespace

void unicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls) {
    unicodeChunks<Sse2Unicode>(u, data, length, polls);
}

}  // namespace tally::sse2
#endif
