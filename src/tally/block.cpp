#include "tally/block.h"

namespace tally {

#if defined(__x86_64__)
bool sse2Block(Counts& k, TallyCounts& counts, const unsigned char* data, size_t length,
               BlockPolls& polls);
#if defined(WM_HAVE_AVX2_KERNEL)
bool avx2Block(Counts& k, TallyCounts& counts, const unsigned char* data, size_t length,
               BlockPolls& polls);
#endif
#endif

bool scalarBlock(Counts& k, TallyCounts& counts, const unsigned char* data, size_t length,
                 BlockPolls& polls) {
    Counts s = k;
    const bool ctrlZ = stepBytes(s, counts, data, 0, length, polls);
    k = s;
    return ctrlZ;
}

namespace {

struct Kernels {
    KernelInfo list[3];
    size_t size = 0;

    Kernels() {
        list[size++] = KernelInfo{"scalar", scalarBlock};
#if defined(__x86_64__)
        list[size++] = KernelInfo{"sse2", sse2Block};
#if defined(WM_HAVE_AVX2_KERNEL)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
            __builtin_cpu_supports("bmi"))
            list[size++] = KernelInfo{"avx2", avx2Block};
#endif
#endif
    }
};

const Kernels& kernels() {
    static const Kernels k;
    return k;
}

}  // namespace

size_t availableKernels(const KernelInfo** list) {
    *list = kernels().list;
    return kernels().size;
}

BlockKernel bestKernel() {
    static const BlockKernel best = kernels().list[kernels().size - 1].run;
    return best;
}

}  // namespace tally
