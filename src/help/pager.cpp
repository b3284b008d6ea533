// The help pager: the help text page by page, or only the command form summary, and the offer
// to run the example.
#include <cstring>

#include "help/help.h"
#include "platform/console/console.h"
#include "platform/process/process.h"
#include "platform/text/ascii.h"
#include "screen/lines.h"

namespace {

bool isPageBreak(const char* r) {
    return std::strstr(r, "pausepause") != nullptr;
}

// The row after the summary marker; the table always holds the marker before its end row.
int findSummaryStart() {
    int i = 0;
    while (std::strstr(msgs[i], "pausesummary") == nullptr) ++i;
    return i + 1;
}

// Waits at the end of a page and starts the next one on screen row 2; Esc ends the program.
void pauseBetweenPages() {
    ln();
    col = 32;
    ln();
    dos::cprintf("%s", "Press any key...");
    col = 1;
    row = 1;
    const int ch = dos::getch();
    dos::clrscr();
    ln();
    if (ch == dos::kEsc) exiter(0);
}

// The boxed question after the last page; returns on Y or y, otherwise the closing notice.
void askForExampleRun() {
    ++row;
    ln();
    printc("╔═════════════════════════════════╗");
    printc("║ Run WORDMILL Example now (Y/N) ?║");
    printc("╚═════════════════════════════════╝");
    // The blank before "?" on the middle row of the box.
    dos::gotoxy(55, dos::wherey() - 1);
    dos::questionAhead();
    const int ch = dos::upperAscii(dos::getch());
    if (ch == 'Y') return;
    giveShareWareMessage();
}

}  // namespace

void giveHelpMessages(int full) {
    row = 1;
    col = 1;
    const int first = full ? 0 : findSummaryStart();
    for (int i = first; !isEndRow(msgs[i]); ++i) {
        if (isPageBreak(msgs[i])) {
            // The summary ends at its page break, left on the screen as it stands.
            if (!full) dos::exit(0);
            pauseBetweenPages();
        } else {
            ln();
            dos::cprintf("%s", msgs[i]);
        }
    }
    askForExampleRun();
}
