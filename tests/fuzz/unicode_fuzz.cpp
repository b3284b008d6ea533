// Every chunked -u kernel against the plain rules over code points. The first bytes choose the
// starting state and the block sizes; the rest is the text.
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
    const size_t cut = data[3];  // 0: the whole text as one block
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::vector<size_t> sizes;
    if (cut > 0)
        for (size_t n = 0; n < text.size(); n += cut) sizes.push_back(cut);
    const uniref::Outcome want = uniref::reference(start, text);
    const tally::UnicodeKernelInfo* list;
    const size_t n = tally::availableUnicodeKernels(&list);
    for (size_t j = 0; j < n; ++j)
        if (!(uniref::byBlocks(list[j].run, start, text, sizes) == want)) std::abort();
    return 0;
}
