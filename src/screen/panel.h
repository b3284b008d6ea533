// The totals panel of the run screen: the grid on rows 8 to 22 and the "Characters Read" box.
#pragma once
#include <cstdint>

// The last row of the totals panel: the header frame and the panel are rows 1 to this.
constexpr int kPanelLastRow = 22;
// Rows 8 to 22, white on blue; leaves the background blue.
void displayTotalFrame();
// True once the panel has been drawn: the screen then shows the run's totals.
bool totalsOnScreen();
// Rows 23 to 25 with the progress cell blank.
void displayProgressBox();
// The twenty counters into their value cells, white on green; leaves the background blue. Only
// the cells whose value changed since the frame was drawn are written.
void displayTotalValues();
// The "Characters Read" cell shows total, white on cyan, if it does not already; leaves the
// background blue.
void showProgress(int64_t total);
// How many times the progress cell has been written (for tests).
int64_t progressWrites();

// A counter as its 10-character cell field, right-aligned ("%10lld"). A value of more than ten
// digits is shown in thousands (K), millions (M), billions (G), ... with one decimal, cut not
// rounded, so that it still fits: 12345678901 shows as "  12345.6M".
void formatCount(int64_t value, char (&field)[11]);
