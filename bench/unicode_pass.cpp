// The -u pass alone, in memory: each -u kernel this machine runs over the first MiB of a file (1 by
// default, so that it stays in the core's cache as a block does) in blocks of the largest size,
// many times, without the byte tally that the -u block tally runs first. Prints the best GB/s of
// each and its ratio to the floor: the characters of UTF-8 alone (the bytes that are no
// continuation byte) counted with the widest vectors the machine has, over the same blocks, in
// turn with the kernels. bench/kernels -u gives the two passes together.
//   unicode_pass [--mib N] [--passes N] FILE [KERNEL...]
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sample.h"
#include "tally/kernel_entries.h"
#include "tally/kernels.h"
#include "tally/uniclass.h"
#include "tally/unicode.h"

namespace {

#if defined(__x86_64__)
// The bytes of data[0, n) that are no continuation byte (80 to BF): 64 at a time with AVX-512, 16
// with SSE2.
__attribute__((target("avx512f,avx512bw,popcnt"))) int64_t charsAvx512(const unsigned char* data,
                                                                       size_t n) {
    int64_t count = 0;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(data + i);
        count += 64 - __builtin_popcountll(_mm512_cmplt_epi8_mask(v, _mm512_set1_epi8(-64)));
    }
    for (; i < n; ++i) count += (data[i] & 0xc0) != 0x80;
    return count;
}

int64_t charsSse2(const unsigned char* data, size_t n) {
    int64_t count = 0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const int cont = _mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)));
        count += 16 - __builtin_popcount(static_cast<unsigned>(cont));
    }
    for (; i < n; ++i) count += (data[i] & 0xc0) != 0x80;
    return count;
}
#endif

// The floor's count with the widest vectors this machine has.
int64_t floorChars(const unsigned char* data, size_t n) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx512bw");
    return wide ? charsAvx512(data, n) : charsSse2(data, n);
#else
    int64_t count = 0;
    for (size_t i = 0; i < n; ++i) count += (data[i] & 0xc0) != 0x80;
    return count;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    Sample sample;
    if (const int status = readSample(
            argc, argv, 1, 1, 1000, "unicode_pass [--mib N] [--passes N] FILE [KERNEL...]", sample))
        return status;
    const int a = sample.file;
    const int passes = sample.passes;
    const size_t n = sample.length;
    std::vector<unsigned char>& data = sample.data;
    // The -u pass of each kernel by the name the registry gives it.
    struct Pass {
        const char* name;
        tally::UnicodeKernel run;
    };
    const Pass all[] = {
        {"scalar", tally::scalarUnicode},
#if defined(__x86_64__)
        {"sse2", tally::sse2::unicode},
        {"avx2", tally::avx2::unicode},
        {"avx512", tally::avx512::unicode}
#endif
    };
    const tally::KernelInfo* list;
    const size_t count = tally::builtKernels(&list);
    tally::uni::prepareTables();
    static tally::BlockPolls polls;
    // One timed pass of run over the data in blocks.
    const auto timed = [&](auto&& run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < n; at += tally::kBlockMax) {
            polls.size = 0;
            run(data.data() + at, std::min(tally::kBlockMax, n - at));
        }
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
        return t.count();
    };
    volatile int64_t sink = 0;
    for (const Pass& pass : all) {
        bool yes = a + 1 == argc, supported = false;
        for (int w = a + 1; w < argc; ++w) yes |= std::strcmp(argv[w], pass.name) == 0;
        for (size_t j = 0; j < count; ++j)
            supported |= std::strcmp(list[j].name, pass.name) == 0 && list[j].supported;
        if (!yes || !supported) continue;
        double fastest = 1e30, floor = 1e30;
        tally::UnicodeCounts u{};
        for (int p = 0; p < passes; ++p) {
            u = tally::UnicodeCounts{};
            fastest = std::min(fastest, timed([&](const unsigned char* at, size_t length) {
                                   pass.run(u, at, length, polls);
                               }));
            floor = std::min(floor, timed([&](const unsigned char* at, size_t length) {
                                 sink = sink + floorChars(at, length);
                             }));
        }
        std::printf(
            "-u pass %-8s %7.2f GB/s  %5.1fx the floor of %.2f GB/s  (%lld characters, %lld "
            "words)\n",
            pass.name, static_cast<double>(n) / fastest / 1e9, fastest / floor,
            static_cast<double>(n) / floor / 1e9, static_cast<long long>(u.chars),
            static_cast<long long>(u.words));
    }
}
