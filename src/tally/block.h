// The block tally: the counting rules applied to a block of bytes as read from a file, carriage
// returns and Ctrl-Z still in it. The result is exactly what tally::step gives over the
// delivered characters (every CR dropped, the data ending before the first Ctrl-Z), with the
// progress polls it asks for recorded instead of done, in order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tally/tally_rules.h"

namespace tally {

// The largest block one call takes.
inline constexpr size_t kBlockMax = 256 * 1024;

// Consecutive polls at the same character count (a multiple of 1000 reached, then the newlines
// right after it; or newlines while the count stays at a multiple).
struct PollRun {
    int64_t chars;  // TallyState::chars at these polls
    int64_t count;
};

struct BlockPolls {
    // A block of kBlockMax bytes reaches at most kBlockMax / 1000 + 1 multiples, and may start at
    // one.
    static constexpr size_t kCapacity = kBlockMax / 1000 + 2;
    PollRun runs[kCapacity];
    size_t size = 0;
};

// Appends count polls at chars, joining the last run when it is at the same count. Of internal
// linkage: each source file, each kernel's among them, has a copy of its own, built for its own
// instruction set and inlined in its loops.
[[gnu::always_inline]] static inline void addPolls(BlockPolls& polls, int64_t chars,
                                                   int64_t count) {
    if (polls.size > 0 && polls.runs[polls.size - 1].chars == chars)
        polls.runs[polls.size - 1].count += count;
    else
        polls.runs[polls.size++] = PollRun{chars, count};
}

// The rules themselves over data[from, length) into s and counts, CRs skipped; true when a
// Ctrl-Z ends the data there. The scalar kernel, and the vector kernels' tail.
bool stepBytes(TallyState& s, SlotCounts& counts, const unsigned char* data, size_t from,
               size_t length, BlockPolls& polls);

// Tallies data[0, length), length at most kBlockMax, into k and counts ([kOther] is left
// alone), appending its polls to polls (which the caller empties between blocks). Returns true
// when a Ctrl-Z ended the data; the bytes after it are not looked at.
using BlockKernel = bool (*)(TallyState& k, SlotCounts& counts, const unsigned char* data,
                             size_t length, BlockPolls& polls);

// The portable kernel: tally::step character by character.
bool scalarBlock(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,
                 BlockPolls& polls);

}  // namespace tally
