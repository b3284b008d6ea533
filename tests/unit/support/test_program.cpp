/*
 * Resets global state that an earlier test may have changed, and paints the run screen; colours
 * are set before clrscr, which fills with the current ones.
 */
#include "support/test_program.h"

#include "platform/console/console.h"
#include "platform/process/process.h"
#include "statsfile/statsfile.h"
#include "support/test_console.h"
#include "support/test_exit.h"

namespace dos::testing {

void startProgramTest() {
    useTestConsole();
    trapExit(true);
    dos::detail::clearReports();
    statsFile = nullptr;
    closingStatus = 0;
}

void clearToRunScreen() {
    dos::textcolor(dos::WHITE);
    dos::textbackground(dos::BLUE);
    dos::clrscr();
}

}  // namespace dos::testing
