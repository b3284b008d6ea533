// The block tally's outcome over a text, by the reference rules, by a kernel fed the text in
// given blocks, and by slices tallied alone and joined; shared by the unit tests and the fuzz
// target.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "tally/block.h"
#include "tally/kernels.h"
#include "tally/piece.h"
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

// A copy of data[0, n) (n at most kBlockMax) that ends where a page no process may read begins, so
// that a kernel reading past the end of its input faults in every build, not only under
// AddressSanitizer. The copy stays valid until the next call.
inline const unsigned char* fenced(const unsigned char* data, size_t n) {
    static unsigned char* end = [] {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t room = (tally::kBlockMax + page - 1) / page * page;
        void* at =
            mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED || mprotect(static_cast<unsigned char*>(at) + room, page, PROT_NONE))
            std::abort();
        return static_cast<unsigned char*>(at) + room;
    }();
    if (n > 0) std::memmove(end - n, data, n);
    return end - n;
}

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
        o.ctrlZ =
            kernel(o.k, o.counts,
                   fenced(reinterpret_cast<const unsigned char*>(text.data()) + pos, n), n, polls);
        for (size_t j = 0; j < polls.size; ++j) addPoll(o.polls, polls.runs[j]);
        pos += n;
        if (o.ctrlZ) break;
    }
    return o;
}

// A text as a file read at offsets, at most `most` bytes a read (0: as many as asked).
struct TextSource final : tally::ByteSource {
    std::string_view text;
    size_t most = 0;
    int64_t readAt(unsigned char* data, size_t length, int64_t offset) override {
        if (offset >= static_cast<int64_t>(text.size())) return 0;
        size_t n = std::min(length, text.size() - static_cast<size_t>(offset));
        if (most > 0) n = std::min(n, most);
        std::memcpy(data, text.data() + offset, n);
        return static_cast<int64_t>(n);
    }
};

// The values of consecutive polls, each once.
inline std::vector<int64_t> pollValues(const std::vector<tally::PollRun>& polls) {
    std::vector<int64_t> v;
    for (const tally::PollRun& r : polls)
        if (v.empty() || v.back() != r.chars) v.push_back(r.chars);
    return v;
}

// A file's text (start: thousand only) in slices cut at edges (increasing, inside the text),
// each tallied alone by kernel and joined in order, its polls' values from the count before it.
// ctrlZ: the data ended in a slice.
inline Outcome bySlices(tally::BlockKernel kernel, int thousand, std::string_view text,
                        const std::vector<size_t>& edges, std::vector<int64_t>* values,
                        size_t most = 0) {
    Outcome o;
    o.k.thousand = thousand;
    TextSource src;
    src.text = text;
    src.most = most;
    static unsigned char buffer[tally::kBlockMax];
    tally::PieceResult r;
    for (size_t j = 0; j <= edges.size(); ++j) {
        const int64_t from = j == 0 ? 0 : static_cast<int64_t>(edges[j - 1]);
        const int64_t to = j == edges.size() ? -1 : static_cast<int64_t>(edges[j]);
        tally::tallyPiece(kernel, src, from, to, static_cast<int64_t>(text.size()), buffer, r);
        tally::piecePolls(thousand + o.k.chars, r, [&](int64_t chars, int64_t) {
            if (values->empty() || values->back() != chars - thousand)
                values->push_back(chars - thousand);
            return true;
        });
        tally::joinPiece(o.k, o.counts, r);
        if (r.ended) {
            o.ctrlZ = true;
            break;
        }
    }
    return o;
}

}  // namespace blockref
