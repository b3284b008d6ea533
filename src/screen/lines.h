// The cursor model every screen is written through, the row-7 error screen, the exits and the
// closing notice.
#pragma once

namespace dos {
struct Stream;
}

extern int row;  // the row at which the next ln() places the cursor; never clamped
extern int col;  // the column at which ln() places the cursor
extern int ch;   // the last key or character read, shared by every key read of the program
extern dos::Stream* statsFile;  // the open statistics file, or null
extern int closingStatus;       // exit status of the closing notice: 0, or -1 after a failure

// Moves the console cursor to (col, row), then steps row by one.
void ln();
// Centres text on the 80 columns: col := (80 - width) / 2 + 1, ln(), then writes it literally.
void printc(const char* text);
// Ends the program two rows below the console cursor with the given status (low 8 bits).
[[noreturn]] void exiter(int status);
// The row-7 error screen: line1 on row 7, line2 on row 9, "Please correct and try again."
// on row 11, then exiter(-1).
[[noreturn]] void errorScreen(const char* line1, const char* line2);
// The closing notice: the boxed send-to notice, statsFile closed if open, exiter(closingStatus).
[[noreturn]] void giveShareWareMessage();

// The publisher named on the closing notice, the help text and the envelope. Spelled as
// literals so that the fixed rows of the help and envelope tables can be built from them.
#define WM_PUBLISHER "Quillstone Software"
#define WM_PUBLISHER_STREET "88 Tinker Row"
#define WM_PUBLISHER_TOWN "Hollowmere, VT"  // town and state
#define WM_PUBLISHER_POSTCODE "05999"
inline constexpr const char* kPublisher = WM_PUBLISHER;
inline constexpr const char* kPublisherStreet = WM_PUBLISHER_STREET;
inline constexpr const char* kPublisherTown = WM_PUBLISHER_TOWN;
inline constexpr const char* kPublisherPostcode = WM_PUBLISHER_POSTCODE;
