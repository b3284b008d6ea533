#include "tally/tally.h"

#include "platform/console.h"
#include "platform/textfile.h"
#include "screen/lines.h"
#include "screen/panel.h"
#include "tally/tally_rules.h"

int64_t totchars = 0;
int64_t totwords = 0;
int64_t totlines = 0;
int64_t totfiles = 0;
int64_t totcommas = 0;
int64_t totperiods = 0;
int64_t tottabs = 0;
int64_t totcolon = 0;
int64_t totquest = 0;
int64_t totblanks = 0;
int64_t totequal = 0;
int64_t totplus = 0;
int64_t totminus = 0;
int64_t totexcla = 0;
int64_t totspaces = 0;
int64_t totccom = 0;
int64_t totbraces = 0;
int64_t totpascom = 0;
int64_t totpaseq = 0;
int64_t totsemis = 0;

int prevCh = 0;
int64_t lineChars = 0;

void zeroCounters() {
    totchars = totwords = totlines = totfiles = totcommas = totperiods = tottabs = totcolon =
        totquest = totblanks = totequal = totplus = totminus = totexcla = totspaces = totccom =
            totbraces = totpascom = totpaseq = totsemis = 0;
}

namespace {

// The global counter of each counter of a tally; kOther has none.
int64_t* const kTallyCounter[tally::kTallyCount] = {
    nullptr,    &tottabs,   &totlines,   &totspaces, &totexcla,  &totplus,
    &totcommas, &totminus,  &totperiods, &totcolon,  &totsemis,  &totequal,
    &totquest,  &totbraces, &totblanks,  &totccom,   &totpascom, &totpaseq,
};

// The loop works on local counts, which start at zero and are added to the globals whenever the
// screen or the keyboard is touched, and at the end of the file.
struct Tally {
    tally::Counts k{};
    tally::TallyCounts counts{};
};

void startTally(Tally& t) {
    t = Tally{};
    t.k.prev = prevCh;
    t.k.lineChars = lineChars;
    t.k.thousand = static_cast<int>(totchars % 1000);
}

void storeTally(Tally& t) {
    for (int c = 1; c < tally::kTallyCount; ++c) *kTallyCounter[c] += t.counts[c];
    totchars += t.k.chars;
    totwords += t.k.words;
    prevCh = t.k.prev;
    lineChars = t.k.lineChars;
    startTally(t);
}

// The running character count in the "Characters Read" box, white on cyan.
void progressRefresh() {
    char field[11];
    formatCount(totchars, field);
    dos::gotoxy(44, 24);
    dos::textbackground(dos::CYAN);
    dos::cprintf("%s", field);
    dos::textbackground(dos::BLUE);
}

// A waiting key is read; Esc ends the run through the closing notice, any other key is dropped.
void keyboardPoll() {
    if (dos::kbhit()) {
        ch = dos::getch();
        if (ch == 27) giveShareWareMessage();
    }
}

}  // namespace

void tallyFile(dos::Stream* file) {
    prevCh = 0;
    lineChars = 0;
    keyboardPoll();
    if (file != nullptr) {
        Tally t;
        startTally(t);
        const unsigned char* data = nullptr;
        size_t length = 0;
        while (dos::nextBlock(file, &data, &length)) {
            size_t j = 0;
            while (j < length) {
                const size_t taken = tally::stepBlock(t.k, t.counts, data + j, length - j);
                j += taken;
                if (taken > 0 && t.k.thousand == 0) {
                    storeTally(t);
                    ch = data[j - 1];
                    progressRefresh();
                    keyboardPoll();
                }
            }
        }
        storeTally(t);
        ch = dos::kEof;
    }
    if (tally::endsInWord(prevCh)) ++totwords;
}
