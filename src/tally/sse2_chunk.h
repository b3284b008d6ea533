// What the SSE2 kernels (the byte tally's and the -u tally's) do alike with a 64-byte chunk held
// in four registers: the loads, a mask of the chunk from a test of each register, and the byte
// tests both use. For a kernel's source file only, after WM_KERNEL_NAMESPACE is defined: it
// lives in that namespace, in an unnamed namespace, as the kernels do.
#pragma once
#if !defined(WM_KERNEL_NAMESPACE)
#error "define WM_KERNEL_NAMESPACE before including this file"
#endif
#include <emmintrin.h>

#include <cstdint>

namespace tally::WM_KERNEL_NAMESPACE {
namespace {

struct Sse2Chunk {
    static __m128i at(const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    // The mask of f over the four registers of a chunk.
    template <class F>
    static uint64_t bits(const unsigned char* p, F f) {
        uint64_t m = 0;
        for (int q = 0; q < 4; ++q)
            m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(f(at(p + 16 * q)))))
                 << (16 * q);
        return m;
    }
    static __m128i is(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
    // The ASCII letters A-Z and a-z.
    static __m128i letter(__m128i v) {
        const __m128i folded =
            _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        return _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(25)), folded);
    }
};

}  // namespace
}  // namespace tally::WM_KERNEL_NAMESPACE
