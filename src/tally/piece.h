// A piece of a file (a slice of a large one, or a whole small one) tallied on its own, on any
// thread, and joined to the counts before it. A piece needs from the bytes before it only the
// last one that is not a CR: the previous character and whether a line starts there. With -u it
// also needs the -u state there (a sequence begun, the character before), which it finds from
// the bytes since the last ASCII character that sets that state alone. It cannot
// know the run's count of characters at its start, so its polls are not recorded: the
// multiples of 1000 it reaches follow from that count and its characters, and the newlines at
// its start from the count alone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tally/block.h"
#include "tally/tally_rules.h"
#include "tally/unicode.h"

namespace tally {

// Where a piece's bytes come from: one read of up to length bytes at offset (0 at the end of
// the data), or -1 on a read error.
struct ByteSource {
    virtual int64_t readAt(unsigned char* data, size_t length, int64_t offset) = 0;

  protected:
    ~ByteSource() = default;
};

struct PieceResult {
    // The counts of the piece alone: chars, words and counts from 0; prev and lineChars as the
    // piece leaves them (lineChars right only when the piece holds a newline).
    TallyState k;
    SlotCounts counts;
    // Newlines before the first counted character (all of them when it has none): the polls
    // at its start when the count stands at a multiple of 1000 there.
    int64_t lead;
    // The data ended in the piece (a Ctrl-Z, a read error, or the end of the file before the
    // piece's end): nothing after it counts.
    bool ended;
    // The end of the bytes the piece read (up to the Ctrl-Z's block).
    int64_t end;
    // The errno of a read that failed (the data then ended there), else 0.
    int error;
    // With -u: the piece's -u counts from 0, its state as it leaves it; lead counts the
    // newlines before its first -u character. unknownStart: no ASCII character that sets the
    // -u state was found within a look-back's reach, and nothing was tallied (the piece is to be
    // tallied after the one before it).
    bool unicode;
    bool unknownStart;
    UnicodeCounts u;
};

// Tallies bytes [from, to) of src (to < 0: up to the end of the data, where a short read that
// reaches size ends it) with kernel, through buffer (kBlockMax bytes). The state at from is
// found from the bytes before it.
void tallyPiece(BlockKernel kernel, ByteSource& src, int64_t from, int64_t to, int64_t size,
                unsigned char* buffer, PieceResult& r);

// tallyPiece with -u: the byte counters by the run's kernel, the -u counts by unicode.
void tallyUnicodePiece(UnicodeBlockKernel unicode, ByteSource& src, int64_t from, int64_t to,
                       int64_t size, unsigned char* buffer, PieceResult& r);

// The state after a piece: t (the state before it) moved on by r; with -u, u too.
void joinPiece(TallyState& t, SlotCounts& counts, const PieceResult& r);
void joinPiece(UnicodeCounts& u, const PieceResult& r);

// Calls poll(chars, count) for each run of polls the piece makes, in order, when the run's
// character count before it is start: the newlines at its start (count r.lead) and each
// multiple of 1000 it reaches (count 0: at least one, how many the piece does not know). Stops
// early when poll returns false; returns the count at the last run called, or -1 for none.
template <class Poll>
int64_t piecePolls(int64_t start, const PieceResult& r, Poll&& poll) {
    int64_t last = -1;
    if (start % 1000 == 0 && r.lead > 0) {
        last = start;
        if (!poll(start, r.lead)) return last;
    }
    const int64_t chars = r.unicode ? r.u.chars : r.k.chars;
    for (int64_t m = (start / 1000 + 1) * 1000; m <= start + chars; m += 1000) {
        last = m;
        if (!poll(m, int64_t{0})) return last;
    }
    return last;
}

}  // namespace tally
