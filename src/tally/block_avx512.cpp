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
        return Masks{_mm512_cmpeq_epi8_mask(v, k.newline), letter(v, k),
                     _mm512_cmpeq_epi8_mask(v, k.cr), _mm512_cmpeq_epi8_mask(v, k.ctrlZ),
                     either(v, k.star, k.equal)};
    }
    // The newlines of the chunks at p and p + 64.
    static void pairNewlines(const unsigned char* p, const Consts& k, uint64_t& a, uint64_t& b) {
        a = _mm512_cmpeq_epi8_mask(at(p), k.newline);
        b = _mm512_cmpeq_epi8_mask(at(p + 64), k.newline);
    }
    // The other masks of the chunks at p and p + 64 but cr and ctrlZ; true when either holds a CR
    // or a Ctrl-Z.
    static bool pairMasks(const unsigned char* p, const Consts& k, Masks& a, Masks& b) {
        const __m512i v0 = at(p), v1 = at(p + 64);
        a.letter = letter(v0, k);
        a.closer = either(v0, k.star, k.equal);
        b.letter = letter(v1, k);
        b.closer = either(v1, k.star, k.equal);
        return (either(v0, k.cr, k.ctrlZ) | either(v1, k.cr, k.ctrlZ)) != 0;
    }
    static void pairAll(const unsigned char* p, const Consts& k, Masks& a, Masks& b) {
        const __m512i v0 = at(p), v1 = at(p + 64);
        a.letter = letter(v0, k);
        a.closer = either(v0, k.star, k.equal);
        a.cr = _mm512_cmpeq_epi8_mask(v0, k.cr);
        a.ctrlZ = _mm512_cmpeq_epi8_mask(v0, k.ctrlZ);
        b.letter = letter(v1, k);
        b.closer = either(v1, k.star, k.equal);
        b.cr = _mm512_cmpeq_epi8_mask(v1, k.cr);
        b.ctrlZ = _mm512_cmpeq_epi8_mask(v1, k.ctrlZ);
    }

    // Byte lanes: each chunk adds up to 1 to one.
    using Lanes = __m512i;
    static constexpr int kLaneGroup = 6;
    struct Chunk {
        __m512i v;
    };
    static Chunk load(const unsigned char* p) { return Chunk{at(p)}; }
    static Lanes splat(char c) { return _mm512_set1_epi8(c); }
    // Adds 1 to the byte lanes of sum where m is set, in place (the compiler would copy the sum
    // twice for a merging subtraction).
    static void plus(Lanes& sum, __mmask64 m) {
        asm("vpsubb %2, %0, %0%{%1%}" : "+v"(sum) : "Yk"(m), "v"(_mm512_set1_epi8(-1)));
    }
    static void addEqual(Lanes& sum, const Chunk& c, Lanes want) {
        plus(sum, _mm512_cmpeq_epi8_mask(c.v, want));
    }
    static int64_t sum(Lanes bytes) {
        alignas(64) int64_t w[8];
        _mm512_store_si512(w, _mm512_sad_epu8(bytes, _mm512_setzero_si512()));
        return w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7];
    }
    static bool addPairs(const unsigned char* p, const unsigned char* before, Lanes* pairs) {
        const __m512i v = at(p), b = at(before);
        const uint64_t star = is(v, '*'), equal = is(v, '=');
        plus(pairs[0], _mm512_mask_cmpeq_epi8_mask(star, b, _mm512_set1_epi8('/')));
        plus(pairs[1], _mm512_mask_cmpeq_epi8_mask(star, b, _mm512_set1_epi8('(')));
        plus(pairs[2], _mm512_mask_cmpeq_epi8_mask(equal, b, _mm512_set1_epi8(':')));
        return _mm512_mask_cmpeq_epi8_mask(star | equal, b, _mm512_set1_epi8('\r')) != 0;
    }
};

}  // namespace

bool block(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,
           BlockPolls& polls) {
    return vectorBlock<Avx512>(k, counts, data, length, polls);
}

}  // namespace tally::avx512
#endif
