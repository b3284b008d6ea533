// The options and the sample of the in-memory benches: [--mib N] [--passes N] FILE from argv[a]
// on, and the first mib MiB of FILE read into a buffer.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct Sample {
    std::vector<unsigned char> data;
    size_t length = 0;  // the bytes read
    int passes = 0;
    int file = 0;  // the index of FILE in argv; the kernels named follow it
};

// 0, or the status to end with once the usage (2) or the error (1) is said.
inline int readSample(int argc, char** argv, int a, size_t mib, int passes, const char* usage,
                      Sample& s) {
    for (; a + 1 < argc && argv[a][0] == '-'; a += 2) {
        if (std::strcmp(argv[a], "--mib") == 0) mib = std::strtoul(argv[a + 1], nullptr, 10);
        if (std::strcmp(argv[a], "--passes") == 0) passes = std::atoi(argv[a + 1]);
    }
    if (a >= argc || mib == 0 || passes <= 0) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    FILE* f = std::fopen(argv[a], "rb");
    if (f == nullptr) {
        std::perror(argv[a]);
        return 1;
    }
    s.data.resize(mib << 20);
    s.length = std::fread(s.data.data(), 1, s.data.size(), f);
    std::fclose(f);
    s.passes = passes;
    s.file = a;
    return 0;
}
