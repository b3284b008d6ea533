// The mail-in envelope sheet and its printout.
#include "help/help.h"
#include "platform/console/console.h"
#include "platform/files/textfile.h"
#include "screen/lines.h"
#include "screen/publisher.h"

// Row 1, with the version the build sets (CMakeLists.txt).
#define WM_ENVELOPE_TITLE \
    "Enclosed is the $5.00 Payment for the ShareWare Program \"WORDMILL " WM_VERSION "\","

// The envelope sheet: rows 0 to 59 are printed, row 59 ends in a form feed that ejects the page.
const Row printMsg[] = {
    "================================================================================",  // 0
    WM_ENVELOPE_TITLE,                                                                   // 1
    "by " WM_PUBLISHER ":",                                                              // 2
    "   ------ fill in below if you would like to be on our mailing list ------",        // 3
    "",                                                                                  // 4
    "Name",                                                                              // 5
    "    -------------------------------------------------------------------------",     // 6
    "Address",                                                                           // 7
    "        ---------------------------------------------------------------------",     // 8
    "",                                                                                  // 9
    "-----------------------------------------------------------------------------",     // 10
    "City",                                                                              // 11
    "    -------------------------------------------------------------------------",     // 12
    "State                                       Zip",                                   // 13
    "     --------------------------------------     -----------------------------",     // 14
    "Telephone",                                                                         // 15
    "         --------------------------------------------------------------------",     // 16
    "Where did you get \"WORDMILL\" ?",                                                  // 17
    "                             ------------------------------------------------",     // 18
    "                                 FOLD HERE FIRST",                                  // 19
    "================================================================================",  // 20
    "                                                               Put Stamp Here",     // 21
    "                                                               The Post Office",    // 22
    "                                                               will not Deliver",   // 23
    "                                                                 mail without",     // 24
    "                                                                   postage",        // 25
    "",                                                                                  // 26
    "",                                                                                  // 27
    "",                                                                                  // 28
    "                            " WM_PUBLISHER,                                         // 29
    "                            " WM_PUBLISHER_STREET,                                  // 30
    "                            " WM_PUBLISHER_TOWN,                                    // 31
    "                            " WM_PUBLISHER_POSTCODE,                                // 32
    "",                                                                                  // 33
    "",                                                                                  // 34
    "",                                                                                  // 35
    "",                                                                                  // 36
    "",                                                                                  // 37
    "",                                                                                  // 38
    "",                                                                                  // 39
    "",                                                                                  // 40
    "================================================================================",  // 41
    "                                FOLD HERE LAST",                                    // 42
    "",                                                                                  // 43
    "",                                                                                  // 44
    "",                                                                                  // 45
    "",                                                                                  // 46
    "",                                                                                  // 47
    "                           FOLD THIS AS THE BACK SIDE",                             // 48
    "",                                                                                  // 49
    "",                                                                                  // 50
    "",                                                                                  // 51
    "                                   THANK YOU!",                                     // 52
    "",                                                                                  // 53
    "",                                                                                  // 54
    "",                                                                                  // 55
    "",                                                                                  // 56
    "",                                                                                  // 57
    "                        TAPE OR STAPLE HERE AND ON EDGES",                          // 58
    "==============================================================================\f",  // 59
    "endend",                                                                            // 60
};

// Works in three stages: the prompt, the opening of the printer and the loop over the rows of
// printMsg. The printer is opened only after the prompt is answered, so Escape leaves before any
// print job is begun. The caller gets no result: a canceled, a failed and a finished print all
// return alike, and only the box left on the screen tells the first two from the third.
void printEnvelope() {
    dos::clrscr();
    // The row is set by hand after the clear, as giveHelpMessages does before its first page, so
    // that the boxes start from a known row and not from where earlier output stopped.
    row = 1;
    // Colors hold for all text written after them until they are set again, so each box sets its
    // own pair first: green for the question, cyan for work under way, red for a print that does
    // not take place.
    dos::textcolor(dos::WHITE);
    dos::textbackground(dos::GREEN);
    printc("┌──────────────────────────────────────────────────────────────────────────┐");
    printc("│Turn your printer on, then press Enter to Print, or press Escape to cancel│");
    printc("└──────────────────────────────────────────────────────────────────────────┘");
    ln();
    ln();

    // Stands between the finished box and the read of the answer, the same order as in
    // askForExampleRun.
    dos::questionAhead();
    const int ch = dos::getch();
    // Only Escape cancels. The answer is not compared with Enter, so every other key value goes on
    // to the printing as well.
    if (ch == dos::kEsc) {
        dos::textcolor(dos::WHITE);
        dos::textbackground(dos::RED);
        printc("┌──────────────┐");
        printc("│Print canceled│");
        printc("└──────────────┘");
        // Returns to the caller and does not end the program, unlike Escape in the help pager,
        // which calls exiter.
        return;
    }

    // From here on the prompt's key has been read; a key found waiting by the loop below counts as
    // a wish to stop the print.
    ln();
    ln();
    dos::textcolor(dos::WHITE);
    dos::textbackground(dos::CYAN);
    printc("╔══════════════════════════════════════════╗");
    printc("║Printing.... Press any key to cancel print║");
    printc("╚══════════════════════════════════════════╝");
    // Reaching the print service can take seconds: the box must be on the screen meanwhile.
    dos::consoleFlush();

    // The printer is opened by its DOS device name and written like a text file, so the loop needs
    // no printer calls of its own.
    dos::Stream* printer = dos::fopen("PRN", "wt");
    // A null stream must be caught here, before the loop hands it to fprintf. The red box then
    // follows the "Printing...." box, which is already on the screen by this time.
    if (printer == nullptr) {
        dos::textcolor(dos::WHITE);
        dos::textbackground(dos::RED);
        ln();
        printc("╔════════════════════════════════════════════╗");
        ln();
        printc("║Printer not ready.. please correct and rerun║");
        ln();
        printc("╚════════════════════════════════════════════╝");
        // No stream is open on this path, so there is nothing to close, and the user has to start
        // the print again: the open is not retried.
        return;
    }

    // A key pressed while printing stays unread, so it skips this row and every later one.
    for (int i = 0; !isEndRow(printMsg[i]); ++i) {
        // The key test runs before each row and does not read the key, and the loop has no break:
        // it still walks on to the "endend" row, but writes nothing more. With a key pressed after
        // row 19 is written, rows 0 to 19 are on the printer and rows 20 to 59 are passed over.
        // The row goes in as an argument of "%s", not as the format, so a percent sign in the
        // sheet would print as itself. The rows hold no line end, so "\n" is added here; an empty
        // row therefore prints as a blank line, which keeps the spacing between the folds.
        if (!dos::kbhit()) dos::fprintf(printer, "%s\n", printMsg[i]);
    }
    // The stream stays open: the process exit that follows finishes the print job.
}
