#include "tally/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tally/kernel_entries.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace tally {

namespace {

#if defined(__x86_64__)
// What the CPU has and the operating system saves and restores for it.
struct Cpu {
    bool avx2 = false;
    bool avx512 = false;  // F, BW and VBMI (the byte permutes), and BMI2 (PEXT)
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
    const bool vbmi = c >> 1 & 1, bmi2 = b >> 8 & 1;
    cpu.avx512 = cpu.avx2 && zmmState && avx512f && avx512bw && vbmi && bmi2;
    return cpu;
}

// Asked once: in a virtual machine each cpuid may trap to the host.
const Cpu& theCpu() {
    static const Cpu cpu = detectCpu();
    return cpu;
}
#endif

// The byte kernel and the chunked -u loop of one instruction set, one after the other.
template <BlockKernel bytes, UnicodeKernel chars>
bool twoPasses(TallyState& k, UnicodeCounts& u, SlotCounts& counts, const unsigned char* data,
               size_t length, BlockPolls& polls) {
    return unicodeBlock(bytes, chars, k, u, counts, data, length, polls);
}

struct Kernels {
    KernelInfo list[4];
    size_t size = 0;

    Kernels() {
        list[size++] =
            KernelInfo{"scalar", scalarBlock, twoPasses<scalarBlock, scalarUnicode>, true};
#if defined(__x86_64__)
        const Cpu& cpu = theCpu();
        list[size++] = KernelInfo{"sse2", sse2::block, twoPasses<sse2::block, sse2::unicode>, true};
#if defined(WM_HAVE_AVX2_KERNEL)
        list[size++] =
            KernelInfo{"avx2", avx2::block, twoPasses<avx2::block, avx2::unicode>, cpu.avx2};
#endif
#if defined(WM_HAVE_AVX512_KERNEL)
        list[size++] = KernelInfo{"avx512", avx512::block,
                                  twoPasses<avx512::block, avx512::unicode>, cpu.avx512};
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

size_t builtKernels(const KernelInfo** list) {
    *list = kernels().list;
    return kernels().size;
}

namespace {

// The one choice of the run.
const Choice& theChoice() {
    static const Choice choice;
    return choice;
}

}  // namespace

const KernelInfo* chooseKernel(const char** why) {
    *why = theChoice().why;
    return theChoice().kernel;
}

const KernelInfo& runKernel() {
    const KernelInfo* chosen = theChoice().kernel;
    return chosen != nullptr ? *chosen : kernels().list[0];
}

}  // namespace tally
