// Every -u block tally against the plain rules over code points, fed in blocks and in slices
// tallied alone and joined. The first bytes choose the starting state and the block sizes; the
// rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../unit/support/unicode_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uniref::Outcome start;
    start.u.thousand = start.k.thousand = (data[0] | data[1] << 8) % 1000;
    start.u.inWord = data[2] & 1;
    start.u.pending = !start.u.inWord && (data[2] & 2);
    start.u.digit = !start.u.inWord && !start.u.pending && (data[2] & 4);
    start.k.prev = data[2] >> 3 & 1 ? 'a' : ' ';
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    // Blocks of two sizes in turn (1 to 16 bytes and 1 to 16 chunks), so that sequences are cut
    // at every byte; data[3] 0: the whole text as one block.
    std::vector<size_t> sizes;
    const size_t small = (data[3] & 15) + 1, large = 64 * (data[3] >> 4) + small;
    for (size_t n = 0; data[3] != 0 && n < text.size(); n += small + large) {
        sizes.push_back(small);
        sizes.push_back(large);
    }
    const uniref::Outcome want = uniref::reference(start, text);
    const tally::KernelInfo* list;
    const size_t n = tally::builtKernels(&list);
    for (size_t j = 0; j < n; ++j)
        if (list[j].supported && !(uniref::byBlocks(list[j].unicode, start, text, sizes) == want))
            std::abort();
    // The same sizes as slices tallied alone and joined, from a file's start.
    uniref::Outcome fresh;
    fresh.k.thousand = fresh.u.thousand = start.u.thousand;
    uniref::Outcome whole = uniref::reference(fresh, text);
    std::vector<size_t> edges;
    for (size_t e = 0, k = 0; k < sizes.size(); ++k)
        if ((e += sizes[k]) < text.size()) edges.push_back(e);
    for (size_t j = 0; j < n; ++j) {
        if (!list[j].supported) continue;
        std::vector<int64_t> values;
        uniref::Outcome got =
            uniref::bySlices(list[j].unicode, start.u.thousand, text, edges, &values);
        got.polls = whole.polls;  // the runs' lengths are not a slice's to know
        if (!(got == whole)) std::abort();
    }
    return 0;
}
