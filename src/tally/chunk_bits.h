// The rules of the vector kernels on the bit masks of a 64-byte chunk (bit i is byte i): bits
// counted and found, word ends and blank lines, the state left by the byte before each one with
// skipped bytes between, and the polls of a chunk. For any kernel's source file, as
// block_kernel.h is: it first defines WM_KERNEL_NAMESPACE, and everything here lives in
// tally::WM_KERNEL_NAMESPACE, in an unnamed namespace, built for that file's instruction set.
#pragma once
#if !defined(WM_KERNEL_NAMESPACE)
#error "define WM_KERNEL_NAMESPACE before including this file"
#endif
#include <cstddef>
#include <cstdint>
#if defined(__BMI2__)
#include <immintrin.h>
#endif

#include "tally/block.h"

namespace tally::WM_KERNEL_NAMESPACE {
namespace {

// The number of set bits of each byte of x, in that byte: summed in pairs, nibbles, then bytes.
inline uint64_t bitsPerByte(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    return (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
}

inline int popcount(uint64_t x) {
#if defined(__POPCNT__)
    return __builtin_popcountll(x);
#else
    // Without the instruction the builtin is a call into the compiler's library.
    return static_cast<int>((bitsPerByte(x) * 0x0101010101010101) >> 56);
#endif
}

// Word ends and blank lines in a chunk with no CR, where the byte before each is the one before
// it in the data (carry: the state left by the byte before the chunk). A word ends at a
// non-letter after a letter; a blank line is a newline after a newline.
inline int wordEnds(uint64_t letter, uint64_t carry) {
    return popcount(((letter << 1) | carry) & ~letter);
}
inline int blankLines(uint64_t newline, uint64_t carry) {
    return popcount(((newline << 1) | carry) & newline);
}

// For each byte, the state left by the delivered byte before it (carry before the first),
// where set is the mask of delivered bytes that leave the state set and the carriage returns
// in cr leave it as it was.
inline uint64_t stateBefore(uint64_t set, uint64_t cr, uint64_t carry) {
    const uint64_t x = (set << 1) | carry;  // bit j + 1: the state after byte j
    const uint64_t c = cr << 1;
    // A run of CRs takes the state of the byte before it: the runs that follow a set state are
    // filled by adding their first bit, which carries through the run and clears it.
    const uint64_t start = c & ~(c << 1) & (x << 1);
    const uint64_t filled = c & ~(c + start);
    return x | filled;
}

#if !defined(__BMI2__)
// For each byte value and k, the position of its set bit number k (0 for the lowest); a plain
// array in a struct, as a std::array would bring its inline members in.
struct SelectTable {
    uint8_t at[256 * 8];
};
constexpr SelectTable kSelectInByte = [] {
    SelectTable t{};
    for (int x = 0; x < 256; ++x)
        for (int bit = 0, k = 0; bit < 8; ++bit)
            if (x >> bit & 1) t.at[x * 8 + k++] = static_cast<uint8_t>(bit);
    return t;
}();
#endif

// The position of set bit number k (0 for the lowest) of x, which has more than k, without
// branches: with BMI2 by pdep, else the byte that holds it from the running counts of the
// bytes' bits, then a table.
inline int selectBit(uint64_t x, int k) {
#if defined(__BMI2__)
    // pdep puts bit k of 1 << k where set bit number k of x is.
    return __builtin_ctzll(_pdep_u64(uint64_t{1} << k, x));
#else
    constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
    const uint64_t upTo = bitsPerByte(x) * kOnes;  // byte i: the set bits of bytes 0 to i
    // The bytes whose running count is at most k come before the one that holds the bit.
    const uint64_t k8 = static_cast<uint64_t>(k) * kOnes;
    const int byte = popcount(((k8 | kHigh) - upTo) & kHigh);
    const int below = static_cast<int>(((upTo << 8) >> (8 * byte)) & 0xff);
    return 8 * byte +
           kSelectInByte.at[((x >> (8 * byte)) & 0xff) * 8 + static_cast<unsigned>(k - below)];
#endif
}

// The polls of a chunk whose count (chars so far, thousand its rest modulo 1000) starts at a
// multiple of 1000 or reaches one, where counted marks its n counted characters; returns the new
// rest.
[[gnu::noinline]] int chunkPolls(int64_t charsSoFar, int thousand, uint64_t counted,
                                 uint64_t newline, int n, BlockPolls& polls) {
    if (thousand == 0) {
        // Newlines before the first character keep the count at its multiple.
        const uint64_t lead = counted ? newline & ((counted & (0 - counted)) - 1) : newline;
        if (lead) addPolls(polls, charsSoFar, popcount(lead));
    }
    const int need = 1000 - thousand;
    if (need <= n) {
        const int pos = selectBit(counted, need - 1);
        const uint64_t above = pos == 63 ? 0 : ~((uint64_t{2} << pos) - 1);
        const uint64_t next = counted & above;
        uint64_t after = newline & above;
        if (next) after &= (next & (0 - next)) - 1;
        addPolls(polls, charsSoFar + need, 1 + popcount(after));
    }
    return (thousand + n) % 1000;
}

// The state after the last byte of a chunk, from the states before each byte (see stateBefore):
// a CR keeps the state before it.
inline uint64_t stateAfterLast(uint64_t set, uint64_t cr, uint64_t before) {
    return ((before & cr) | (set & ~cr)) >> 63;
}

}  // namespace
}  // namespace tally::WM_KERNEL_NAMESPACE
