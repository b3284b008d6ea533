// Every block kernel against tally::step. The first bytes choose the starting state and the
// block sizes; the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "../unit/support/block_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    tally::TallyState start{};
    start.thousand = (data[0] | data[1] << 8) % 1000;
    start.prev = data[2];
    start.lineChars = data[3] & 1 ? 0 : 5;
    const size_t cut = data[3] >> 1;  // 0: the whole text as one block
    const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::vector<size_t> sizes;
    if (cut > 0)
        for (size_t n = 0; n < text.size(); n += cut) sizes.push_back(cut);
    const blockref::Outcome want = blockref::reference(start, text);
    const tally::KernelInfo* list;
    const size_t n = tally::builtKernels(&list);
    for (size_t j = 0; j < n; ++j)
        if (list[j].supported && !(blockref::byBlocks(list[j].block, start, text, sizes) == want))
            std::abort();
    return 0;
}
