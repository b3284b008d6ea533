// The block tally with SSE2, which every x86-64 CPU has: a 64-byte chunk is four registers.
#if defined(__x86_64__)
#include <emmintrin.h>

#define WM_KERNEL_NAMESPACE sse2
#include "tally/block_kernel.h"
#include "tally/sse2_chunk.h"

namespace tally::sse2 {
namespace {

struct Sse2 : Sse2Chunk {
    // Each chunk adds up to 4 to a byte lane: folded before 255 is passed.
    static constexpr size_t kRunChunks = 63;
    static constexpr bool kClassify = false;

    template <char c>
    static __m128i isChar(__m128i v) {
        return is(v, c);
    }
    static __m128i crOrEnd(__m128i v) { return _mm_or_si128(is(v, '\r'), is(v, 26)); }
    static __m128i closer(__m128i v) { return _mm_or_si128(is(v, '*'), is(v, '=')); }
    struct Consts {};
    static Consts consts() { return Consts{}; }
    static void pin(Consts&) {}
    static Masks masks(const unsigned char* p, Consts) {
        return Masks{bits(p, isChar<'\n'>), bits(p, letter), bits(p, isChar<'\r'>),
                     bits(p, isChar<26>), bits(p, closer)};
    }
    // The newlines of the chunks at p and p + 64.
    static void pairNewlines(const unsigned char* p, Consts, uint64_t& a, uint64_t& b) {
        a = bits(p, isChar<'\n'>);
        b = bits(p + 64, isChar<'\n'>);
    }
    // The other masks of the chunks at p and p + 64 but cr and ctrlZ; true when either holds a CR
    // or a Ctrl-Z.
    static bool pairMasks(const unsigned char* p, Consts, Masks& a, Masks& b) {
        __m128i special = crOrEnd(at(p));
        for (int q = 1; q < 8; ++q) special = _mm_or_si128(special, crOrEnd(at(p + 16 * q)));
        a.letter = bits(p, letter);
        a.closer = bits(p, closer);
        b.letter = bits(p + 64, letter);
        b.closer = bits(p + 64, closer);
        return _mm_movemask_epi8(special) != 0;
    }
    static void pairAll(const unsigned char* p, Consts k, Masks& a, Masks& b) {
        const Masks ma = masks(p, k), mb = masks(p + 64, k);
        a.letter = ma.letter;
        a.closer = ma.closer;
        a.cr = ma.cr;
        a.ctrlZ = ma.ctrlZ;
        b.letter = mb.letter;
        b.closer = mb.closer;
        b.cr = mb.cr;
        b.ctrlZ = mb.ctrlZ;
    }

    // Byte lanes: each chunk adds up to 4 to one.
    using Lanes = __m128i;
    static constexpr int kLaneGroup = 6;  // of the 16 registers
    struct Chunk {
        __m128i q[4];
    };
    static Chunk load(const unsigned char* p) {
        return Chunk{{at(p), at(p + 16), at(p + 32), at(p + 48)}};
    }
    static Lanes splat(char c) { return _mm_set1_epi8(c); }
    static void addEqual(Lanes& sum, const Chunk& v, Lanes want) {
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) sum = _mm_sub_epi8(sum, _mm_cmpeq_epi8(v.q[q], want));
    }
    static int64_t sum(Lanes bytes) {
        alignas(16) int64_t w[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(w), _mm_sad_epu8(bytes, _mm_setzero_si128()));
        return w[0] + w[1];
    }
    static bool addPairs(const unsigned char* p, const unsigned char* before, Lanes* pairs) {
        __m128i afterCr = _mm_setzero_si128();
        for (int q = 0; q < 4; ++q) {
            const __m128i v = at(p + 16 * q), b = at(before + 16 * q);
            const __m128i star = is(v, '*'), equal = is(v, '=');
            pairs[0] = _mm_sub_epi8(pairs[0], _mm_and_si128(star, is(b, '/')));
            pairs[1] = _mm_sub_epi8(pairs[1], _mm_and_si128(star, is(b, '(')));
            pairs[2] = _mm_sub_epi8(pairs[2], _mm_and_si128(equal, is(b, ':')));
            afterCr = _mm_or_si128(afterCr, _mm_and_si128(_mm_or_si128(star, equal), is(b, '\r')));
        }
        return _mm_movemask_epi8(afterCr) != 0;
    }
};

}  // namespace

bool block(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,
           BlockPolls& polls) {
    return vectorBlock<Sse2>(k, counts, data, length, polls);
}

}  // namespace tally::sse2
#endif
