// The in-memory test front end of the console: scripted keys and an inspectable model.
#pragma once
#include <string>
#include <vector>

namespace dos::testing {

// Switches to the test front end: nothing is shown anywhere; the model is cleared to blank
// white-on-black cells, the cursor to (1, 1), colours white on black, no keys waiting.
void useTestConsole();
// Switches to the headless front end with keys read from inFd and screens written to outFd;
// the model is cleared as by useTestConsole.
void useHeadlessConsole(int inFd, int outFd);
// Appends keys (one byte one key) to the script. Once the script is used up, kbhit is false
// and getch answers 13 (Enter), as the headless front end does.
void pushKeys(const std::string& keys);
// Keys of the script not read yet.
int keysLeft();
// How many times getch waited (read a key), scripted or answered with Enter.
int keyWaits();
// The screen (as screenDump gives it) at each getch, in order, taken before the key is read.
const std::vector<std::string>& waitScreens();

struct Cell {
    char32_t ch;  // Unicode code point shown in the cell (kRightHalf for a wide one's second)
    int fg;       // PC colour number
    int bg;
};
Cell cellAt(int x, int y);
// Row y as UTF-8 text, all 80 cells (trailing blanks kept), each character once with its marks.
std::string rowText(int y);
// The 25 rows as the headless front end writes them: trailing blanks removed, each ended by
// "\n", then a line holding one form feed.
std::string screenDump();

}  // namespace dos::testing
