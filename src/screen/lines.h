// The cursor model every screen is written through, the row-7 error screen, the exits and the
// closing notice.
#pragma once

extern int row;  // the row at which the next ln() places the cursor; never clamped
extern int col;  // the column at which ln() places the cursor

// Moves the console cursor to (col, row), then steps row by one.
void ln();
// The column at which a text `cells` wide is centred on the 80 columns: (80 - cells) / 2 + 1,
// dividing toward zero, so that a text wider than 81 cells gets a column below 1.
int centredColumn(int cells);
// Centres text on the 80 columns: col := centredColumn(width), ln(), then writes it literally.
void printc(const char* text);
// Ends the program two rows below the console cursor with the given status (low 8 bits).
[[noreturn]] void exiter(int status);
// The row-7 error screen: line1 on row 7, line2 on row 9, "Please correct and try again."
// on row 11, then exiter(-1).
[[noreturn]] void errorScreen(const char* line1, const char* line2);
// The closing notice: the boxed send-to notice, then exiter(status), which closes every open
// stream. The status is 0 unless the run's record could not be saved (-1).
[[noreturn]] void giveShareWareMessage(int status = 0);
