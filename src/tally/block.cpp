/*
 * Feeds a block's bytes to step one by one, leaving out CRs and stopping before a Ctrl-Z.
 */
#include "tally/block.h"

namespace tally {

bool stepBytes(TallyState& s, SlotCounts& counts, const unsigned char* data, size_t from,
               size_t length, BlockPolls& polls) {
    for (size_t i = from; i < length; ++i) {
        const unsigned c = data[i];
        if (c == '\r') continue;
        if (c == 26) return true;
        // s.chars is read after step has run, so the poll carries the updated count.
        if (step(s, counts, c)) addPolls(polls, s.chars, 1);
    }
    return false;
}

bool scalarBlock(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,
                 BlockPolls& polls) {
    TallyState s = k;
    const bool ctrlZ = stepBytes(s, counts, data, 0, length, polls);
    // Stored after a Ctrl-Z too, so the characters before it stay counted.
    k = s;
    return ctrlZ;
}

}  // namespace tally
