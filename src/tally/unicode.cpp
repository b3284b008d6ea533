/*
 * Counts characters and words of UTF-8 text by pairing a byte kernel, which keeps the byte
 * counters, with a decoding pass over the same data. Decoder state lives in UnicodeCounts, so a
 * sequence split between two blocks resumes in the next call, and unicodeEnd must follow the last
 * block to count one left open. A byte-by-byte reference applies the same rules in one pass. The
 * kernel list is built once, and selection pairs entries with byte kernels by name.
 */
#include "tally/unicode.h"

#include <cstring>

#include "tally/kernel_entries.h"

namespace tally {

void scalarUnicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls) {
    UnicodeCounts s = u;
    const auto emit = [&](uni::Class c, bool newline) {
        // A newline leaves thousand unchanged, so one right after character 1000 gives a second
        // poll at 1000.
        if (stepChar(s, c, newline)) addPolls(polls, s.chars, 1);
        return false;
    };
    // Dropping a CR leaves the open sequence untouched: E2 0D 80 99 still decodes to U+2019.
    for (size_t i = 0; i < length; ++i)
        if (data[i] != '\r') feedByte(s, data[i], emit);
    u = s;
}

bool unicodeBlock(BlockKernel kernel, UnicodeKernel unicode, TallyState& k, UnicodeCounts& u,
                  SlotCounts& counts, const unsigned char* data, size_t length, BlockPolls& polls) {
    // The byte counters are those of the byte rules; the polls the kernel finds are at byte
    // counts and are not used.
    static thread_local BlockPolls bytePolls;
    // The buffer outlives the call, so its size is reset or polls would pile up from block to
    // block.
    bytePolls.size = 0;
    const bool ctrlZ = kernel(k, counts, data, length, bytePolls);
    // The decoding pass must stop where the byte kernel did: for "ab", byte 26, "cd", delivered is
    // 2.
    const void* end = ctrlZ ? std::memchr(data, 26, length) : nullptr;
    const size_t delivered =
        end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - data) : length;
    unicode(u, data, delivered, polls);
    return ctrlZ;
}

void unicodeEnd(UnicodeCounts& u, BlockPolls& polls) {
    // Leftover E2 80 counts as two characters of class kOther, the first ending any word before
    // it; a repeated call finds have at 0 and adds nothing.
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
        // seen is at least 1 here, so a stopAt of 0 never matches.
        return ++seen == stopAt;
    };
    for (size_t i = 0; i < length; ++i) {
        const unsigned c = data[i];
        if (c == '\r') continue;
        if (c == 26) {
            if (end) flushSequence(u, emit);
            return true;
        }
        // The byte counters take the byte first, so they include the one at which a poll stops the
        // loop.
        step(k, counts, c);
        if (feedByte(u, c, emit)) return false;
    }
    if (end) flushSequence(u, emit);
    return false;
}

namespace {

// The byte kernel and the chunked -u loop of one instruction set, one after the other.
template <BlockKernel bytes, UnicodeKernel chars>
bool twoPasses(TallyState& k, UnicodeCounts& u, SlotCounts& counts, const unsigned char* data,
               size_t length, BlockPolls& polls) {
    return unicodeBlock(bytes, chars, k, u, counts, data, length, polls);
}

// A -u block tally for each byte kernel this machine can run that has one; the AVX-512 one also
// needs VBMI.
struct Kernels {
    UnicodeKernelInfo list[4];
    size_t size = 0;

    Kernels() {
        struct Ours {
            UnicodeKernelInfo kernel;
            bool supported;
        };
        const Ours ours[] = {
            {{"scalar", twoPasses<scalarBlock, scalarUnicode>}, true},
#if defined(__x86_64__)
            {{"sse2", twoPasses<sse2::block, sse2::unicode>}, true},
#if defined(WM_HAVE_AVX2_KERNEL)
            {{"avx2", twoPasses<avx2::block, avx2::unicode>}, true},
#endif
#if defined(WM_HAVE_AVX512_UNICODE)
            {{"avx512", twoPasses<avx512::block, avx512::unicode>}, avx512VbmiSupported()},
#endif
#endif
        };
        const KernelInfo* built;
        const size_t count = builtKernels(&built);
        // Walking ours on the outside keeps its order, scalar first and widest last, which
        // chooseUnicodeKernel relies on.
        for (const Ours& our : ours)
            for (size_t j = 0; j < count; ++j)
                if (our.supported && built[j].supported &&
                    std::strcmp(built[j].name, our.kernel.name) == 0)
                    list[size++] = our.kernel;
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

UnicodeBlockKernel chooseUnicodeKernel() {
    const char* why;
    const KernelInfo* chosen = chooseKernel(&why);
    const Kernels& all = kernels();
    if (chosen == nullptr) return all.list[0].block;
    for (size_t j = 0; j < all.size; ++j)
        if (std::strcmp(all.list[j].name, chosen->name) == 0) return all.list[j].block;
    // Reached when the chosen byte kernel has no entry here, such as avx512 on a CPU without VBMI.
    return all.list[all.size - 1].block;
}

}  // namespace tally
