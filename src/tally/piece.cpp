#include "tally/piece.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tally {

namespace {

constexpr unsigned char kCtrlZ = 26;
// The count of characters modulo 1000 a piece starts from: far below any multiple, so that the
// kernels find no poll in it and spend nothing on polls a piece does not use (a piece reaches
// one only after 2^30 characters, and its polls are not used then either).
constexpr int kNoPolls = -(1 << 30);
// How far back a look for the byte before a piece reads at first, and at most at a time: the
// byte just before is rarely a CR, and a run of CRs may be long.
constexpr size_t kFirstLook = 64;
constexpr size_t kLookBack = 4096;

// Bytes [start, start + n) of src into buffer, in as many reads as it takes: 1 when all are
// there, 0 when the data ends before them (the file is shorter now than at its open: no error),
// -1 on a read error (errno).
int readAll(ByteSource& src, int64_t start, size_t n, unsigned char* buffer) {
    for (size_t got = 0; got < n;) {
        const int64_t r = src.readAt(buffer + got, n - got, start + static_cast<int64_t>(got));
        if (r <= 0) return r < 0 ? -1 : 0;
        got += static_cast<size_t>(r);
    }
    return 1;
}

// The last byte before offset from that is not a CR, into *c: 1 when there is one, 0 when there
// is none (the piece starts the data, but for CRs), 2 when the data ends before from, -1 on a
// read error.
int byteBefore(ByteSource& src, int64_t from, unsigned char* buffer, unsigned char* c) {
    size_t look = kFirstLook;
    for (int64_t at = from; at > 0; look = std::min(2 * look, kLookBack)) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(at, static_cast<int64_t>(look)));
        if (const int all = readAll(src, at - static_cast<int64_t>(n), n, buffer); all <= 0)
            return all < 0 ? -1 : 2;
        for (size_t i = n; i > 0; --i) {
            if (buffer[i - 1] != '\r') {
                *c = buffer[i - 1];
                return 1;
            }
        }
        at -= static_cast<int64_t>(n);
    }
    return 0;
}

// Newlines from data on before anything else (CRs skipped) into *lead; false once a byte of
// another kind is met.
bool leadingNewlines(const unsigned char* data, size_t length, int64_t* lead) {
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == '\n')
            ++*lead;
        else if (data[i] != '\r')
            return false;
    }
    return true;
}

}  // namespace

// The -u state at offset from, into *u (its counts 0): decoded from the last ASCII character
// before it that sets that state alone (any but a CR, an apostrophe or a hyphen), found in
// look-backs that grow up to a block. 0 when there is none from the data's start on (decoded
// from there), 1 when one was found, 2 when none is within reach, 3 when the data ends before
// from, -1 on a read error.
int unicodeStateBefore(ByteSource& src, int64_t from, unsigned char* buffer, UnicodeCounts* u) {
    *u = UnicodeCounts{};
    for (size_t look = kFirstLook;; look = std::min(2 * look, kBlockMax)) {
        const int64_t start = std::max<int64_t>(0, from - static_cast<int64_t>(look));
        const size_t n = static_cast<size_t>(from - start);
        if (const int all = readAll(src, start, n, buffer); all <= 0) return all < 0 ? -1 : 3;
        size_t a = n;
        while (a > 0 && (buffer[a - 1] >= 0x80 || buffer[a - 1] == '\r' || buffer[a - 1] == '\'' ||
                         buffer[a - 1] == '-'))
            --a;
        if (a == 0 && start > 0) {
            if (look == kBlockMax) return 2;
            continue;
        }
        size_t i = 0;
        if (a > 0) {
            const uni::Class c = uni::classOf(buffer[a - 1]);
            u->inWord = c == uni::kLetter;
            u->digit = c == uni::kDigit;
            i = a;
        }
        for (; i < n; ++i)
            if (buffer[i] != '\r')
                feedByte(*u, buffer[i], [u](uni::Class c, bool newline) {
                    stepChar(*u, c, newline);
                    return false;
                });
        u->chars = u->words = 0;
        return a > 0 ? 1 : 0;
    }
}

namespace {

// The body of tallyPiece: each block through tallyBlock(buffer, length), true at a Ctrl-Z;
// chars() is the count of characters that the polls follow.
template <class TallyBlock, class Chars>
void tallyBlocks(ByteSource& src, int64_t from, int64_t to, int64_t size, unsigned char* buffer,
                 PieceResult& r, bool inLead, TallyBlock&& tallyBlock, Chars&& chars) {
    int64_t at = from;
    while (to < 0 || at < to) {
        const size_t want =
            to < 0 ? kBlockMax : static_cast<size_t>(std::min<int64_t>(to - at, kBlockMax));
        const int64_t n = src.readAt(buffer, want, at);
        if (n <= 0) {
            // A read error, or the end of the data before the piece's end.
            if (n < 0) r.error = errno;
            r.ended = n < 0 || to >= 0;
            break;
        }
        const size_t got = static_cast<size_t>(n);
        const int64_t before = chars(), newlines = r.counts[kNewline];
        at += n;
        const bool ctrlZ = tallyBlock(buffer, got);
        if (inLead) {
            // A block without a counted character adds all its newlines to the lead; else they
            // are counted up to its first counted character.
            if (chars() == before)
                r.lead += r.counts[kNewline] - newlines;
            else
                inLead = leadingNewlines(buffer, got, &r.lead);
        }
        if (ctrlZ) {
            r.ended = true;
            break;
        }
        // A short read that reaches the size at the open ends the file, as the stream has it.
        if (to < 0 && got < want && at >= size) break;
    }
    r.end = at;
    r.counts[kOther] = 0;
}

// The state of the bytes before a piece at from into r (false, with r ended, when the piece
// counts for nothing).
bool startPiece(ByteSource& src, int64_t from, unsigned char* buffer, PieceResult& r) {
    r = PieceResult{};
    r.end = from;
    unsigned char before = 0;
    const int found = byteBefore(src, from, buffer, &before);
    if (found < 0 || found == 2 || (found == 1 && before == kCtrlZ)) {
        // Unreadable, or the data has ended before it (a Ctrl-Z, or a file cut short since its
        // open): nothing of the piece counts.
        if (found < 0) r.error = errno;
        r.ended = true;
        return false;
    }
    // At the start of the data, or after a newline, a line starts: only whether lineChars is 0
    // matters within the piece.
    r.k.prev = before;
    r.k.lineChars = found == 0 || before == '\n' ? 0 : 1;
    r.k.thousand = kNoPolls;
    return true;
}

}  // namespace

void tallyPiece(BlockKernel kernel, ByteSource& src, int64_t from, int64_t to, int64_t size,
                unsigned char* buffer, PieceResult& r) {
    if (!startPiece(src, from, buffer, r)) return;
    static thread_local BlockPolls polls;
    tallyBlocks(
        src, from, to, size, buffer, r, true,
        [&](const unsigned char* data, size_t length) {
            polls.size = 0;
            return kernel(r.k, r.counts, data, length, polls);
        },
        [&r] { return r.k.chars; });
}

void tallyUnicodePiece(UnicodeBlockKernel unicode, ByteSource& src, int64_t from, int64_t to,
                       int64_t size, unsigned char* buffer, PieceResult& r) {
    if (!startPiece(src, from, buffer, r)) return;
    r.unicode = true;
    const int found = unicodeStateBefore(src, from, buffer, &r.u);
    if (found < 0 || found == 2 || found == 3) {
        if (found < 0) r.error = errno;
        r.ended = found != 2;
        r.unknownStart = found == 2;
        return;
    }
    r.u.thousand = kNoPolls;
    static thread_local BlockPolls polls;
    // The bytes that end a sequence begun before the piece make a character before anything
    // else: no newline comes before it.
    tallyBlocks(
        src, from, to, size, buffer, r, r.u.have == 0,
        [&](const unsigned char* data, size_t length) {
            polls.size = 0;
            return unicode(r.k, r.u, r.counts, data, length, polls);
        },
        [&r] { return r.u.chars; });
}

void joinPiece(TallyState& t, SlotCounts& counts, const PieceResult& r) {
    for (int c = 1; c < kSlots; ++c) counts[c] += r.counts[c];
    if (r.counts[kNewline] == 0) {
        t.lineChars += r.k.chars;
    } else {
        t.lineChars = r.k.lineChars;
    }
    t.chars += r.k.chars;
    t.words += r.k.words;
    t.thousand = static_cast<int>((t.thousand + r.k.chars) % 1000);
    // A piece that delivered nothing leaves the previous character as it was.
    if (r.k.chars + r.counts[kNewline] > 0) t.prev = r.k.prev;
}

void joinPiece(UnicodeCounts& u, const PieceResult& r) {
    const int64_t chars = u.chars + r.u.chars, words = u.words + r.u.words;
    const int thousand = static_cast<int>((u.thousand + r.u.chars) % 1000);
    // The state the piece leaves: it began with the state before it.
    u = r.u;
    u.chars = chars;
    u.words = words;
    u.thousand = thousand;
}

}  // namespace tally
