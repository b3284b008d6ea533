// The block tally's outcome over a text, by the reference rules and by a kernel fed the text
// in given blocks; shared by the unit test and the fuzz target.
#pragma once
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "tally/block.h"
#include "tally/tally_rules.h"

namespace blockref {

struct Outcome {
    tally::TallyState k{};
    int64_t counts[tally::kSlots]{};  // [kOther] is not compared
    std::vector<tally::PollRun> polls;
    bool ctrlZ = false;

    bool operator==(const Outcome& o) const {
        auto same = [](const tally::PollRun& a, const tally::PollRun& b) {
            return a.chars == b.chars && a.count == b.count;
        };
        return k.chars == o.k.chars && k.words == o.k.words && k.lineChars == o.k.lineChars &&
               k.prev == o.k.prev && k.thousand == o.k.thousand && ctrlZ == o.ctrlZ &&
               std::memcmp(counts + 1, o.counts + 1, sizeof counts - sizeof counts[0]) == 0 &&
               polls.size() == o.polls.size() &&
               std::equal(polls.begin(), polls.end(), o.polls.begin(), same);
    }
};

inline void addPoll(std::vector<tally::PollRun>& polls, const tally::PollRun& r) {
    if (!polls.empty() && polls.back().chars == r.chars)
        polls.back().count += r.count;
    else
        polls.push_back(r);
}

// tally::step over the delivered characters: CRs dropped, the data ending before a Ctrl-Z.
inline Outcome reference(const tally::TallyState& start, std::string_view text) {
    Outcome o;
    o.k = start;
    for (unsigned char c : text) {
        if (c == '\r') continue;
        if (c == 26) {
            o.ctrlZ = true;
            break;
        }
        if (tally::step(o.k, o.counts, c)) addPoll(o.polls, {o.k.chars, 1});
    }
    return o;
}

// The kernel over text cut into blocks of the given sizes (the rest as one block, or more when
// longer than a block may be); no block is given after a Ctrl-Z.
inline Outcome byBlocks(tally::BlockKernel kernel, const tally::TallyState& start,
                        std::string_view text, const std::vector<size_t>& sizes = {}) {
    Outcome o;
    o.k = start;
    static tally::BlockPolls polls;
    size_t pos = 0, b = 0;
    for (;;) {
        size_t n;
        if (b < sizes.size())
            n = std::min(sizes[b++], text.size() - pos);
        else if (pos < text.size())
            n = text.size() - pos;
        else
            break;
        n = std::min(n, tally::kBlockMax);
        polls.size = 0;
        o.ctrlZ = kernel(o.k, o.counts, reinterpret_cast<const unsigned char*>(text.data()) + pos,
                         n, polls);
        for (size_t j = 0; j < polls.size; ++j) addPoll(o.polls, polls.runs[j]);
        pos += n;
        if (o.ctrlZ) break;
    }
    return o;
}

}  // namespace blockref
