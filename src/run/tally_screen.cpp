#include "run/tally_screen.h"

#include "counters/counters.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "screen/lines.h"
#include "screen/panel.h"

bool ScreenTallyHost::keyWaiting() {
    return dos::kbhit() != 0;
}

bool ScreenTallyHost::takeKey() {
    return dos::getch() == dos::kEsc;
}

void ScreenTallyHost::progress(int64_t total) {
    showProgress(total);
}

void tallyOnScreen(dos::Stream* file, bool unicode) {
    ScreenTallyHost screen;
    const tally::FileCounts c = tallyFile(file, totchars, screen, unicode);
    counters::addCounts(totals, c.counts);
    if (c.cancelled) giveShareWareMessage();
}
