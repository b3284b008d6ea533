// The -u tally's outcome over a text, by the plain rules and by a -u block tally fed the text in
// given blocks; shared by the unit test and the fuzz target.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/block_reference.h"
#include "tally/block.h"
#include "tally/piece.h"
#include "tally/unicode.h"

namespace uniref {

struct Outcome {
    tally::TallyState k{};
    tally::UnicodeCounts u{};
    int64_t counts[tally::kSlots]{};  // [kOther] is not compared
    std::vector<tally::PollRun> polls;
    bool ctrlZ = false;

    void addPolls(const tally::BlockPolls& p) {
        for (size_t j = 0; j < p.size; ++j) {
            if (!polls.empty() && polls.back().chars == p.runs[j].chars)
                polls.back().count += p.runs[j].count;
            else
                polls.push_back(p.runs[j]);
        }
    }
    std::string describe() const {
        std::string s = "chars " + std::to_string(u.chars) + " words " + std::to_string(u.words) +
                        " thousand " + std::to_string(u.thousand) + " inWord " +
                        std::to_string(u.inWord) + " pending " + std::to_string(u.pending) +
                        " digit " + std::to_string(u.digit) + " open " + std::to_string(u.have) +
                        " prev " + std::to_string(k.prev) + " lineChars " +
                        std::to_string(k.lineChars) + (ctrlZ ? " ctrlZ" : "") + "\ncounts";
        for (int j = 1; j < tally::kSlots; ++j) s += " " + std::to_string(counts[j]);
        s += "\npolls";
        for (const tally::PollRun& r : polls)
            s += " " + std::to_string(r.chars) + "x" + std::to_string(r.count);
        return s;
    }
    bool operator==(const Outcome& o) const {
        bool same = polls.size() == o.polls.size();
        for (size_t j = 0; same && j < polls.size(); ++j)
            same = polls[j].chars == o.polls[j].chars && polls[j].count == o.polls[j].count;
        return same && describe() == o.describe();
    }
};

// The plain rules over the whole text, then the end of the data (in pieces that a BlockPolls
// holds the polls of).
inline Outcome reference(Outcome o, const std::string& text) {
    static tally::BlockPolls polls;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t pos = 0;; pos += tally::kBlockMax) {
        const size_t n = std::min(text.size() - pos, tally::kBlockMax);
        const bool last = pos + n == text.size();
        polls.size = 0;
        o.ctrlZ = tally::unicodeReference(o.k, o.u, o.counts, data + pos, n, last, 0, &polls);
        o.addPolls(polls);
        if (last) return o;
        if (o.ctrlZ) break;
    }
    polls.size = 0;
    tally::unicodeReference(o.k, o.u, o.counts, nullptr, 0, true, 0, &polls);
    o.addPolls(polls);
    return o;
}

// The kernel over the text cut into blocks of the given sizes (the rest as one), then the end.
inline Outcome byBlocks(tally::UnicodeBlockKernel kernel, Outcome o, const std::string& text,
                        const std::vector<size_t>& sizes) {
    static tally::BlockPolls polls;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    size_t pos = 0, b = 0;
    while (pos < text.size() && !o.ctrlZ) {
        size_t n = b < sizes.size() ? sizes[b++] : text.size() - pos;
        n = std::min({n, text.size() - pos, tally::kBlockMax});
        polls.size = 0;
        o.ctrlZ = kernel(o.k, o.u, o.counts, blockref::fenced(data + pos, n), n, polls);
        o.addPolls(polls);
        pos += n;
    }
    polls.size = 0;
    tally::unicodeEnd(o.u, polls);
    o.addPolls(polls);
    return o;
}

// The text (from the state of a file's start, but thousand) in slices cut at edges (increasing,
// inside the text), each tallied alone with -u by kernel and joined in order, then the end of
// the data; the values of the polls from the count before each slice. A slice whose state at
// its start is out of reach is tallied after those before it, as the program does.
inline Outcome bySlices(tally::UnicodeBlockKernel kernel, int thousand, const std::string& text,
                        const std::vector<size_t>& edges, std::vector<int64_t>* values,
                        size_t most = 0) {
    Outcome o;
    o.k.thousand = o.u.thousand = thousand;
    blockref::TextSource src;
    src.text = text;
    src.most = most;
    static unsigned char buffer[tally::kBlockMax];
    static tally::BlockPolls polls;
    const auto value = [&](int64_t chars) {
        if (values->empty() || values->back() != chars - thousand)
            values->push_back(chars - thousand);
    };
    tally::PieceResult r;
    for (size_t j = 0; j <= edges.size() && !o.ctrlZ; ++j) {
        const size_t from = j == 0 ? 0 : edges[j - 1];
        const size_t to = j == edges.size() ? text.size() : edges[j];
        tally::tallyUnicodePiece(kernel, src, static_cast<int64_t>(from),
                                 j == edges.size() ? -1 : static_cast<int64_t>(to),
                                 static_cast<int64_t>(text.size()), buffer, r);
        if (r.unknownStart) {
            for (size_t at = from; at < to && !o.ctrlZ; at += tally::kBlockMax) {
                const size_t n = std::min(to - at, tally::kBlockMax);
                polls.size = 0;
                o.ctrlZ =
                    kernel(o.k, o.u, o.counts,
                           reinterpret_cast<const unsigned char*>(text.data()) + at, n, polls);
                for (size_t p = 0; p < polls.size; ++p) value(thousand + polls.runs[p].chars);
            }
            continue;
        }
        tally::piecePolls(thousand + o.u.chars, r, [&](int64_t chars, int64_t) {
            value(chars);
            return true;
        });
        tally::joinPiece(o.k, o.counts, r);
        tally::joinPiece(o.u, r);
        o.ctrlZ = r.ended;
    }
    polls.size = 0;
    tally::unicodeEnd(o.u, polls);
    for (size_t p = 0; p < polls.size; ++p) value(thousand + polls.runs[p].chars);
    return o;
}

}  // namespace uniref
