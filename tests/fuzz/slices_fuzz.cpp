// Slices of a file tallied alone and joined, by every kernel, against tally::step over the
// whole: the counts, the end state, where the data ends and the values of the polls. The first
// bytes choose the count's rest modulo 1000 at the file's start, the reads' largest size and
// the slice edges; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "../unit/support/block_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int thousand = (data[0] | data[1] << 8) % 1000;
    const size_t most = data[2] & 7;  // 0: reads as long as asked
    const size_t step = 1 + (data[3] | data[4] << 8);
    const unsigned jitter = data[5];
    const std::string_view text(reinterpret_cast<const char*>(data) + 6, size - 6);
    std::vector<size_t> edges;
    for (size_t e = 1 + jitter % step; e < text.size(); e += step + (e * jitter) % 7)
        edges.push_back(e);
    tally::TallyState start{};
    start.thousand = thousand;
    const blockref::Outcome want = blockref::reference(start, text);
    const std::vector<int64_t> wantValues = blockref::pollValues(want.polls);
    const tally::KernelInfo* list;
    const size_t n = tally::builtKernels(&list);
    for (size_t j = 0; j < n; ++j) {
        if (!list[j].supported) continue;
        std::vector<int64_t> values;
        blockref::Outcome got =
            blockref::bySlices(list[j].block, thousand, text, edges, &values, most);
        got.polls = want.polls;  // the runs' lengths are not a slice's to know
        if (!(got == want) || values != wantValues) std::abort();
    }
    return 0;
}
