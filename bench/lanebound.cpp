// A lower bound for the tally of one large file, not a baseline: the read loop of readloop
// (one page-aligned buffer) plus the least vector work that any byte-compare kernel must do.
//   lanebound [--block KIB] lanes FILE   counts the twelve single characters only: per 32 bytes,
//                                        one compare and one subtract into byte lanes each
//   lanebound [--block KIB] bare FILE    that, plus the newline and letter masks with the word
//                                        ends and blank lines from them (no CR, Ctrl-Z, pairs
//                                        or progress)
// Prints the counts, so that the work cannot be left out. Built only for x86-64 with AVX2.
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

}  // namespace

int main(int argc, char** argv) {
    size_t block = 128 * 1024;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--block") == 0) {
        block = std::strtoul(argv[i + 1], nullptr, 10) * 1024;
        i += 2;
    }
    if (i + 2 != argc ||
        (std::strcmp(argv[i], "lanes") != 0 && std::strcmp(argv[i], "bare") != 0)) {
        std::fprintf(stderr, "usage: lanebound [--block KIB] lanes|bare FILE\n");
        return 2;
    }
    const bool bare = std::strcmp(argv[i], "bare") == 0;
    auto* buf = static_cast<unsigned char*>(std::aligned_alloc(4096, block));
    const int fd = open(argv[i + 1], O_RDONLY | O_CLOEXEC);
    if (buf == nullptr || fd < 0) return 1;
    Totals t;
    ssize_t n;
    while ((n = read(fd, buf, block)) > 0) {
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
