#include "tally/unicode.h"

#include <cstring>

namespace tally {

// The entry points of the chunked kernels, each in the namespace of its instruction set.
#if defined(__x86_64__)
namespace sse2 {
void unicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls);
}
#if defined(WM_HAVE_AVX2_KERNEL)
namespace avx2 {
void unicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls);
}
#endif
#endif

void scalarUnicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls) {
    UnicodeCounts s = u;
    const auto emit = [&](uni::Class c, bool newline) {
        if (stepChar(s, c, newline)) addPolls(polls, s.chars, 1);
        return false;
    };
    for (size_t i = 0; i < length; ++i)
        if (data[i] != '\r') feedByte(s, data[i], emit);
    u = s;
}

bool unicodeBlock(BlockKernel kernel, UnicodeKernel unicode, TallyState& k, UnicodeCounts& u,
                  SlotCounts& counts, const unsigned char* data, size_t length, BlockPolls& polls) {
    // The byte counters are those of the byte rules; the polls the kernel finds are at byte
    // counts and are not used.
    static thread_local BlockPolls bytePolls;
    bytePolls.size = 0;
    const bool ctrlZ = kernel(k, counts, data, length, bytePolls);
    const void* end = ctrlZ ? std::memchr(data, 26, length) : nullptr;
    const size_t delivered =
        end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - data) : length;
    unicode(u, data, delivered, polls);
    return ctrlZ;
}

void unicodeEnd(UnicodeCounts& u, BlockPolls& polls) {
    flushSequence(u, [&](uni::Class c, bool newline) {
        if (stepChar(u, c, newline)) addPolls(polls, u.chars, 1);
        return false;
    });
}

bool unicodeReference(TallyState& k, UnicodeCounts& u, SlotCounts& counts,
                      const unsigned char* data, size_t length, bool end, int64_t stopAt,
                      BlockPolls* polls) {
    int64_t seen = 0;
    const auto emit = [&](uni::Class c, bool newline) {
        if (!stepChar(u, c, newline)) return false;
        if (polls) addPolls(*polls, u.chars, 1);
        return ++seen == stopAt;
    };
    for (size_t i = 0; i < length; ++i) {
        const unsigned c = data[i];
        if (c == '\r') continue;
        if (c == 26) {
            if (end) flushSequence(u, emit);
            return true;
        }
        step(k, counts, c);
        if (feedByte(u, c, emit)) return false;
    }
    if (end) flushSequence(u, emit);
    return false;
}

namespace {

// A chunked kernel for each byte kernel this machine can run that has one.
struct Kernels {
    UnicodeKernelInfo list[3];
    size_t size = 0;

    Kernels() {
        const UnicodeKernelInfo ours[] = {
            {"scalar", scalarUnicode},
#if defined(__x86_64__)
            {"sse2", sse2::unicode},
#if defined(WM_HAVE_AVX2_KERNEL)
            {"avx2", avx2::unicode},
#endif
#endif
        };
        const KernelInfo* built;
        const size_t count = builtKernels(&built);
        for (const UnicodeKernelInfo& kernel : ours)
            for (size_t j = 0; j < count; ++j)
                if (built[j].supported && std::strcmp(built[j].name, kernel.name) == 0)
                    list[size++] = kernel;
    }
};

const Kernels& kernels() {
    static const Kernels k;
    return k;
}

}  // namespace

size_t availableUnicodeKernels(const UnicodeKernelInfo** list) {
    *list = kernels().list;
    return kernels().size;
}

UnicodeKernel chooseUnicodeKernel() {
    const char* why;
    const KernelInfo* chosen = chooseKernel(&why);
    const Kernels& all = kernels();
    if (chosen == nullptr) return scalarUnicode;
    for (size_t j = 0; j < all.size; ++j)
        if (std::strcmp(all.list[j].name, chosen->name) == 0) return all.list[j].run;
    return all.list[all.size - 1].run;
}

}  // namespace tally
