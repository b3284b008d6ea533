// The totals panel of the run screen: the grid on rows 8 to 22 and the "Characters Read" box.
#pragma once

// Rows 8 to 22, white on blue; leaves the background blue.
void displayTotalFrame();
// Rows 23 to 25 with the progress cell blank.
void displayProgressBox();
// The twenty counters into their value cells, white on green; leaves the background blue.
void displayTotalValues();
