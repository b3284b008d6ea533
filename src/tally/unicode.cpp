#include "tally/unicode.h"

#include <cstring>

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
    // The byte counters are those of the byte rules; the polls the kernel would find are at byte
    // counts and are not used: its count of characters (of no use here either) is kept so far
    // from a multiple of 1000 that it finds none.
    static thread_local BlockPolls bytePolls;
    bytePolls.size = 0;
    k.thousand = -(1 << 30);
    const bool ctrlZ = kernel(k, counts, data, length, bytePolls);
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

}  // namespace tally
