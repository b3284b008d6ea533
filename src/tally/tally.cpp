#include "tally/tally.h"

#include <algorithm>

#include "platform/console/console.h"
#include "platform/files/textfile.h"
#include "screen/lines.h"
#include "screen/panel.h"
#include "tally/block.h"
#include "tally/tally_rules.h"
#include "tally/unicode.h"

int prevCh = 0;
int64_t lineChars = 0;

namespace {

// The loop works on local counts, which start at zero and are added to the globals at the end
// of the file, or at an Esc. With -u the characters and words are those of u.
struct FileTally {
    bool unicode = false;
    tally::TallyState k{};
    tally::UnicodeCounts u{};
    tally::SlotCounts counts{};
};

void startTally(FileTally& t, bool unicode) {
    t = FileTally{};
    t.unicode = unicode;
    t.k.prev = prevCh;
    t.k.lineChars = lineChars;
    t.k.thousand = static_cast<int>(totchars % 1000);
    t.u.thousand = t.k.thousand;
}

// Adds the counts of a file, or of its part up to an Esc, to the globals: once, at its end.
void storeTally(const FileTally& t) {
    for (int c = 1; c < tally::kSlots; ++c) totals[tally::kSlotCounters[c]] += t.counts[c];
    totchars += t.unicode ? t.u.chars : t.k.chars;
    totwords += t.unicode ? t.u.words : t.k.words;
    prevCh = t.k.prev;
    lineChars = t.k.lineChars;
}

// A waiting key is read; Esc ends the run through the closing notice, any other key is dropped.
void keyboardPoll() {
    if (dos::kbhit()) {
        ch = dos::getch();
        if (ch == dos::kEsc) giveShareWareMessage();
    }
}

// Counts the block again from before by the rules themselves, up to its poll number target
// (1 for the first): the counts as they stood at that poll. With -u, a block of no data is the
// end of the file's data.
void countToPoll(FileTally& t, const FileTally& before, const unsigned char* data, size_t length,
                 int64_t target) {
    t = before;
    if (t.unicode) {
        tally::unicodeReference(t.k, t.u, t.counts, data, length, data == nullptr, target, nullptr);
        return;
    }
    int64_t seen = 0;
    for (size_t j = 0; j < length && seen < target; ++j) {
        const unsigned c = data[j];
        if (c == '\r') continue;
        if (c == 26) break;
        if (tally::step(t.k, t.counts, c)) ++seen;
    }
}

// The polls of a block, in order, once it has been counted. A poll with no key waiting does
// nothing, and one is answered at once for the rest of its run (they are all at the same moment):
// the keyboard is asked again at the next run. A poll that finds a key first shows its own
// progress value, as the refresh comes before the poll. Esc counts the block again up to that
// poll, so that the totals are those of that moment.
void blockPolls(FileTally& t, const FileTally& before, const unsigned char* data, size_t length,
                const tally::BlockPolls& polls) {
    int64_t ordinal = 0;
    for (size_t r = 0; r < polls.size; ++r) {
        const tally::PollRun& run = polls.runs[r];
        for (int64_t n = 0; n < run.count; ++n) {
            if (!dos::kbhit()) break;
            showProgress(totchars + run.chars);
            ch = dos::getch();
            if (ch == dos::kEsc) {
                countToPoll(t, before, data, length, ordinal + n + 1);
                storeTally(t);
                giveShareWareMessage();
            }
        }
        ordinal += run.count;
    }
    // The progress cell: the total at the last multiple of 1000 reached.
    showProgress(totchars + polls.runs[polls.size - 1].chars);
}

}  // namespace

void tallyFile(dos::Stream* file, bool unicode) {
    prevCh = 0;
    lineChars = 0;
    keyboardPoll();
    bool endsInWord = false;
    if (file != nullptr) {
        // The program refuses to start when WORDMILL_KERNEL names a kernel it cannot run.
        static const tally::BlockKernel kernel = [] {
            const char* why;
            const tally::KernelInfo* chosen = tally::chooseKernel(&why);
            return chosen != nullptr ? chosen->run : tally::scalarBlock;
        }();
        static const tally::UnicodeKernel unicodeKernel = tally::chooseUnicodeKernel();
        static tally::BlockPolls polls;
        FileTally t;
        startTally(t, unicode);
        const unsigned char* data = nullptr;
        size_t length = 0;
        bool ended = false;
        while (!ended && dos::nextRawBlock(file, &data, &length)) {
            for (size_t at = 0; at < length && !ended;) {
                const size_t n = std::min(length - at, tally::kBlockMax);
                const FileTally before = t;
                polls.size = 0;
                ended = unicode ? tally::unicodeBlock(kernel, unicodeKernel, t.k, t.u, t.counts,
                                                      data + at, n, polls)
                                : kernel(t.k, t.counts, data + at, n, polls);
                if (polls.size > 0) blockPolls(t, before, data + at, n, polls);
                at += n;
            }
        }
        if (unicode) {
            // A sequence the data ended in: its bytes are characters of their own.
            const FileTally before = t;
            polls.size = 0;
            tally::unicodeEnd(t.u, polls);
            if (polls.size > 0) blockPolls(t, before, nullptr, 0, polls);
            endsInWord = tally::endsInWord(t.u);
        }
        storeTally(t);
    }
    if (unicode ? endsInWord : tally::endsInWord(prevCh)) ++totwords;
}
