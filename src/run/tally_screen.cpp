/*
 * Puts one file's tally on the run screen: keys and progress go through the host, and the file's
 * counts are added to the run's totals.
 */
#include "run/tally_screen.h"

#include "counters/counters.h"
#include "platform/console/console.h"
#include "platform/console/keys.h"
#include "reading/reading.h"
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

std::string tallyOnScreen(dos::Stream* file, bool unicode, const std::string& name,
                          const readers::Settings& settings) {
    ScreenTallyHost screen;
    const reading::Counted c = reading::tallyMatch(file, name, totchars, screen, unicode, settings);
    // Added before the cancel check because the closing notice never returns, so a cancelled
    // file's partial counts would otherwise be lost.
    counters::addCounts(totals, c.counts.counts);
    if (c.counts.cancelled) giveShareWareMessage();
    return c.unreadable;
}
