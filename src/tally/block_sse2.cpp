// The block tally with SSE2, which every x86-64 CPU has: a 64-byte chunk is four registers.
#if defined(__x86_64__)
#include <emmintrin.h>

#define WM_KERNEL_NAMESPACE sse2
#include "tally/block_kernel.h"

namespace tally::sse2 {
namespace {

struct Sse2 {
    // Each chunk adds up to 4 to a byte lane: folded before 255 is passed.
    static constexpr size_t kRunChunks = 63;

    static __m128i at(const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static __m128i is(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
    static __m128i letter(__m128i v) {
        const __m128i folded =
            _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        return _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(25)), folded);
    }
    // The mask of f over the four registers of a chunk.
    template <class F>
    static uint64_t bits(const unsigned char* p, F f) {
        uint64_t m = 0;
        for (int q = 0; q < 4; ++q)
            m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(f(at(p + 16 * q)))))
                 << (16 * q);
        return m;
    }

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
        return Masks{bits(p, isChar<'\n'>), bits(p, letter), bits(p, crOrEnd), bits(p, closer)};
    }
    // The newlines of the chunks at p and p + 64.
    static void pairNewlines(const unsigned char* p, Consts, uint64_t& a, uint64_t& b) {
        a = bits(p, isChar<'\n'>);
        b = bits(p + 64, isChar<'\n'>);
    }
    // The other masks of the chunks at p and p + 64 but crOrEnd; true when either holds a CR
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
    static uint64_t eq(const unsigned char* p, char c) {
        return bits(p, [c](__m128i v) { return is(v, c); });
    }
    static uint64_t high(const unsigned char* p) {
        return bits(p, [](__m128i v) { return v; });
    }

    // The pairs in byte lanes: each chunk adds up to 4 to a lane.
    struct PairSums {
        __m128i ccom, pascom, paseq;
    };
    static PairSums noPairs() {
        return PairSums{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    }
    static bool addPairs(const unsigned char* p, const unsigned char* before, PairSums& s) {
        __m128i afterCr = _mm_setzero_si128();
        for (int q = 0; q < 4; ++q) {
            const __m128i v = at(p + 16 * q), b = at(before + 16 * q);
            const __m128i star = is(v, '*'), equal = is(v, '=');
            s.ccom = _mm_sub_epi8(s.ccom, _mm_and_si128(star, is(b, '/')));
            s.pascom = _mm_sub_epi8(s.pascom, _mm_and_si128(star, is(b, '(')));
            s.paseq = _mm_sub_epi8(s.paseq, _mm_and_si128(equal, is(b, ':')));
            afterCr = _mm_or_si128(afterCr, _mm_and_si128(_mm_or_si128(star, equal), is(b, '\r')));
        }
        return _mm_movemask_epi8(afterCr) != 0;
    }
    static int64_t sum(__m128i bytes) {
        alignas(16) int64_t w[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(w), _mm_sad_epu8(bytes, _mm_setzero_si128()));
        return w[0] + w[1];
    }
    static void takePairs(const PairSums& s, int64_t* pairs) {
        pairs[0] += sum(s.ccom);
        pairs[1] += sum(s.pascom);
        pairs[2] += sum(s.paseq);
    }

    // Adds the counters of lanes [first, first + count) over chunks (at most kRunChunks)
    // 64-byte chunks to out. Six at a time keep the counters and their bytes in the sixteen
    // registers.
    template <int first, int count>
    [[gnu::noinline]] static void countSome(const unsigned char* p, size_t chunks, int64_t* out) {
        __m128i acc[count];
        __m128i want[count];
#pragma GCC unroll 16
        for (int j = 0; j < count; ++j) {
            acc[j] = _mm_setzero_si128();
            want[j] = _mm_set1_epi8(static_cast<char>(kLaneChars[first + j]));
        }
        for (size_t c = 0; c < chunks; ++c, p += 64) {
#pragma GCC unroll 4
            for (int q = 0; q < 4; ++q) {
                const __m128i v = at(p + 16 * q);
#pragma GCC unroll 16
                for (int j = 0; j < count; ++j)
                    acc[j] = _mm_sub_epi8(acc[j], _mm_cmpeq_epi8(v, want[j]));
            }
        }
#pragma GCC unroll 16
        for (int j = 0; j < count; ++j) out[first + j] += sum(acc[j]);
    }
    static void countLanes(const unsigned char* p, size_t chunks, int64_t* out) {
        static_assert(kLanes == 12);
        countSome<0, 6>(p, chunks, out);
        countSome<6, 6>(p, chunks, out);
    }
};

}  // namespace

bool block(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,
           BlockPolls& polls) {
    return vectorBlock<Sse2>(k, counts, data, length, polls);
}

size_t asciiSpan(const unsigned char* data, size_t length) {
    return leadingAscii<Sse2>(data, length);
}

}  // namespace tally::sse2
#endif
