// A lower bound for the tally of one large file, not a baseline: the read loop of readloop
// (one page-aligned buffer) plus the least vector work that a kernel must do for the counts
// named, done the cheapest way the CPU allows.
//   lanebound [--block KIB] lanes FILE   counts the twelve single characters only
//   lanebound [--block KIB] bare FILE    that, plus the lines, the word ends and the blank lines
//                                        (no CR, Ctrl-Z, pairs or progress)
// With AVX-512 VBMI each byte is classified by two table lookups (vpermi2b; a third of the byte
// before for the word ends) into one bit a class, and the bits are summed in carry-save adders
// (two vpternlogd an input register), read out every sixteen chunks; the newlines are one
// compare, their count and the blank lines popcounts of its mask. With AVX2 alone, per 32
// bytes one compare and one subtract into byte lanes each counter, and for bare the newline
// and letter masks with the word ends and blank lines from them.
// Prints the counts, so that the work cannot be left out. Built only for x86-64 with AVX2;
// --avx2 takes the AVX2 way on a CPU with AVX-512 too.
#include <fcntl.h>
#include <immintrin.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kChars[12] = {'\t', ' ', '!', '+', ',', '-', '.', ':', ';', '=', '?', '{'};

struct Totals {
    uint64_t lanes[12] = {};
    uint64_t lines = 0, words = 0, blanks = 0;
    uint64_t afterLetter = 0, afterNewline = 1;
};

__m256i load(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

uint64_t fold(__m256i acc) {
    const __m256i wide = _mm256_sad_epu8(acc, _mm256_setzero_si256());
    return static_cast<uint64_t>(_mm256_extract_epi64(wide, 0) + _mm256_extract_epi64(wide, 1) +
                                 _mm256_extract_epi64(wide, 2) + _mm256_extract_epi64(wide, 3));
}

// Six counters per pass keep their accumulators and characters in registers.
template <int first>
void lanes(const unsigned char* p, size_t chunks, Totals& t) {
    __m256i acc[6], want[6];
    for (int j = 0; j < 6; ++j) {
        acc[j] = _mm256_setzero_si256();
        want[j] = _mm256_set1_epi8(kChars[first + j]);
    }
    for (size_t c = 0; c < chunks; ++c, p += 64) {
        const __m256i lo = load(p), hi = load(p + 32);
        for (int j = 0; j < 6; ++j)
            acc[j] = _mm256_sub_epi8(acc[j], _mm256_add_epi8(_mm256_cmpeq_epi8(lo, want[j]),
                                                             _mm256_cmpeq_epi8(hi, want[j])));
    }
    for (int j = 0; j < 6; ++j) t.lanes[first + j] += fold(acc[j]);
}

uint64_t bits(__m256i lo, __m256i hi) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(lo)) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

void masks(const unsigned char* p, size_t chunks, Totals& t) {
    const __m256i nl = _mm256_set1_epi8('\n'), lower = _mm256_set1_epi8(0x20),
                  shift = _mm256_set1_epi8(31), last = _mm256_set1_epi8(-102);
    // Locals: the data's bytes may alias t, which would keep the sums in memory.
    uint64_t words = 0, blanks = 0, lines = 0, afterLetter = t.afterLetter,
             afterNewline = t.afterNewline;
    for (size_t c = 0; c < chunks; ++c, p += 64) {
        const __m256i lo = load(p), hi = load(p + 32);
        const uint64_t newline = bits(_mm256_cmpeq_epi8(lo, nl), _mm256_cmpeq_epi8(hi, nl));
        const auto letter = [&](__m256i v) {
            return _mm256_cmpgt_epi8(last, _mm256_add_epi8(_mm256_or_si256(v, lower), shift));
        };
        const uint64_t letters = bits(letter(lo), letter(hi));
        words +=
            static_cast<uint64_t>(__builtin_popcountll(((letters << 1) | afterLetter) & ~letters));
        afterLetter = letters >> 63;
        blanks +=
            static_cast<uint64_t>(__builtin_popcountll(((newline << 1) | afterNewline) & newline));
        afterNewline = newline >> 63;
        lines += static_cast<uint64_t>(__builtin_popcountll(newline));
    }
    t.words += words;
    t.blanks += blanks;
    t.lines += lines;
    t.afterLetter = afterLetter;
    t.afterNewline = afterNewline;
}

// The AVX-512 way: the classes of a byte from 128-entry tables (bytes from 128 on taken as 127,
// which has none). A: one bit each for the first eight counters; B: one each for the other four
// and the letter bit 0x10; C, for the byte before: the four low bits always, and the letter bit.
// X = B & C but at the letter bit C & ~B: B's characters and the word ends.
#define WM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt")))
struct Table {
    alignas(64) uint8_t at[128];
};
constexpr Table table(char which) {
    Table t{};
    for (int c = 0; c < 128; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        uint8_t bits = which == 'C' ? 0x0f : 0;
        for (int j = 0; j < 12; ++j)
            if (which != 'C' && kChars[j] == c && (which == 'A') == (j < 8))
                bits = static_cast<uint8_t>(1 << (j % 8));
        if (which != 'A' && letter) bits |= 0x10;
        t.at[c] = bits;
    }
    return t;
}
constexpr Table kA = table('A'), kB = table('B'), kC = table('C');

struct Two {
    __m512i a, x;
};
struct Adders {
    Two ones, twos, fours, eights;
    uint64_t bits[16];  // a class's count, the sixteens read out
};

WM_AVX512 void csa(Two& h, Two& l, const Two& b, const Two& c) {
    h = Two{_mm512_ternarylogic_epi32(l.a, b.a, c.a, 0xe8),
            _mm512_ternarylogic_epi32(l.x, b.x, c.x, 0xe8)};
    l = Two{_mm512_ternarylogic_epi32(l.a, b.a, c.a, 0x96),
            _mm512_ternarylogic_epi32(l.x, b.x, c.x, 0x96)};
}

// Adds v's set bits, class by class, times 1 << shift.
WM_AVX512 void readOut(const Two& v, int shift, uint64_t* bits) {
    for (int b = 0; b < 8; ++b) {
        const __m512i bit = _mm512_set1_epi8(static_cast<char>(1 << b));
        bits[b] += static_cast<uint64_t>(__builtin_popcountll(_mm512_test_epi8_mask(v.a, bit)))
                   << shift;
        bits[8 + b] += static_cast<uint64_t>(__builtin_popcountll(_mm512_test_epi8_mask(v.x, bit)))
                       << shift;
    }
}

// The classes of the chunks from p (the first chunk's byte before is at p - 1, readable) into
// the adders; with words, the word ends too, and the lines and blank lines from the newlines.
template <bool words>
WM_AVX512 void classes(const unsigned char* p, size_t chunks, Adders& s, Totals& t) {
    const __m512i a0 = _mm512_load_si512(kA.at), a1 = _mm512_load_si512(kA.at + 64);
    const __m512i b0 = _mm512_load_si512(kB.at), b1 = _mm512_load_si512(kB.at + 64);
    const __m512i c0 = _mm512_load_si512(kC.at), c1 = _mm512_load_si512(kC.at + 64);
    const __m512i clamp = _mm512_set1_epi8(127), mix = _mm512_set1_epi8(0x10),
                  low = _mm512_set1_epi8(0x0f), nl = _mm512_set1_epi8('\n');
    uint64_t lines = 0, blanks = 0;
    const auto in = [&](const unsigned char* q) WM_AVX512 {
        const __m512i v = _mm512_loadu_si512(q);
        const __m512i k = _mm512_min_epu8(v, clamp);
        const __m512i b = _mm512_permutex2var_epi8(b0, k, b1);
        Two two{_mm512_permutex2var_epi8(a0, k, a1), _mm512_and_si512(b, low)};
        if constexpr (words) {
            const __m512i u = _mm512_min_epu8(_mm512_loadu_si512(q - 1), clamp);
            const __m512i c = _mm512_permutex2var_epi8(c0, u, c1);
            two.x = _mm512_ternarylogic_epi32(mix, c, b, 0x48);
            // The newlines after a newline from the bytes before, in whatever order the
            // chunks come.
            const __m512i w = _mm512_loadu_si512(q - 1);
            const uint64_t newline = _mm512_cmpeq_epi8_mask(v, nl);
            lines += static_cast<uint64_t>(__builtin_popcountll(newline));
            blanks += static_cast<uint64_t>(
                __builtin_popcountll(_mm512_mask_cmpeq_epi8_mask(newline, w, nl)));
        }
        return two;
    };
    Two ones = s.ones, twos = s.twos, fours = s.fours, eights = s.eights;
    size_t c = 0;
    for (; c + 16 <= chunks; c += 16, p += 16 * 64) {
        Two twosA, twosB, foursA, foursB, eightsA, eightsB, sixteens;
        csa(twosA, ones, in(p), in(p + 64));
        csa(twosB, ones, in(p + 128), in(p + 192));
        csa(foursA, twos, twosA, twosB);
        csa(twosA, ones, in(p + 256), in(p + 320));
        csa(twosB, ones, in(p + 384), in(p + 448));
        csa(foursB, twos, twosA, twosB);
        csa(eightsA, fours, foursA, foursB);
        csa(twosA, ones, in(p + 512), in(p + 576));
        csa(twosB, ones, in(p + 640), in(p + 704));
        csa(foursA, twos, twosA, twosB);
        csa(twosA, ones, in(p + 768), in(p + 832));
        csa(twosB, ones, in(p + 896), in(p + 960));
        csa(foursB, twos, twosA, twosB);
        csa(eightsB, fours, foursA, foursB);
        csa(sixteens, eights, eightsA, eightsB);
        readOut(sixteens, 4, s.bits);
    }
    for (; c < chunks; ++c, p += 64) readOut(in(p), 0, s.bits);  // the rest of the buffer
    s.ones = ones;
    s.twos = twos;
    s.fours = fours;
    s.eights = eights;
    t.lines += lines;
    t.blanks += blanks;
}

WM_AVX512 void finish(Adders& s, Totals& t, bool words) {
    readOut(s.ones, 0, s.bits);
    readOut(s.twos, 1, s.bits);
    readOut(s.fours, 2, s.bits);
    readOut(s.eights, 3, s.bits);
    for (int j = 0; j < 12; ++j) t.lanes[j] += s.bits[j];
    if (words) t.words += s.bits[12];
}

}  // namespace

int main(int argc, char** argv) {
    size_t block = 128 * 1024;
    int i = 1;
    bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512vbmi");
    for (; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--block") == 0) {
            block = std::strtoul(argv[++i], nullptr, 10) * 1024;
        } else if (std::strcmp(argv[i], "--avx2") == 0) {
            avx512 = false;
        } else {
            break;
        }
    }
    if (i + 2 != argc || block < 128 ||
        (std::strcmp(argv[i], "lanes") != 0 && std::strcmp(argv[i], "bare") != 0)) {
        std::fprintf(stderr, "usage: lanebound [--block KIB] [--avx2] lanes|bare FILE\n");
        return 2;
    }
    const bool bare = std::strcmp(argv[i], "bare") == 0;
    auto* buf = static_cast<unsigned char*>(std::aligned_alloc(4096, block));
    const int fd = open(argv[i + 1], O_RDONLY | O_CLOEXEC);
    if (buf == nullptr || fd < 0) return 1;
    Totals t;
    ssize_t n;
    if (avx512) {
        // The byte before the buffer's first is kept in front of it.
        auto* room = static_cast<unsigned char*>(std::aligned_alloc(4096, block + 4096));
        if (room == nullptr) return 1;
        unsigned char* at = room + 4096;
        at[-1] = '\n';
        static Adders adders;
        while ((n = read(fd, at, block)) > 0) {
            const size_t chunks = static_cast<size_t>(n) / 64;
            if (bare)
                classes<true>(at, chunks, adders, t);
            else
                classes<false>(at, chunks, adders, t);
            at[-1] = at[n - 1];
        }
        finish(adders, t, bare);
        std::free(room);
    }
    while (!avx512 && (n = read(fd, buf, block)) > 0) {
        const size_t chunks = static_cast<size_t>(n) / 64;  // a tail under 64 bytes is left out
        for (size_t c = 0; c < chunks; c += 127) {
            const size_t run = chunks - c < 127 ? chunks - c : 127;  // byte lanes stay under 255
            if (bare) masks(buf + 64 * c, run, t);
            lanes<0>(buf + 64 * c, run, t);
            lanes<6>(buf + 64 * c, run, t);
        }
    }
    close(fd);
    for (uint64_t v : t.lanes) std::printf("%llu ", static_cast<unsigned long long>(v));
    std::printf("| %llu %llu %llu\n", static_cast<unsigned long long>(t.lines),
                static_cast<unsigned long long>(t.words),
                static_cast<unsigned long long>(t.blanks));
    return 0;
}
