// The text console: one 80 x 25 cell model (character and colours per cell) with the
// behaviour of a PC text screen. Front ends (terminal, headless, test) only show the
// model and supply keys; every program screen is written through these functions.
#pragma once
#include <string>
#include <vector>

#include "platform/console/keys.h"
#include "platform/text/celltext.h"

namespace dos {

// PC text-mode colour numbers.
enum Colour {
    BLACK = 0,
    BLUE = 1,
    GREEN = 2,
    CYAN = 3,
    RED = 4,
    MAGENTA = 5,
    BROWN = 6,
    LIGHTGRAY = 7,
    WHITE = 15
};

// Picks the front end: the terminal when standard input and output are both terminals,
// headless otherwise. Called once by main before any other console call; a console call
// made before it starts the headless front end. A standard descriptor (0, 1, 2) that is
// closed is first opened on /dev/null, so that no file the program opens takes its place.
// colours: automatic (on a terminal that has colours, unless NO_COLOR is set), always (also
// with NO_COLOR, and in screens written as text: with SGR escapes) or never (reverse video).
enum class ScreenColours { automatic, always, never };
void consoleStart(ScreenColours colours = ScreenColours::automatic);
// Instead of consoleStart, for output that is not a screen: the screen is kept but never shown,
// no key is read and every key wait is answered with Enter. The signals that end the program
// end it as after consoleStart.
void consoleStartSilent();
// True when standard input was closed when the program started: it reads since as /dev/null,
// so that a report of "-" says so instead of counting an empty file.
bool standardInputWasClosed();

// Output window; the program only ever uses the whole screen (1, 1, 80, 25).
void window(int left, int top, int right, int bottom);
void textcolor(int colour);
void textbackground(int colour);
// Fills the window with blanks in the current colours; cursor to column 1, row 1.
void clrscr();
// Moves the cursor; a position outside the window is ignored.
void gotoxy(int x, int y);
int wherex();
int wherey();
// printf-style output at the cursor in the current colours. UTF-8 text shows one cell per
// character, two for a wide one, with the marks that combine with it; a control byte or an
// invalid byte shows as its CP437 glyph. Wraps at column 80 (a wide character that would stand
// across it leaves a blank there), scrolls past row 25 (new bottom row blank in the current
// colours). Returns the number of cells written.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes length printable ASCII characters at the cursor as cprintf would, without formatting
// or decoding (for values redrawn often).
void cputsAscii(const char* text, int length);
// A text cut into its cells once, for a text written again and again (a frame row).
struct DecodedText {
    explicit DecodedText(const char* text);
    std::vector<detail::Glyph> glyphs;
};
// Writes the text at the cursor as cprintf("%s", text) would; returns the number of cells.
int cputDecoded(const DecodedText& text);
// Blanks from the cursor to column 80 in the current background; the cursor stays.
void clreol();
// True while a key is waiting; reads nothing.
int kbhit();
// Shows the screen, then waits until a key is waiting, fd (when not -1) can be read, or
// timeoutMs milliseconds pass (-1: no limit); reads no key. Says which (Waited, keys.h); kNoKeys
// when no key can come any more (headless input used up). Uses no processor while it waits.
int waitForKeyOr(int fd, int timeoutMs);
// Waits for one key, without echo. Esc reads as kEsc; special keys (arrows, function keys)
// read as 0.
int getch();
// Before a question that waits for the user's key: when no key is read because standard output
// is not a terminal (and the keys would come from the terminal on standard input), says so in
// one line on standard error, once a run.
void questionAhead();
// False when the last getch answered the wait with Enter by itself: no key could come (input
// used up, or a terminal that is not read).
bool keyWasTyped();

// Keeps rows 1 to `rows` of the screen as it stands now: a terminal shows them again when it is
// given back, above the last screen's rows from its first that is not blank. Headless output
// does not change.
void keepScreen(int rows);
// Sends the model to the front end now (the terminal otherwise refreshes at most every ~30 ms).
void consoleFlush();
// Shows the last screen for good and gives the terminal back. Called by dos::exit.
void consoleEnd();

}  // namespace dos
