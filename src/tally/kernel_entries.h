// The entry points of the kernels of each instruction set, each in the namespace of its set and
// defined in its own source files (block_ISA.cpp, unicode_ISA.cpp), which are built for it. They
// are called only where the build has them (WM_HAVE_...) and the CPU runs them.
#pragma once
#include <cstddef>

#include "tally/block.h"
#include "tally/unicode.h"

// The byte tally of a block and the chunked -u tally.
#define WM_KERNEL_ENTRIES(isa)                                                                   \
    namespace isa {                                                                              \
    bool block(TallyState& k, SlotCounts& counts, const unsigned char* data, size_t length,      \
               BlockPolls& polls);                                                               \
    void unicode(UnicodeCounts& u, const unsigned char* data, size_t length, BlockPolls& polls); \
    }

namespace tally {
#if defined(__x86_64__)
WM_KERNEL_ENTRIES(sse2)
WM_KERNEL_ENTRIES(avx2)
WM_KERNEL_ENTRIES(avx512)
#endif
}  // namespace tally

#undef WM_KERNEL_ENTRIES
