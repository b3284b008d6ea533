#include "tally/block.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tally/kernel_entries.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace tally {

bool stepBytes(TallyState& s, SlotCounts& counts, const unsigned char* data, size_t from,
               size_t length, BlockPolls& polls) {
    for (size_t i = from; i < length; ++i) {
        const unsigned c = data[i];
        if (c == '\r') continue;
        if (c == 26) return true;
        if (step(s, counts, c)) addPolls(polls, s.chars, 1);
    }
    return false;
}

bool scalarBlock(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,
                 BlockPolls& polls) {
    TallyState s = k;
    const bool ctrlZ = stepBytes(s, counts, data, 0, length, polls);
    k = s;
    return ctrlZ;
}

namespace {

size_t scalarAsciiSpan(const unsigned char* data, size_t length) {
    size_t i = 0;
    while (i < length && data[i] < 0x80) ++i;
    return i;
}

#if defined(__x86_64__)
// What the CPU has and the operating system saves and restores for it.
struct Cpu {
    bool avx2 = false;
    bool avx512 = false;  // F and BW
    bool avx512vbmi = false;
};

Cpu detectCpu() {
    Cpu cpu;
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return cpu;
    const bool osxsave = c >> 27 & 1, popcnt = c >> 23 & 1, avx = c >> 28 & 1;
    if (!osxsave || !avx) return cpu;
    // The register state the operating system saves and restores (XCR0): SSE and AVX for the
    // YMM registers; for the ZMM registers also the mask registers and both halves of ZMM.
    unsigned lo, hi;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    const uint64_t xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
    const bool ymmState = (xcr0 & 0x6) == 0x6, zmmState = (xcr0 & 0xe6) == 0xe6;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return cpu;
    const bool avx2 = b >> 5 & 1, bmi1 = b >> 3 & 1, avx512f = b >> 16 & 1, avx512bw = b >> 30 & 1;
    cpu.avx2 = ymmState && avx2 && bmi1 && popcnt;
    cpu.avx512 = cpu.avx2 && zmmState && avx512f && avx512bw;
    cpu.avx512vbmi = cpu.avx512 && (c >> 1 & 1);
    return cpu;
}

// Asked once: in a virtual machine each cpuid may trap to the host.
const Cpu& theCpu() {
    static const Cpu cpu = detectCpu();
    return cpu;
}
#endif

struct Kernels {
    KernelInfo list[4];
    size_t size = 0;

    Kernels() {
        list[size++] = KernelInfo{"scalar", scalarBlock, scalarAsciiSpan, true};
#if defined(__x86_64__)
        const Cpu& cpu = theCpu();
        list[size++] = KernelInfo{"sse2", sse2::block, sse2::asciiSpan, true};
#if defined(WM_HAVE_AVX2_KERNEL)
        list[size++] = KernelInfo{"avx2", avx2::block, avx2::asciiSpan, cpu.avx2};
#endif
#if defined(WM_HAVE_AVX512_KERNEL)
        list[size++] = KernelInfo{"avx512", avx512::block, avx512::asciiSpan, cpu.avx512};
#endif
        (void)cpu;
#endif
    }
};

const Kernels& kernels() {
    static const Kernels k;
    return k;
}

struct Choice {
    const KernelInfo* kernel = nullptr;
    const char* why = nullptr;
    char message[160];

    Choice() {
        const Kernels& all = kernels();
        const char* wanted = std::getenv("WORDMILL_KERNEL");
        if (wanted == nullptr || *wanted == '\0') {
            for (size_t j = 0; j < all.size; ++j)
                if (all.list[j].supported) kernel = &all.list[j];
            return;
        }
        for (size_t j = 0; j < all.size; ++j) {
            if (std::strcmp(all.list[j].name, wanted) != 0) continue;
            if (all.list[j].supported) {
                kernel = &all.list[j];
                return;
            }
            refuse("this CPU cannot run", wanted);
            return;
        }
        refuse("no such kernel", wanted);
    }

    // The message names the kernels this machine can run.
    void refuse(const char* what, const char* wanted) {
        char names[64] = "";
        for (size_t j = 0; j < kernels().size; ++j) {
            if (!kernels().list[j].supported) continue;
            if (names[0] != '\0') std::strcat(names, ", ");
            std::strcat(names, kernels().list[j].name);
        }
        // The value as given, but for a byte that is no printable ASCII (a kernel's name is), shown
        // as '?' so that no control byte reaches the terminal.
        char shown[41];
        size_t n = 0;
        for (; n + 1 < sizeof shown && wanted[n] != '\0'; ++n) {
            const unsigned char c = static_cast<unsigned char>(wanted[n]);
            shown[n] = c < 0x20 || c >= 0x7f ? '?' : static_cast<char>(c);
        }
        shown[n] = '\0';
        std::snprintf(message, sizeof message, "WORDMILL_KERNEL=%s: %s (here: %s)", shown, what,
                      names);
        why = message;
    }
};

}  // namespace

bool avx512VbmiSupported() {
#if defined(__x86_64__)
    return theCpu().avx512vbmi;
#else
    return false;
#endif
}

size_t builtKernels(const KernelInfo** list) {
    *list = kernels().list;
    return kernels().size;
}

const KernelInfo* chooseKernel(const char** why) {
    static const Choice choice;
    *why = choice.why;
    return choice.kernel;
}

}  // namespace tally
