// The vector block tally, shared by the kernels of each instruction set. An Isa classifies 64
// bytes at a time into bit masks (newlines, letters, CRs or Ctrl-Z, and the closers '*' and
// '='), and counts the other single-character counters in a second pass over the same chunks
// while they are in the cache: in byte lanes, one compare a counter (LaneIsa), or from each
// byte's classes, looked up once, summed bit by bit in carry-save adders (ClassIsa). The rules
// that look at the previous delivered character work on the masks, with the carriage returns
// skipped; a chunk with no CR takes the plain previous-byte rules. The pairs are counted after
// each run, in the chunks that hold closers, by comparing each such chunk with the 64 bytes one
// before it. A ClassIsa counts the word ends and pairs of the chunks with no CR, or with CRs each
// alone, with their classes, from the classes of the delivered byte before each byte; the masks
// then give only the lines, blank lines, CRs and the polls.
//
// Included by exactly one source file per instruction set, which first defines
// WM_KERNEL_NAMESPACE: everything here lives in tally::WM_KERNEL_NAMESPACE, in an unnamed
// namespace, and calls no inline function or template of external linkage from elsewhere, so
// that no code built for one instruction set is ever shared with another or with the rest of the
// program.
#if !defined(WM_KERNEL_NAMESPACE)
#error "define WM_KERNEL_NAMESPACE before including this file"
#endif
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tally/block.h"
#include "tally/chunk_bits.h"
#include "tally/tally_rules.h"

namespace tally::WM_KERNEL_NAMESPACE {
namespace {

// The single-character counters counted in byte lanes, in the order of an Isa's accumulators.
constexpr unsigned char kLaneChars[] = {'\t', ' ', '!', '+', ',', '-',
                                        '.',  ':', ';', '=', '?', '{'};
constexpr int kLanes = sizeof kLaneChars;
// Every single-character counter but the newline has its lane.
static_assert(kLanes == kCharSlots - 2);

// The tables of this file are plain arrays in a struct, made at compile time: a std::array would
// bring its inline members in.
struct LaneSlots {
    Slot at[kLanes];
};
constexpr LaneSlots kLaneSlots = [] {
    LaneSlots slots{};
    for (int j = 0; j < kLanes; ++j) slots.at[j] = slotOf(kLaneChars[j]);
    return slots;
}();

// Bit masks of one 64-byte chunk; bit i is byte i. cr and ctrlZ mark the bytes that take a chunk
// off its common path; closer marks a '*' or a '='.
struct Masks {
    uint64_t newline, letter, cr, ctrlZ, closer;
};

// What the kernel of an instruction set gives the shared loops; p is the first byte of a chunk
// of 64, and every chunk read is whole inside the block.
template <class Isa>
concept BlockIsa = requires(const unsigned char* p, typename Isa::Consts& k, Masks& a, Masks& b,
                            uint64_t& newlineA, uint64_t& newlineB, typename Isa::Lanes& lanes,
                            typename Isa::Lanes* pairs) {
    // The most chunks one run may have.
    { Isa::kRunChunks } -> std::convertible_to<size_t>;
    // Whether the kernel classifies each byte once and counts the classes of the chunks that
    // hold no CR itself (ClassIsa), word ends and pairs among them, or counts the
    // single-character counters in byte lanes (LaneIsa).
    { Isa::kClassify } -> std::convertible_to<bool>;
    // The constants of the main pass in registers; consts() makes them.
    { Isa::consts() } -> std::same_as<typename Isa::Consts>;
    // Keeps them in registers across a loop (the compiler would rather make them again).
    Isa::pin(k);
    // Every mask of the chunk at p.
    { Isa::masks(p, k) } -> std::same_as<Masks>;
    // The newlines of the chunks at p and p + 64, the first thing the common path looks at.
    Isa::pairNewlines(p, k, newlineA, newlineB);
    // The masks of those two chunks but newline, cr and ctrlZ; true when either holds a CR or a
    // Ctrl-Z (the masks are then not used).
    { Isa::pairMasks(p, k, a, b) } -> std::same_as<bool>;
    // The masks of the chunks at p and p + 64 but newline (closer, letter, cr, ctrlZ).
    Isa::pairAll(p, k, a, b);
    // A register of byte lanes that sum counts, each lane holding one value to begin with.
    { Isa::splat('\t') } -> std::same_as<typename Isa::Lanes>;
    // The sum of all the lanes.
    { Isa::sum(lanes) } -> std::same_as<int64_t>;
    // Adds to pairs[0, 3) the pairs of the chunk at p, whose bytes before are those at before: the
    // '*' after a '/', the '*' after a '(' and the '=' after a ':'. True when a closer in it comes
    // after a CR (the caller looks at those itself).
    { Isa::addPairs(p, p, pairs) } -> std::same_as<bool>;
};

// A kernel that counts the single-character counters in byte lanes, kLaneGroup of them a pass.
template <class Isa>
concept LaneIsa =
    BlockIsa<Isa> && !Isa::kClassify &&
    requires(const unsigned char* p, typename Isa::Lanes& lanes, const typename Isa::Chunk& chunk) {
    // How many of the kLanes counters one pass over a run counts (the registers
    // they fill); no byte lane passes 255 in a run of kRunChunks.
    { Isa::kLaneGroup } -> std::convertible_to<int>;
    // The 64 bytes at p in registers.
    { Isa::load(p) } -> std::same_as<typename Isa::Chunk>;
    // Adds to the lanes the bytes of a chunk equal to a value (lanes of
    // splat(value)).
    Isa::addEqual(lanes, chunk, lanes);
};

// The class counts of a kernel that classifies bytes (ClassIsa): the twelve lanes in the order of
// kLaneChars, then the word ends and the three pairs.
enum ClassCount { kClassWords = kLanes, kClassCcom, kClassPascom, kClassPaseq, kClassCounts };

// A kernel that classifies each byte once and counts the classes: what it counts is kept in a
// Counter until finish() adds it to ClassCount counts.
template <class Isa>
concept ClassIsa = BlockIsa<Isa> && Isa::kClassify &&
    requires(const unsigned char* p, typename Isa::Counter& c, int64_t* out,
             const typename Isa::Consts& k, Masks& a, Masks& b, typename Isa::Lanes& lanes) {
    // True when neither of the chunks at p and p + 64 holds a CR or a Ctrl-Z.
    { Isa::pairPlain(p, k) } -> std::same_as<bool>;
    // The CR and Ctrl-Z masks of the chunks at p and p + 64.
    Isa::pairCrs(p, k, a, b);
    // Adds to the byte lanes the newlines (a of the chunk at p, b of the one at p + 64) whose
    // byte before is a newline; the byte before p is read.
    Isa::pairBlanks(p, k, a.newline, b.newline, lanes);
    // The same where the newlines may follow CRs each alone, from the delivered byte before
    // each; the two bytes before p are read.
    Isa::pairBlanksAfterCrs(p, k, a.newline, b.newline, lanes);
    // Counts the chunks chunks from p, which hold no CR and no Ctrl-Z: their single
    // characters, word ends and pairs, where the 64 bytes at before stand for the delivered
    // bytes one before those of the first chunk.
    Isa::countDelivered(c, p, size_t{1}, p);
    // The same for chunks whose CRs are each alone (none next to another, also across
    // chunks): a byte after a CR takes the one before the CR. The 64 bytes at before are the
    // delivered bytes before each byte of the first chunk.
    Isa::countAfterCrs(c, p, size_t{1}, p);
    // Counts the single characters only of the chunks chunks from p.
    Isa::countChars(c, p, size_t{1});
    // Adds the counts to out[0, kClassCounts).
    Isa::finish(c, out);
};

// The last byte before data + i that is not a CR, or fallback when there is none.
inline int deliveredBefore(const unsigned char* data, size_t i, int fallback) {
    while (i > 0) {
        const unsigned char c = data[--i];
        if (c != '\r') return c;
    }
    return fallback;
}

// The pairs a closer makes with the delivered byte before it, when the byte before it in the data
// is a CR (the vectors see no pair there): data + k for the k of chunk p (a block of data) that
// hold a closer after a CR.
[[gnu::noinline]] void pairsAfterCr(const unsigned char* data, const unsigned char* p, int prev,
                                    int64_t* pairs) {
    for (int k = p == data ? 1 : 0; k < 64; ++k) {
        if (p[k - 1] != '\r' || (p[k] != '*' && p[k] != '=')) continue;
        const int before = deliveredBefore(data, static_cast<size_t>(p + k - data), prev);
        pairs[0] += p[k] == '*' && before == '/';
        pairs[1] += p[k] == '*' && before == '(';
        pairs[2] += p[k] == '=' && before == ':';
    }
}

// The pairs of the closers of a run's chunks: a '*' after a '/' or a '(', a '=' after a ':', CRs
// between them skipped; prev is the delivered byte before the block, whose chunks at[0, count)
// hold closers. Each chunk is compared whole with the bytes one before it, however many closers
// it has. Where no CR is among those bytes (crs false), no closer can follow one.
template <BlockIsa Isa>
[[gnu::noinline]] void runPairs(const unsigned char* data, const unsigned char* const* at,
                                size_t count, int prev, bool crs, SlotCounts& counts) {
    // The block's first chunk, one byte on: its byte before is the delivered one before the block.
    unsigned char first[64];
    if (at[0] == data) {
        first[0] = static_cast<unsigned char>(prev);
        std::memcpy(first + 1, data, 63);
    }
    typename Isa::Lanes sums[3] = {Isa::splat(0), Isa::splat(0), Isa::splat(0)};
    int64_t pairs[3] = {};
    if (crs) {
        for (size_t j = 0; j < count; ++j) {
            const unsigned char* p = at[j];
            if (Isa::addPairs(p, p == data ? first : p - 1, sums)) [[unlikely]]
                pairsAfterCr(data, p, prev, pairs);
        }
    } else {
        // The test for closers after a CR is left out where its answer is not used.
        for (size_t j = 0; j < count; ++j) {
            const unsigned char* p = at[j];
            (void)Isa::addPairs(p, p == data ? first : p - 1, sums);
        }
    }
    counts[kCcom] += pairs[0] + Isa::sum(sums[0]);
    counts[kPascom] += pairs[1] + Isa::sum(sums[1]);
    counts[kPaseq] += pairs[2] + Isa::sum(sums[2]);
}

// Adds the counters of lanes [first, first + count) over chunks (at most kRunChunks) 64-byte
// chunks to out, their sums and their values kept in registers.
template <LaneIsa Isa, int first, int count>
[[gnu::noinline]] void countSome(const unsigned char* p, size_t chunks, int64_t* out) {
    typename Isa::Lanes acc[count];
    typename Isa::Lanes want[count];
#pragma GCC unroll 16
    for (int j = 0; j < count; ++j) {
        acc[j] = Isa::splat(0);
        want[j] = Isa::splat(static_cast<char>(kLaneChars[first + j]));
    }
    for (size_t c = 0; c < chunks; ++c, p += 64) {
        const typename Isa::Chunk v = Isa::load(p);
#pragma GCC unroll 16
        for (int j = 0; j < count; ++j) Isa::addEqual(acc[j], v, want[j]);
    }
#pragma GCC unroll 16
    for (int j = 0; j < count; ++j) out[first + j] += Isa::sum(acc[j]);
}

// Adds the counts of the kLaneChars of chunks chunks from p (at most kRunChunks) to
// out[0, kLanes), in one pass or two.
template <LaneIsa Isa>
void countLanes(const unsigned char* p, size_t chunks, int64_t* out) {
    static_assert(2 * Isa::kLaneGroup >= kLanes);
    countSome<Isa, 0, Isa::kLaneGroup>(p, chunks, out);
    if constexpr (Isa::kLaneGroup < kLanes)
        countSome<Isa, Isa::kLaneGroup, kLanes - Isa::kLaneGroup>(p, chunks, out);
}

// What the chunks of a block leave for the next: the counts so far, where the polls stand, the
// state of the previous delivered byte, and the chunks of the current run with closers.
struct ScanState {
    int64_t chars, words, blanks, crs;
    // The last multiple of 1000 reached, and the count at which a chunk must look for polls:
    // the next multiple, or the count itself when it stands at a multiple (each newline polls).
    int64_t multiple, pollAt;
    // Whether the delivered byte before the next chunk is a letter, a newline (or the file's
    // start).
    uint64_t afterLetterCarry, afterNewlineCarry;
    size_t closerChunks;
};

// The count moves on by the n characters of a chunk, counted marking them, with the polls of
// any multiple of 1000 it starts at or reaches.
inline void advance(ScanState& st, uint64_t counted, uint64_t newline, int n, BlockPolls& polls) {
    if (st.chars + n >= st.pollAt) [[unlikely]] {
        const int thousand = static_cast<int>(st.chars - st.multiple);
        int rest;
        if (counted == 0) {  // newlines (and CRs) only, at a multiple: each newline polls
            if (newline) addPolls(polls, st.chars, popcount(newline));
            rest = 0;
        } else {
            rest = chunkPolls(st.chars, thousand, counted, newline, n, polls);
        }
        st.multiple = st.chars + n - rest;
        st.pollAt = rest == 0 ? st.chars + n : st.multiple + 1000;
    }
    st.chars += n;
}

// The characters, CRs and polls of a pair of chunks holding CRs: left counts down the characters
// to the next poll (st.chars is brought up to date only when it is reached).
[[gnu::always_inline]] inline void crPairCount(ScanState& st, const Masks& a, const Masks& b,
                                               int64_t& crs, int64_t& left, BlockPolls& polls) {
    const uint64_t countedA = ~a.cr & ~a.newline, countedB = ~b.cr & ~b.newline;
    const int na = popcount(countedA), nb = popcount(countedB);
    crs += popcount(a.cr) + popcount(b.cr);
    left -= na + nb;
    if (left <= 0) [[unlikely]] {
        st.chars = st.pollAt - left - na - nb;
        advance(st, countedA, a.newline, na, polls);
        advance(st, countedB, b.newline, nb, polls);
        left = st.pollAt - st.chars;
    }
}

// Word ends and blank lines of a chunk whose CRs are each alone (CR LF line ends: cr & cr << 1
// is 0) into words and blanks: the byte after a CR takes the state before it, and a CR ending
// the chunk passes on the state of the byte before it.
inline void loneCrs(uint64_t letter, uint64_t newline, uint64_t cr, uint64_t& letterCarry,
                    uint64_t& newlineCarry, int64_t& words, int64_t& blanks) {
    const uint64_t c = cr << 1, last = cr >> 63;
    const uint64_t xl = (letter << 1) | letterCarry;
    words += popcount(~cr & ~letter & (xl | (c & (xl << 1))));
    letterCarry = (letter << last) >> 63;
    const uint64_t xn = (newline << 1) | newlineCarry;
    blanks += popcount(newline & (xn | (c & (xn << 1))));
    newlineCarry = (newline << last) >> 63;
}

// The blank lines of loneCrs alone.
inline void loneCrLines(uint64_t newline, uint64_t cr, uint64_t& newlineCarry, int64_t& blanks) {
    const uint64_t c = cr << 1, last = cr >> 63;
    const uint64_t xn = (newline << 1) | newlineCarry;
    blanks += popcount(newline & (xn | (c & (xn << 1))));
    newlineCarry = (newline << last) >> 63;
}

// The polls of two chunks with no CR, whose characters reach the count of a poll.
[[gnu::noinline]] inline void pairPolls(ScanState& st, uint64_t newlineA, uint64_t newlineB,
                                        BlockPolls& polls) {
    advance(st, ~newlineA, newlineA, 64 - popcount(newlineA), polls);
    advance(st, ~newlineB, newlineB, 64 - popcount(newlineB), polls);
}

// Pairs of chunks from data + i while neither holds a CR or a Ctrl-Z and two fit before end;
// returns where it stopped. The common path, with its state in registers.
template <LaneIsa Isa>
[[gnu::noinline]] size_t commonPairs(const unsigned char* data, size_t i, size_t end, ScanState& st,
                                     const unsigned char** closersAt, BlockPolls& polls,
                                     const typename Isa::Consts& consts) {
    typename Isa::Consts k = consts;
    Isa::pin(k);
    const unsigned char* p = data + i;
    const unsigned char* const last = data + end - 128;
    int64_t words = 0, blanks = 0;
    uint64_t letterCarry = st.afterLetterCarry, newlineCarry = st.afterNewlineCarry;
    size_t closerChunks = st.closerChunks;
    // The characters still to go before the count reaches a poll.
    int64_t left = st.pollAt - st.chars;
    for (; p <= last; p += 128) {
        Masks a{}, b{};
        Isa::pairNewlines(p, k, a.newline, b.newline);
        if ((a.newline & b.newline) == ~uint64_t{0}) {
            // Newlines only: a word ends at the first after a letter, each is a blank line but
            // the first after other text, and each polls while the count stands at a multiple.
            words += static_cast<int64_t>(letterCarry);
            letterCarry = 0;
            blanks += 127 + static_cast<int64_t>(newlineCarry);
            newlineCarry = 1;
            if (left == 0) addPolls(polls, st.pollAt, 128);
            continue;
        }
        if (Isa::pairMasks(p, k, a, b)) break;  // a CR or a Ctrl-Z in them
        // Kept without a branch: a chunk with closers is too common to guess.
        closersAt[closerChunks] = p;
        closerChunks += a.closer != 0;
        closersAt[closerChunks] = p + 64;
        closerChunks += b.closer != 0;
        // Every byte is delivered: the byte before one is the one before it.
        words += wordEnds(a.letter, letterCarry) + wordEnds(b.letter, a.letter >> 63);
        letterCarry = b.letter >> 63;
        blanks += blankLines(a.newline, newlineCarry) + blankLines(b.newline, a.newline >> 63);
        newlineCarry = b.newline >> 63;
        const int n = 128 - popcount(a.newline) - popcount(b.newline);
        left -= n;
        if (left <= 0) [[unlikely]] {
            st.chars = st.pollAt - left - n;
            pairPolls(st, a.newline, b.newline, polls);
            left = st.pollAt - st.chars;
        }
    }
    st.chars = st.pollAt - left;
    st.words += words;
    st.blanks += blanks;
    st.afterLetterCarry = letterCarry;
    st.afterNewlineCarry = newlineCarry;
    st.closerChunks = closerChunks;
    return static_cast<size_t>(p - data);
}

// commonPairs for a kernel that classifies bytes: the word ends and pairs are left to the classes,
// and after the first pair the blank lines are counted in byte lanes, each newline compared with
// the byte before it (the chunks hold no CR).
template <ClassIsa Isa>
[[gnu::noinline]] size_t plainPairs(const unsigned char* data, size_t i, size_t end, ScanState& st,
                                    BlockPolls& polls, const typename Isa::Consts& consts) {
    typename Isa::Consts k = consts;
    Isa::pin(k);
    const unsigned char* p = data + i;
    const unsigned char* const last = data + end - 128;
    int64_t blanks = 0;
    uint64_t newlineCarry = st.afterNewlineCarry;
    int64_t left = st.pollAt - st.chars;
    // The first pair takes the state before it from newlineCarry (the byte before may be a CR or
    // in the block before).
    if (p <= last) {
        uint64_t a, b;
        Isa::pairNewlines(p, k, a, b);
        if (!Isa::pairPlain(p, k)) return i;
        blanks += blankLines(a, newlineCarry) + blankLines(b, a >> 63);
        const int n = 128 - popcount(a) - popcount(b);
        if (n == 0 && left == 0) addPolls(polls, st.pollAt, 128);
        left -= n;
        if (left < 0 || (left == 0 && n != 0)) [[unlikely]] {
            st.chars = st.pollAt - left - n;
            pairPolls(st, a, b, polls);
            left = st.pollAt - st.chars;
        }
        p += 128;
    }
    typename Isa::Lanes lanes = Isa::splat(0);  // a chunk adds up to 1 to one
    for (; p <= last; p += 128) {
        uint64_t a, b;
        Isa::pairNewlines(p, k, a, b);
        if ((a & b) == ~uint64_t{0}) {
            // Newlines only: each is a blank line but the first after other text, and each polls
            // while the count stands at a multiple.
            blanks += 127 + (p[-1] == '\n');
            if (left == 0) addPolls(polls, st.pollAt, 128);
            continue;
        }
        if (!Isa::pairPlain(p, k)) break;  // a CR or a Ctrl-Z in them
        Isa::pairBlanks(p, k, a, b, lanes);
        const int n = 128 - popcount(a) - popcount(b);
        left -= n;
        if (left <= 0) [[unlikely]] {
            st.chars = st.pollAt - left - n;
            pairPolls(st, a, b, polls);
            left = st.pollAt - st.chars;
        }
    }
    st.chars = st.pollAt - left;
    st.blanks += blanks + Isa::sum(lanes);
    if (p != data + i) {
        // The chunks hold no CR: the last byte is the delivered one.
        newlineCarry = p[-1] == '\n';
        st.afterLetterCarry = (static_cast<unsigned>(p[-1]) | 0x20) - 'a' < 26;
    }
    st.afterNewlineCarry = newlineCarry;
    return static_cast<size_t>(p - data);
}

// Pairs of chunks from data + i while two fit before end and neither holds a Ctrl-Z or a CR next
// to another: text with CR LF line ends, whose CRs the common path does not take. Returns where
// it stopped (at once when the pair at data + i is not one of those).
template <LaneIsa Isa>
[[gnu::noinline]] size_t crPairs(const unsigned char* data, size_t i, size_t end, ScanState& st,
                                 const unsigned char** closersAt, BlockPolls& polls,
                                 const typename Isa::Consts& consts) {
    typename Isa::Consts k = consts;
    Isa::pin(k);
    const unsigned char* p = data + i;
    const unsigned char* const last = data + end - 128;
    int64_t words = 0, blanks = 0, crs = 0;
    uint64_t letterCarry = st.afterLetterCarry, newlineCarry = st.afterNewlineCarry;
    size_t closerChunks = st.closerChunks;
    int64_t left = st.pollAt - st.chars;
    for (; p <= last; p += 128) {
        Masks a{}, b{};
        Isa::pairNewlines(p, k, a.newline, b.newline);
        Isa::pairAll(p, k, a, b);
        if ((a.ctrlZ | b.ctrlZ | (a.cr & a.cr << 1) | (b.cr & b.cr << 1)) != 0) break;
        closersAt[closerChunks] = p;
        closerChunks += a.closer != 0;
        closersAt[closerChunks] = p + 64;
        closerChunks += b.closer != 0;
        loneCrs(a.letter, a.newline, a.cr, letterCarry, newlineCarry, words, blanks);
        loneCrs(b.letter, b.newline, b.cr, letterCarry, newlineCarry, words, blanks);
        crPairCount(st, a, b, crs, left, polls);
    }
    st.chars = st.pollAt - left;
    st.words += words;
    st.blanks += blanks;
    st.crs += crs;
    st.afterLetterCarry = letterCarry;
    st.afterNewlineCarry = newlineCarry;
    st.closerChunks = closerChunks;
    return static_cast<size_t>(p - data);
}

// crPairs for a kernel that classifies bytes: the word ends and pairs are left to the classes,
// where each byte after a CR takes the one before the CR, so that two CRs in a row, also across
// chunks, are left to the chunks one by one; after the first pair the blank lines are counted in
// byte lanes, each newline compared with the delivered byte before it.
template <ClassIsa Isa>
[[gnu::noinline]] size_t lonePairs(const unsigned char* data, size_t i, size_t end, ScanState& st,
                                   BlockPolls& polls, const typename Isa::Consts& consts) {
    typename Isa::Consts k = consts;
    Isa::pin(k);
    const unsigned char* p = data + i;
    const unsigned char* const last = data + end - 128;
    int64_t blanks = 0, crs = 0;
    uint64_t newlineCarry = st.afterNewlineCarry;
    int64_t left = st.pollAt - st.chars;
    typename Isa::Lanes lanes = Isa::splat(0);  // a chunk adds up to 1 to one
    // Whether the byte before the pair is a CR of these chunks.
    uint64_t lastCr = 0;
    for (; p <= last; p += 128) {
        Masks a{}, b{};
        Isa::pairNewlines(p, k, a.newline, b.newline);
        Isa::pairCrs(p, k, a, b);
        if ((a.ctrlZ | b.ctrlZ | (a.cr & ((a.cr << 1) | lastCr)) |
             (b.cr & ((b.cr << 1) | (a.cr >> 63)))) != 0)
            break;
        if (p == data + i) {
            // The first pair takes the state before it from newlineCarry (the bytes before may be
            // CRs or in the block before).
            loneCrLines(a.newline, a.cr, newlineCarry, blanks);
            loneCrLines(b.newline, b.cr, newlineCarry, blanks);
        } else {
            Isa::pairBlanksAfterCrs(p, k, a.newline, b.newline, lanes);
        }
        lastCr = b.cr >> 63;
        crPairCount(st, a, b, crs, left, polls);
    }
    st.chars = st.pollAt - left;
    st.blanks += blanks + Isa::sum(lanes);
    st.crs += crs;
    if (p != data + i) {
        // Each chunk has delivered bytes (no two CRs in a row): the last is the state after.
        const unsigned delivered = static_cast<unsigned>(deliveredBefore(data, p - data, 0));
        st.afterLetterCarry = (delivered | 0x20) - 'a' < 26;
        newlineCarry = delivered == '\n';
    }
    st.afterNewlineCarry = newlineCarry;
    return static_cast<size_t>(p - data);
}

// One chunk at offset i of its block with masks m into st; false when a Ctrl-Z ends the data in
// it (length is cut there and the chunk left to the scalar tail).
template <BlockIsa Isa>
inline bool anyChunk(size_t i, size_t& length, const Masks& m, ScanState& st, BlockPolls& polls) {
    uint64_t counted;
    int n;
    if ((m.cr | m.ctrlZ) == 0) {
        // Every byte is delivered: the byte before one is the one before it.
        st.words += wordEnds(m.letter, st.afterLetterCarry);
        st.afterLetterCarry = m.letter >> 63;
        st.blanks += blankLines(m.newline, st.afterNewlineCarry);
        st.afterNewlineCarry = m.newline >> 63;
        counted = ~m.newline;
        n = 64 - popcount(m.newline);
    } else {
        const uint64_t cr = m.cr;
        if (m.ctrlZ) [[unlikely]] {
            // The data ends in this chunk: the scalar tail takes it up to the Ctrl-Z.
            length = i + static_cast<size_t>(__builtin_ctzll(m.ctrlZ));
            return false;
        }
        const uint64_t delivered = ~cr;
        if ((cr & (cr << 1)) == 0) [[likely]] {
            loneCrs(m.letter, m.newline, cr, st.afterLetterCarry, st.afterNewlineCarry, st.words,
                    st.blanks);
        } else {
            // Word ends: a delivered non-letter after a letter.
            const uint64_t afterLetter = stateBefore(m.letter, cr, st.afterLetterCarry);
            st.words += popcount(delivered & ~m.letter & afterLetter);
            st.afterLetterCarry = stateAfterLast(m.letter, cr, afterLetter);
            // Blank lines: a newline after a newline or at the start of the file.
            const uint64_t afterNewline = stateBefore(m.newline, cr, st.afterNewlineCarry);
            st.blanks += popcount(m.newline & afterNewline);
            st.afterNewlineCarry = stateAfterLast(m.newline, cr, afterNewline);
        }
        st.crs += popcount(cr);
        counted = delivered & ~m.newline;
        n = popcount(counted);
    }
    advance(st, counted, m.newline, n, polls);
    return true;
}

// A chunk at a time from data + i, which holds a CR or a Ctrl-Z or is the last of its run, until
// a few in a row have none; i is left where it stopped. False when a Ctrl-Z ends the data (see
// anyChunk).
template <BlockIsa Isa>
[[gnu::noinline]] bool oneByOne(const unsigned char* data, size_t& from, size_t end, size_t& length,
                                ScanState& pass, const unsigned char** closersAt, BlockPolls& polls,
                                const typename Isa::Consts& consts) {
    // Copies that the stores of closers cannot touch.
    ScanState st = pass;
    size_t i = from, n = length;
    bool more = true;
    for (int plain = 0; i < end && plain < 4; i += 64) {
        const Masks m = Isa::masks(data + i, consts);
        if (!anyChunk<Isa>(i, n, m, st, polls)) {
            more = false;
            break;
        }
        closersAt[st.closerChunks] = data + i;
        st.closerChunks += m.closer != 0;
        plain = (m.cr | m.ctrlZ) == 0 ? plain + 1 : 0;
    }
    pass = st;
    from = i;
    length = n;
    return more;
}

// Chunks of 64 bytes go in runs that the byte lanes of an Isa can count.
template <BlockIsa Isa>
bool vectorBlock(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,
                 BlockPolls& polls) {
    TallyState s = k;
    ScanState st{};
    st.chars = s.chars;
    st.multiple = s.chars - s.thousand;
    st.pollAt = s.thousand == 0 ? s.chars : st.multiple + 1000;
    const unsigned folded = static_cast<unsigned>(s.prev) | 0x20;
    st.afterLetterCarry = folded - 'a' < 26;
    st.afterNewlineCarry = s.lineChars == 0;
    int64_t lanes[kClassCounts] = {};
    // The chunks of a run with closers, their pairs counted after the run.
    const unsigned char* closersAt[Isa::kRunChunks + 1];
    typename Isa::Consts consts = Isa::consts();
    size_t i = 0;
    bool ctrlZ = false;
    if constexpr (ClassIsa<Isa>) {
        typename Isa::Counter counter{};
        while (i + 64 <= length && !ctrlZ) {
            const size_t from = i;
            const int64_t crsBefore = st.crs;
            st.closerChunks = 0;
            const size_t chunks = (length - i) / 64;
            const size_t end = i + 64 * (chunks < Isa::kRunChunks ? chunks : Isa::kRunChunks);
            while (i < end) {
                // Chunks with no CR, whose classes give their word ends and pairs too, while they
                // are in the cache (only the word that a newline ends when they hold newlines
                // only).
                const size_t plain = i;
                const int64_t plainChars = st.chars;
                const uint64_t afterLetter = st.afterLetterCarry;
                i = plainPairs<Isa>(data, i, end, st, polls, consts);
                if (st.chars != plainChars) {
                    // The delivered bytes one before the first chunk.
                    unsigned char first[64];
                    const unsigned char* before = data + plain - 1;
                    if (plain == 0 || data[plain - 1] == '\r') {
                        first[0] = static_cast<unsigned char>(deliveredBefore(data, plain, s.prev));
                        std::memcpy(first + 1, data + plain, 63);
                        before = first;
                    }
                    Isa::countDelivered(counter, data + plain, (i - plain) / 64, before);
                } else {
                    st.words += static_cast<int64_t>(afterLetter & (i != plain));
                }
                // Then chunks whose CRs are each alone, counted with their classes too, each byte
                // after a CR taking the one before it.
                const size_t lone = i;
                const int64_t loneChars = st.chars;
                const uint64_t loneAfterLetter = st.afterLetterCarry;
                if (i < end) i = lonePairs<Isa>(data, i, end, st, polls, consts);
                if (st.chars != loneChars) {
                    // The delivered byte before each byte of the first chunk.
                    unsigned char first[64];
                    int prev = deliveredBefore(data, lone, s.prev);
                    for (size_t j = 0; j < 64; ++j) {
                        first[j] = static_cast<unsigned char>(prev);
                        if (data[lone + j] != '\r') prev = data[lone + j];
                    }
                    Isa::countAfterCrs(counter, data + lone, (i - lone) / 64, first);
                } else {
                    st.words += static_cast<int64_t>(loneAfterLetter & (i != lone));
                }
                // Then chunks one by one, whose word ends and pairs the masks give.
                const size_t other = i;
                const int64_t otherChars = st.chars;
                if (i < end && !oneByOne<Isa>(data, i, end, length, st, closersAt, polls, consts))
                    ctrlZ = true;
                if (st.chars != otherChars)
                    Isa::countChars(counter, data + other, (i - other) / 64);
                if (ctrlZ) break;
            }
            if (st.closerChunks != 0) {
                // A CR in the run's chunks, or just before them.
                const bool crs = st.crs != crsBefore || (from > 0 && data[from - 1] == '\r');
                runPairs<Isa>(data, closersAt, st.closerChunks, s.prev, crs, counts);
            }
        }
        Isa::finish(counter, lanes);
        st.words += lanes[kClassWords];
        counts[kCcom] += lanes[kClassCcom];
        counts[kPascom] += lanes[kClassPascom];
        counts[kPaseq] += lanes[kClassPaseq];
    } else {
        while (i + 64 <= length && !ctrlZ) {
            const size_t from = i;
            const int64_t charsBefore = st.chars, crsBefore = st.crs;
            st.closerChunks = 0;
            const size_t chunks = (length - i) / 64;
            const size_t end = i + 64 * (chunks < Isa::kRunChunks ? chunks : Isa::kRunChunks);
            while (i < end) {
                i = commonPairs<Isa>(data, i, end, st, closersAt, polls, consts);
                if (i < end) i = crPairs<Isa>(data, i, end, st, closersAt, polls, consts);
                if (i < end && !oneByOne<Isa>(data, i, end, length, st, closersAt, polls, consts)) {
                    ctrlZ = true;
                    break;
                }
            }
            if (st.closerChunks != 0) {
                // A CR in the run's chunks, or just before them.
                const bool crs = st.crs != crsBefore || (from > 0 && data[from - 1] == '\r');
                runPairs<Isa>(data, closersAt, st.closerChunks, s.prev, crs, counts);
            }
            // The single-character counters of the same chunks, while they are in the cache
            // (none when they held newlines and CRs only).
            if (st.chars != charsBefore) countLanes<Isa>(data + from, (i - from) / 64, lanes);
        }
    }
    const int64_t chars = st.chars;
    for (int j = 0; j < kLanes; ++j) counts[kLaneSlots.at[j]] += lanes[j];
    // Every byte of the chunks is a character, a newline or a CR.
    counts[kNewline] += static_cast<int64_t>(i) - st.crs - (chars - s.chars);
    counts[kBlanks] += st.blanks;
    // The characters since the last newline: those after it in the chunks counted, or all of
    // them added to those before.
    int64_t lineChars = s.lineChars;
    if (const void* nl = memrchr(data, '\n', i)) {
        const size_t after = static_cast<size_t>(static_cast<const unsigned char*>(nl) - data) + 1;
        lineChars = 0;
        for (size_t j = after; j < i; ++j) lineChars += data[j] != '\r';
    } else {
        lineChars += chars - s.chars;
    }
    s.prev = deliveredBefore(data, i, s.prev);
    s.chars = chars;
    s.words += st.words;
    s.lineChars = lineChars;
    s.thousand = static_cast<int>(chars - st.multiple);
    // The rest, fewer than 64 bytes or up to a Ctrl-Z, by the rules themselves.
    if (stepBytes(s, counts, data, i, length, polls)) ctrlZ = true;
    k = s;
    return ctrlZ;
}

}  // namespace
}  // namespace tally::WM_KERNEL_NAMESPACE
