// The block kernels alone, in memory: each kernel this machine runs, over the first MiB of a file
// (4 by default) held in a buffer and given in blocks of the largest size, many times. Prints
// the best GB/s of each, which moves far less on a loaded machine than a whole run does. With -u,
// the -u block tallies instead (the byte counters and the -u characters and words).
//   kernels [-u] [--mib N] [--passes N] FILE [KERNEL...]
#include "tally/kernels.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sample.h"
#include "tally/block.h"
#include "tally/unicode.h"

int main(int argc, char** argv) {
    int a = 1;
    bool unicode = false;
    if (a < argc && std::strcmp(argv[a], "-u") == 0) {
        unicode = true;
        ++a;
    }
    Sample sample;
    if (const int status = readSample(
            argc, argv, a, 4, 300, "kernels [-u] [--mib N] [--passes N] FILE [KERNEL...]", sample))
        return status;
    a = sample.file;
    const int passes = sample.passes;
    const size_t n = sample.length;
    std::vector<unsigned char>& data = sample.data;
    static tally::BlockPolls polls;
    // Whether the kernel of this name is asked for: every kernel when none is named.
    const auto wanted = [&](const char* name) {
        bool yes = a + 1 == argc;
        for (int w = a + 1; w < argc; ++w) yes |= std::strcmp(argv[w], name) == 0;
        return yes;
    };
    // The best of the passes of run over the data in blocks.
    const auto best = [&](auto&& start, auto&& run) {
        double fastest = 1e30;
        for (int p = 0; p < passes; ++p) {
            start();
            const auto t0 = std::chrono::steady_clock::now();
            for (size_t at = 0; at < n; at += tally::kBlockMax) {
                polls.size = 0;
                run(data.data() + at, std::min(tally::kBlockMax, n - at));
            }
            const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
            fastest = std::min(fastest, t.count());
        }
        return n / fastest / 1e9;
    };
    if (unicode) {
        const tally::KernelInfo* list;
        const size_t count = tally::builtKernels(&list);
        tally::UnicodeCounts u{};
        tally::TallyState s{};
        tally::SlotCounts counts{};
        for (size_t j = 0; j < count; ++j) {
            if (!wanted(list[j].name) || !list[j].supported) continue;
            const auto run = list[j].unicode;
            const double rate = best(
                [&] {
                    u = tally::UnicodeCounts{};
                    s = tally::TallyState{};
                    std::memset(counts, 0, sizeof counts);
                },
                [&](const unsigned char* p, size_t length) {
                    run(s, u, counts, p, length, polls);
                });
            std::printf("-u %-8s %7.2f GB/s  (%lld characters, %lld words)\n", list[j].name, rate,
                        static_cast<long long>(u.chars), static_cast<long long>(u.words));
        }
        return 0;
    }
    const tally::KernelInfo* list;
    const size_t count = tally::builtKernels(&list);
    for (size_t j = 0; j < count; ++j) {
        const tally::KernelInfo& k = list[j];
        if (!wanted(k.name) || !k.supported) continue;
        double best = 1e30;
        int64_t chars = 0;
        for (int p = 0; p < passes; ++p) {
            tally::TallyState s{};
            tally::SlotCounts counts{};
            const auto t0 = std::chrono::steady_clock::now();
            for (size_t at = 0; at < n; at += tally::kBlockMax) {
                polls.size = 0;
                k.block(s, counts, data.data() + at, std::min(tally::kBlockMax, n - at), polls);
            }
            const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
            best = std::min(best, t.count());
            chars = s.chars;
        }
        std::printf("%-8s %7.2f GB/s  (%lld characters)\n", k.name, n / best / 1e9,
                    static_cast<long long>(chars));
    }
}
