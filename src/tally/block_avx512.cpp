// The block tally with AVX-512 (F and BW): a 64-byte chunk is one register, and its compares give
// the bit masks directly. Built for AVX-512 on x86-64 and run only where the CPU and the
// operating system have it.
#if defined(__x86_64__) && defined(__AVX512BW__)
#include <immintrin.h>

#define WM_KERNEL_NAMESPACE avx512
#include "tally/block_kernel.h"

namespace tally::avx512 {
namespace {

struct Avx512 {
    // Each chunk adds up to 1 to a byte lane.
    static constexpr size_t kRunChunks = 255;

    static __m512i at(const unsigned char* p) { return _mm512_loadu_si512(p); }
    static uint64_t is(__m512i v, char c) { return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c)); }
    // The bytes the main pass compares with, made once, kept in registers.
    struct Consts {
        __m512i newline, cr, ctrlZ, star, equal, lower, a, z;
    };
    static Consts consts() {
        return Consts{_mm512_set1_epi8('\n'), _mm512_set1_epi8('\r'), _mm512_set1_epi8(26),
                      _mm512_set1_epi8('*'),  _mm512_set1_epi8('='),  _mm512_set1_epi8(0x20),
                      _mm512_set1_epi8('a'),  _mm512_set1_epi8(25)};
    }
    static void pin(Consts& k) {
        asm(""
            : "+v"(k.newline), "+v"(k.cr), "+v"(k.ctrlZ), "+v"(k.star), "+v"(k.equal),
              "+v"(k.lower), "+v"(k.a), "+v"(k.z));
    }
    // A letter folded to lower case is 'a' to 'z': 0 to 25 when 'a' is taken from it.
    static uint64_t letter(__m512i v, const Consts& k) {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(_mm512_or_si512(v, k.lower), k.a), k.z);
    }
    static uint64_t either(__m512i v, __m512i x, __m512i y) {
        return _mm512_cmpeq_epi8_mask(v, x) | _mm512_cmpeq_epi8_mask(v, y);
    }
    static Masks masks(const unsigned char* p, const Consts& k) {
        const __m512i v = at(p);
        return Masks{_mm512_cmpeq_epi8_mask(v, k.newline), letter(v, k), either(v, k.cr, k.ctrlZ),
                     either(v, k.star, k.equal)};
    }
    // The newlines of the chunks at p and p + 64.
    static void pairNewlines(const unsigned char* p, const Consts& k, uint64_t& a, uint64_t& b) {
        a = _mm512_cmpeq_epi8_mask(at(p), k.newline);
        b = _mm512_cmpeq_epi8_mask(at(p + 64), k.newline);
    }
    // The other masks of the chunks at p and p + 64 but crOrEnd; true when either holds a CR
    // or a Ctrl-Z.
    static bool pairMasks(const unsigned char* p, const Consts& k, Masks& a, Masks& b) {
        const __m512i v0 = at(p), v1 = at(p + 64);
        a.letter = letter(v0, k);
        a.closer = either(v0, k.star, k.equal);
        b.letter = letter(v1, k);
        b.closer = either(v1, k.star, k.equal);
        return (either(v0, k.cr, k.ctrlZ) | either(v1, k.cr, k.ctrlZ)) != 0;
    }
    static uint64_t eq(const unsigned char* p, char c) { return is(at(p), c); }
    static uint64_t high(const unsigned char* p) { return _mm512_movepi8_mask(at(p)); }

    static int64_t sum(__m512i bytes) {
        alignas(64) int64_t w[8];
        _mm512_store_si512(w, _mm512_sad_epu8(bytes, _mm512_setzero_si512()));
        return w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7];
    }
    // Adds 1 to the byte lanes of sum where m is set, in place (the compiler would copy the sum
    // twice for a merging subtraction).
    static void plus(__m512i& sum, __mmask64 m, __m512i minusOne) {
        asm("vpsubb %2, %0, %0%{%1%}" : "+v"(sum) : "Yk"(m), "v"(minusOne));
    }

    // The pairs in byte lanes: each chunk adds up to 1 to a lane.
    struct PairSums {
        __m512i ccom, pascom, paseq;
    };
    static PairSums noPairs() {
        return PairSums{_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    }
    static bool addPairs(const unsigned char* p, const unsigned char* before, PairSums& s) {
        const __m512i v = at(p), b = at(before), minusOne = _mm512_set1_epi8(-1);
        const uint64_t star = is(v, '*'), equal = is(v, '=');
        plus(s.ccom, _mm512_mask_cmpeq_epi8_mask(star, b, _mm512_set1_epi8('/')), minusOne);
        plus(s.pascom, _mm512_mask_cmpeq_epi8_mask(star, b, _mm512_set1_epi8('(')), minusOne);
        plus(s.paseq, _mm512_mask_cmpeq_epi8_mask(equal, b, _mm512_set1_epi8(':')), minusOne);
        return _mm512_mask_cmpeq_epi8_mask(star | equal, b, _mm512_set1_epi8('\r')) != 0;
    }
    static void takePairs(const PairSums& s, int64_t* pairs) {
        pairs[0] += sum(s.ccom);
        pairs[1] += sum(s.pascom);
        pairs[2] += sum(s.paseq);
    }

    // Adds the counters of lanes [first, first + count) over chunks (at most kRunChunks)
    // 64-byte chunks to out.
    template <int first, int count>
    [[gnu::noinline]] static void countSome(const unsigned char* p, size_t chunks, int64_t* out) {
        __m512i acc[count];
        __m512i want[count];
        const __m512i minusOne = _mm512_set1_epi8(-1);
#pragma GCC unroll 16
        for (int j = 0; j < count; ++j) {
            acc[j] = _mm512_setzero_si512();
            want[j] = _mm512_set1_epi8(static_cast<char>(kLaneChars[first + j]));
        }
        for (size_t c = 0; c < chunks; ++c, p += 64) {
            const __m512i v = at(p);
#pragma GCC unroll 16
            for (int j = 0; j < count; ++j)
                plus(acc[j], _mm512_cmpeq_epi8_mask(v, want[j]), minusOne);
        }
#pragma GCC unroll 16
        for (int j = 0; j < count; ++j) out[first + j] += sum(acc[j]);
    }
    static void countLanes(const unsigned char* p, size_t chunks, int64_t* out) {
        static_assert(kLanes == 12);
        countSome<0, 12>(p, chunks, out);
    }
};

}  // namespace

bool block(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,
           BlockPolls& polls) {
    return vectorBlock<Avx512>(k, counts, data, length, polls);
}

size_t asciiSpan(const unsigned char* data, size_t length) {
    return leadingAscii<Avx512>(data, length);
}

}  // namespace tally::avx512
#endif
