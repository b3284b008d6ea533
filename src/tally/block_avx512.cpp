// The block tally with AVX-512 (F, BW and VBMI): a 64-byte chunk is one register, its compares
// give the bit masks directly, and its bytes are classified by table lookups (vpermi2b). Built for
// AVX-512 on x86-64 and run only where the CPU and the operating system have it.
#if defined(__x86_64__) && defined(__AVX512BW__) && defined(__AVX512VBMI__)
#include <immintrin.h>

#define WM_KERNEL_NAMESPACE avx512
#include "tally/block_kernel.h"

namespace tally::avx512 {
namespace {

// The classes of a byte, looked up in tables of 128 entries (the bytes from 128 on are taken as
// 127, which has no class): one bit for each of the first eight lane characters in A; one for
// each of the other four in B, with the letter bit, the '*' twice and the '=' again; and in C,
// for the byte before, the letter bit and the openers '/', '(' and ':', with the four low bits
// always set. Then (C & ~B) at the letter bit is a word end, (B & C) at the bits above it a pair,
// and at the four low bits B's own characters.
constexpr uint8_t kLetterBit = 0x10;
struct ClassTable {
    alignas(64) uint8_t at[128];
};
constexpr ClassTable classTable(char which) {
    ClassTable t{};
    for (int c = 0; c < 128; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        uint8_t bits = 0;
        for (int j = 0; j < kLanes; ++j)
            if (kLaneChars[j] == c && (which == 'A') == (j < 8))
                bits = static_cast<uint8_t>(1 << (j % 8));
        if (which == 'B') {
            // A CR (where it is skipped) ends no word: it is taken as a letter.
            if (letter || c == '\r') bits |= kLetterBit;
            if (c == '*') bits |= 0x60;
            if (c == '=') bits |= 0x80;
        }
        if (which == 'C') {
            bits = 0x0f;
            if (letter) bits |= kLetterBit;
            if (c == '/') bits |= 0x20;
            if (c == '(') bits |= 0x40;
            if (c == ':') bits |= 0x80;
        }
        t.at[c] = bits;
    }
    return t;
}
constexpr ClassTable kClassA = classTable('A'), kClassB = classTable('B'),
                     kClassC = classTable('C');
// The bits of each class, for counting them.
struct BitTable {
    alignas(64) uint8_t at[8][64];
};
constexpr BitTable kBitSplats = [] {
    BitTable t{};
    for (int b = 0; b < 8; ++b)
        for (int j = 0; j < 64; ++j) t.at[b][j] = static_cast<uint8_t>(1 << b);
    return t;
}();
// For each low nibble the one byte with it that is a CR or a Ctrl-Z, or 0x80 (no such byte).
struct NibbleTable {
    alignas(64) uint8_t at[64];
};
constexpr NibbleTable kCrOrEnd = [] {
    NibbleTable t{};
    for (int j = 0; j < 64; ++j) t.at[j] = j % 16 == '\r' ? '\r' : j % 16 == 26 % 16 ? 26 : 0x80;
    return t;
}();

struct Avx512 {
    // The pairs of a run's chunks with closers after a CR add up to 1 to a byte lane each.
    static constexpr size_t kRunChunks = 255;
    static constexpr bool kClassify = true;

    static __m512i at(const unsigned char* p) { return _mm512_loadu_si512(p); }
    static uint64_t is(__m512i v, char c) { return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c)); }
    // The bytes the main pass compares with, made once, kept in registers.
    struct Consts {
        __m512i newline, cr, ctrlZ, star, equal, lower, a, z, crOrEnd;
    };
    static Consts consts() {
        return Consts{
            _mm512_set1_epi8('\n'), _mm512_set1_epi8('\r'), _mm512_set1_epi8(26),
            _mm512_set1_epi8('*'),  _mm512_set1_epi8('='),  _mm512_set1_epi8(0x20),
            _mm512_set1_epi8('a'),  _mm512_set1_epi8(25),   _mm512_load_si512(kCrOrEnd.at)};
    }
    static void pin(Consts& k) {
        asm(""
            : "+v"(k.newline), "+v"(k.cr), "+v"(k.ctrlZ), "+v"(k.star), "+v"(k.equal),
              "+v"(k.lower), "+v"(k.a), "+v"(k.z), "+v"(k.crOrEnd));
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
    // The CRs and Ctrl-Zs of a chunk: the bytes equal to the entry of their low nibble (none from
    // 128 on, which the shuffle makes 0).
    static __mmask64 crOrEnd(__m512i v, const Consts& k) {
        return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(k.crOrEnd, v), v);
    }
    static bool pairPlain(const unsigned char* p, const Consts& k) {
        return _kortestz_mask64_u8(crOrEnd(at(p), k), crOrEnd(at(p + 64), k)) != 0;
    }
    static void pairCrs(const unsigned char* p, const Consts& k, Masks& a, Masks& b) {
        const __m512i v0 = at(p), v1 = at(p + 64);
        a.cr = _mm512_cmpeq_epi8_mask(v0, k.cr);
        a.ctrlZ = _mm512_cmpeq_epi8_mask(v0, k.ctrlZ);
        b.cr = _mm512_cmpeq_epi8_mask(v1, k.cr);
        b.ctrlZ = _mm512_cmpeq_epi8_mask(v1, k.ctrlZ);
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

    // Byte lanes of the pairs after CRs: each chunk adds up to 1 to one.
    using Lanes = __m512i;
    static Lanes splat(char c) { return _mm512_set1_epi8(c); }
    // Adds 1 to the byte lanes of sum where m is set, in place (the compiler would copy the sum
    // twice for a merging subtraction).
    static void plus(Lanes& sum, __mmask64 m) {
        asm("vpsubb %2, %0, %0%{%1%}" : "+v"(sum) : "Yk"(m), "v"(_mm512_set1_epi8(-1)));
    }
    static int64_t sum(Lanes bytes) {
        alignas(64) int64_t w[8];
        _mm512_store_si512(w, _mm512_sad_epu8(bytes, _mm512_setzero_si512()));
        return w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7];
    }
    static void pairBlanks(const unsigned char* p, const Consts& k, uint64_t a, uint64_t b,
                           Lanes& lanes) {
        plus(lanes, _mm512_mask_cmpeq_epi8_mask(a, at(p - 1), k.newline));
        plus(lanes, _mm512_mask_cmpeq_epi8_mask(b, at(p + 63), k.newline));
    }
    static void pairBlanksAfterCrs(const unsigned char* p, const Consts& k, uint64_t a, uint64_t b,
                                   Lanes& lanes) {
        const auto add = [&](const unsigned char* q, __mmask64 newline) {
            const __m512i before = at(q - 1);
            const __mmask64 afterCr = _mm512_mask_cmpeq_epi8_mask(newline, before, k.cr);
            plus(lanes, _mm512_mask_cmpeq_epi8_mask(newline, before, k.newline) |
                            _mm512_mask_cmpeq_epi8_mask(afterCr, at(q - 2), k.newline));
        };
        add(p, a);
        add(p + 64, b);
    }
    static bool addPairs(const unsigned char* p, const unsigned char* before, Lanes* pairs) {
        const __m512i v = at(p), b = at(before);
        const uint64_t star = is(v, '*'), equal = is(v, '=');
        plus(pairs[0], _mm512_mask_cmpeq_epi8_mask(star, b, _mm512_set1_epi8('/')));
        plus(pairs[1], _mm512_mask_cmpeq_epi8_mask(star, b, _mm512_set1_epi8('(')));
        plus(pairs[2], _mm512_mask_cmpeq_epi8_mask(equal, b, _mm512_set1_epi8(':')));
        return _mm512_mask_cmpeq_epi8_mask(star | equal, b, _mm512_set1_epi8('\r')) != 0;
    }

    // The classes of the chunks are summed bit by bit in carry-save adders: at each bit of a
    // register, ones, twos, fours and eights hold the binary digits of the count of that bit so
    // far, below 16. Every sixteen go to nibble lanes: byte j of nibbles[k] holds in its low
    // and high nibbles the sixteens of bits k and k + 4 of byte j, up to 15 of them, which are
    // then summed into bits.
    struct Two {
        __m512i a, x;  // the classes of A, and B's characters with the word ends and pairs
    };
    struct Counter {
        Two ones, twos, fours, eights;
        Two nibbles[4];
        int sixteens;  // in the nibbles
        // The sixteens of each class from the nibbles, in the 64-bit lanes of vpsadbw.
        __m512i wide[kClassCounts];
        int64_t bits[kClassCounts];
    };
    struct Tables {
        __m512i a0, a1, b0, b1, c0, c1, clamp, mix;
    };
    static Tables tables() {
        return Tables{_mm512_load_si512(kClassA.at), _mm512_load_si512(kClassA.at + 64),
                      _mm512_load_si512(kClassB.at), _mm512_load_si512(kClassB.at + 64),
                      _mm512_load_si512(kClassC.at), _mm512_load_si512(kClassC.at + 64),
                      _mm512_set1_epi8(127),         _mm512_set1_epi8(kLetterBit)};
    }
    static void pin(Tables& t) {
        asm(""
            : "+v"(t.a0), "+v"(t.a1), "+v"(t.b0), "+v"(t.b1), "+v"(t.c0), "+v"(t.c1), "+v"(t.clamp),
              "+v"(t.mix));
    }
    // What the classes of a chunk are taken from: its single characters only; or also its word
    // ends and pairs, with the delivered bytes before its bytes at before, or at before unless
    // that is a CR, then at before - 1.
    enum Mode { kChars, kDelivered, kAfterCrs };
    template <Mode mode>
    static Two classes(const unsigned char* p, const unsigned char* before, const Tables& t) {
        const __m512i v = _mm512_min_epu8(at(p), t.clamp);
        const __m512i a = _mm512_permutex2var_epi8(t.a0, v, t.a1);
        const __m512i b = _mm512_permutex2var_epi8(t.b0, v, t.b1);
        if constexpr (mode != kChars) {
            __m512i u = at(before);
            if constexpr (mode == kAfterCrs)
                u = _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(u, _mm512_set1_epi8('\r')), u,
                                           at(before - 1));
            u = _mm512_min_epu8(u, t.clamp);
            const __m512i c = _mm512_permutex2var_epi8(t.c0, u, t.c1);
            // Where mix is set C & ~B, elsewhere B & C.
            return Two{a, _mm512_ternarylogic_epi32(t.mix, c, b, 0x48)};
        } else {
            return Two{a, _mm512_and_si512(b, _mm512_set1_epi8(0x0f))};
        }
    }
    // h, l = the carry and the sum of l, b and c, bit by bit.
    static void csa(Two& h, Two& l, const Two& b, const Two& c) {
        h = Two{_mm512_ternarylogic_epi32(l.a, b.a, c.a, 0xe8),
                _mm512_ternarylogic_epi32(l.x, b.x, c.x, 0xe8)};
        l = Two{_mm512_ternarylogic_epi32(l.a, b.a, c.a, 0x96),
                _mm512_ternarylogic_epi32(l.x, b.x, c.x, 0x96)};
    }
    // Adds the nibble lanes to bits (each one a sixteen) and empties them.
    [[gnu::noinline]] static void addNibbles(Counter& c) {
        const __m512i low = _mm512_set1_epi8(0x0f), zero = _mm512_setzero_si512();
        const auto add = [&](int j, __m512i bytes) {
            c.wide[j] = _mm512_add_epi64(c.wide[j], _mm512_sad_epu8(bytes, zero));
        };
        for (int k = 0; k < 4; ++k) {
            Two& n = c.nibbles[k];
            add(k, _mm512_and_si512(n.a, low));
            add(k + 4, _mm512_and_si512(_mm512_srli_epi16(n.a, 4), low));
            add(8 + k, _mm512_and_si512(n.x, low));
            add(12 + k, _mm512_and_si512(_mm512_srli_epi16(n.x, 4), low));
            n = Two{zero, zero};
        }
        c.sixteens = 0;
    }
    // Adds a register of sixteens to the nibble lanes.
    static void addSixteens(Counter& c, const Two& v) {
        const __m512i pair = _mm512_set1_epi8(0x11);
        for (int k = 0; k < 4; ++k) {
            Two& n = c.nibbles[k];
            n.a = _mm512_add_epi8(n.a, _mm512_and_si512(_mm512_srli_epi16(v.a, k), pair));
            n.x = _mm512_add_epi8(n.x, _mm512_and_si512(_mm512_srli_epi16(v.x, k), pair));
        }
        if (++c.sixteens == 15) addNibbles(c);
    }
    // Adds the set bits of v times 1 << shift, class by class, to bits.
    static void addBits(const Two& v, int shift, int64_t* bits) {
        for (int b = 0; b < 8; ++b) {
            const __m512i bit = _mm512_load_si512(kBitSplats.at[b]);
            bits[b] += static_cast<int64_t>(popcount(_mm512_test_epi8_mask(v.a, bit))) << shift;
            bits[8 + b] += static_cast<int64_t>(popcount(_mm512_test_epi8_mask(v.x, bit))) << shift;
        }
    }
    // Adds one chunk's classes to the adders.
    static void addOne(Counter& c, const Two& v, Two& ones, Two& twos, Two& fours, Two& eights) {
        const auto half = [](__m512i& digit, __m512i& carry) {
            const __m512i next = _mm512_and_si512(digit, carry);
            digit = _mm512_xor_si512(digit, carry);
            carry = next;
        };
        Two carry = v;
        half(ones.a, carry.a);
        half(ones.x, carry.x);
        half(twos.a, carry.a);
        half(twos.x, carry.x);
        half(fours.a, carry.a);
        half(fours.x, carry.x);
        half(eights.a, carry.a);
        half(eights.x, carry.x);
        const __m512i out = _mm512_or_si512(carry.a, carry.x);
        if (_mm512_test_epi64_mask(out, out) != 0) [[unlikely]]
            addSixteens(c, carry);
    }
    // The first chunk's delivered bytes before are those at first.
    template <Mode mode>
    static void count(Counter& c, const unsigned char* p, size_t chunks,
                      const unsigned char* first) {
        if (chunks == 0) return;
        Tables t = tables();
        pin(t);
        Two ones = c.ones, twos = c.twos, fours = c.fours, eights = c.eights;
        constexpr Mode firstMode = mode == kChars ? kChars : kDelivered;
        addOne(c, classes<firstMode>(p, first, t), ones, twos, fours, eights);
        p += 64;
        --chunks;
        for (; chunks >= 16; chunks -= 16, p += 16 * 64) {
            const auto in = [&](int j) { return classes<mode>(p + 64 * j, p + 64 * j - 1, t); };
            Two twosA, twosB, foursA, foursB, eightsA, eightsB, sixteens;
            csa(twosA, ones, in(0), in(1));
            csa(twosB, ones, in(2), in(3));
            csa(foursA, twos, twosA, twosB);
            csa(twosA, ones, in(4), in(5));
            csa(twosB, ones, in(6), in(7));
            csa(foursB, twos, twosA, twosB);
            csa(eightsA, fours, foursA, foursB);
            csa(twosA, ones, in(8), in(9));
            csa(twosB, ones, in(10), in(11));
            csa(foursA, twos, twosA, twosB);
            csa(twosA, ones, in(12), in(13));
            csa(twosB, ones, in(14), in(15));
            csa(foursB, twos, twosA, twosB);
            csa(eightsB, fours, foursA, foursB);
            csa(sixteens, eights, eightsA, eightsB);
            addSixteens(c, sixteens);
        }
        for (; chunks > 0; --chunks, p += 64)
            addOne(c, classes<mode>(p, p - 1, t), ones, twos, fours, eights);
        c.ones = ones;
        c.twos = twos;
        c.fours = fours;
        c.eights = eights;
    }
    static void countDelivered(Counter& c, const unsigned char* p, size_t chunks,
                               const unsigned char* before) {
        count<kDelivered>(c, p, chunks, before);
    }
    static void countAfterCrs(Counter& c, const unsigned char* p, size_t chunks,
                              const unsigned char* before) {
        count<kAfterCrs>(c, p, chunks, before);
    }
    static void countChars(Counter& c, const unsigned char* p, size_t chunks) {
        count<kChars>(c, p, chunks, p);
    }
    static void finish(Counter& c, int64_t* out) {
        addNibbles(c);
        for (int j = 0; j < kClassCounts; ++j) {
            alignas(64) int64_t w[8];
            _mm512_store_si512(w, c.wide[j]);
            c.bits[j] += (w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7]) << 4;
        }
        addBits(c.ones, 0, c.bits);
        addBits(c.twos, 1, c.bits);
        addBits(c.fours, 2, c.bits);
        addBits(c.eights, 3, c.bits);
        for (int j = 0; j < kClassCounts; ++j) out[j] += c.bits[j];
    }
};

}  // namespace

bool block(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,
           BlockPolls& polls) {
    return vectorBlock<Avx512>(k, counts, data, length, polls);
}

}  // namespace tally::avx512
#endif
