// The block tally with AVX2: a 64-byte chunk is two registers. Built with -mavx2 on x86-64 and
// run only where the CPU has it.
#if defined(__x86_64__) && defined(__AVX2__)
#include <immintrin.h>

#define WM_KERNEL_NAMESPACE avx2
#include "tally/block_kernel.h"

namespace tally::avx2 {
namespace {

struct Avx2 {
    // Each chunk adds up to 2 to a byte lane: folded before 255 is passed.
    static constexpr size_t kRunChunks = 127;
    static constexpr bool kClassify = false;

    static __m256i at(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static __m256i is(__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }
    static uint64_t bits(__m256i lo, __m256i hi) {
        return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
               static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
    }
    // The bytes the main pass compares with, made once, kept in registers.
    struct Consts {
        __m256i newline, cr, lower, toLetters, lastLetter, ctrlZ, star, equal;
    };
    static Consts consts() {
        return Consts{_mm256_set1_epi8('\n'), _mm256_set1_epi8('\r'), _mm256_set1_epi8(0x20),
                      _mm256_set1_epi8(31),   _mm256_set1_epi8(-102), _mm256_set1_epi8(26),
                      _mm256_set1_epi8('*'),  _mm256_set1_epi8('=')};
    }
    // Keeps the constants in registers: the compiler would rather make them again each chunk.
    static void pin(Consts& k) {
        asm(""
            : "+x"(k.newline), "+x"(k.cr), "+x"(k.lower), "+x"(k.toLetters), "+x"(k.lastLetter),
              "+x"(k.ctrlZ), "+x"(k.star), "+x"(k.equal));
    }
    // A letter folded to lower case, plus 31, is -128 ('a') to -103 ('z') as a signed byte;
    // no other byte lands there.
    static __m256i letter(__m256i v, const Consts& k) {
        const __m256i folded = _mm256_add_epi8(_mm256_or_si256(v, k.lower), k.toLetters);
        return _mm256_cmpgt_epi8(k.lastLetter, folded);
    }
    static uint64_t eq(__m256i lo, __m256i hi, __m256i c) {
        return bits(_mm256_cmpeq_epi8(lo, c), _mm256_cmpeq_epi8(hi, c));
    }
    static Masks masks(const unsigned char* p, const Consts& k) {
        const __m256i lo = at(p), hi = at(p + 32);
        const auto either = [](__m256i v, __m256i a, __m256i b) {
            return _mm256_or_si256(_mm256_cmpeq_epi8(v, a), _mm256_cmpeq_epi8(v, b));
        };
        return Masks{eq(lo, hi, k.newline), bits(letter(lo, k), letter(hi, k)), eq(lo, hi, k.cr),
                     eq(lo, hi, k.ctrlZ),
                     bits(either(lo, k.star, k.equal), either(hi, k.star, k.equal))};
    }
    // The newlines of the chunks at p and p + 64.
    static void pairNewlines(const unsigned char* p, const Consts& k, uint64_t& a, uint64_t& b) {
        a = eq(at(p), at(p + 32), k.newline);
        b = eq(at(p + 64), at(p + 96), k.newline);
    }
    // The other masks of the chunks at p and p + 64 but cr and ctrlZ; true when either holds a CR
    // or a Ctrl-Z.
    static bool pairMasks(const unsigned char* p, const Consts& k, Masks& a, Masks& b) {
        const __m256i v0 = at(p), v1 = at(p + 32), v2 = at(p + 64), v3 = at(p + 96);
        const auto either = [](__m256i v, __m256i x, __m256i y) {
            return _mm256_or_si256(_mm256_cmpeq_epi8(v, x), _mm256_cmpeq_epi8(v, y));
        };
        const __m256i special =
            _mm256_or_si256(_mm256_or_si256(either(v0, k.cr, k.ctrlZ), either(v1, k.cr, k.ctrlZ)),
                            _mm256_or_si256(either(v2, k.cr, k.ctrlZ), either(v3, k.cr, k.ctrlZ)));
        a.letter = bits(letter(v0, k), letter(v1, k));
        a.closer = bits(either(v0, k.star, k.equal), either(v1, k.star, k.equal));
        b.letter = bits(letter(v2, k), letter(v3, k));
        b.closer = bits(either(v2, k.star, k.equal), either(v3, k.star, k.equal));
        return !_mm256_testz_si256(special, special);
    }
    static void pairAll(const unsigned char* p, const Consts& k, Masks& a, Masks& b) {
        const __m256i v0 = at(p), v1 = at(p + 32), v2 = at(p + 64), v3 = at(p + 96);
        const auto either = [](__m256i v, __m256i x, __m256i y) {
            return _mm256_or_si256(_mm256_cmpeq_epi8(v, x), _mm256_cmpeq_epi8(v, y));
        };
        a.letter = bits(letter(v0, k), letter(v1, k));
        a.closer = bits(either(v0, k.star, k.equal), either(v1, k.star, k.equal));
        a.cr = eq(v0, v1, k.cr);
        a.ctrlZ = eq(v0, v1, k.ctrlZ);
        b.letter = bits(letter(v2, k), letter(v3, k));
        b.closer = bits(either(v2, k.star, k.equal), either(v3, k.star, k.equal));
        b.cr = eq(v2, v3, k.cr);
        b.ctrlZ = eq(v2, v3, k.ctrlZ);
    }

    // Byte lanes: each chunk adds up to 2 to one.
    using Lanes = __m256i;
    static constexpr int kLaneGroup = 6;  // of the 16 registers
    struct Chunk {
        __m256i lo, hi;
    };
    static Chunk load(const unsigned char* p) { return Chunk{at(p), at(p + 32)}; }
    static Lanes splat(char c) { return _mm256_set1_epi8(c); }
    // The -1 bytes of both halves' compares added, then taken from the sums.
    static void addOnes(Lanes& sum, __m256i lo, __m256i hi) {
        sum = _mm256_sub_epi8(sum, _mm256_add_epi8(lo, hi));
    }
    static void addEqual(Lanes& sum, const Chunk& v, Lanes want) {
        addOnes(sum, _mm256_cmpeq_epi8(v.lo, want), _mm256_cmpeq_epi8(v.hi, want));
    }
    static int64_t sum(Lanes bytes) {
        const __m256i wide = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
        return _mm256_extract_epi64(wide, 0) + _mm256_extract_epi64(wide, 1) +
               _mm256_extract_epi64(wide, 2) + _mm256_extract_epi64(wide, 3);
    }
    static bool addPairs(const unsigned char* p, const unsigned char* before, Lanes* pairs) {
        const __m256i lo = at(p), hi = at(p + 32), blo = at(before), bhi = at(before + 32);
        const __m256i starLo = is(lo, '*'), starHi = is(hi, '*');
        const __m256i equalLo = is(lo, '='), equalHi = is(hi, '=');
        addOnes(pairs[0], _mm256_and_si256(starLo, is(blo, '/')),
                _mm256_and_si256(starHi, is(bhi, '/')));
        addOnes(pairs[1], _mm256_and_si256(starLo, is(blo, '(')),
                _mm256_and_si256(starHi, is(bhi, '(')));
        addOnes(pairs[2], _mm256_and_si256(equalLo, is(blo, ':')),
                _mm256_and_si256(equalHi, is(bhi, ':')));
        const __m256i afterCr =
            _mm256_or_si256(_mm256_and_si256(_mm256_or_si256(starLo, equalLo), is(blo, '\r')),
                            _mm256_and_si256(_mm256_or_si256(starHi, equalHi), is(bhi, '\r')));
        return !_mm256_testz_si256(afterCr, afterCr);
    }
};

}  // namespace

bool block(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,
           BlockPolls& polls) {
    return vectorBlock<Avx2>(k, counts, data, length, polls);
}

}  // namespace tally::avx2
#endif
