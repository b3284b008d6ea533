// The rows a watch shows below the totals panel (rows 23 to 25, where the progress box stands
// while files are read).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct WatchFigures {
    int64_t sinceStart = 0;           // words added since the watch began
    std::optional<int64_t> today;     // words added today, with a log
    std::optional<int64_t> goalLeft;  // words still to add today for --goal (0: reached)
    std::string polling;              // why the files are checked every second; empty otherwise
};

// Rows 23 to 25: "Watching for changes - Esc ends" and the figures; leaves the background blue.
void showWatchRows(const WatchFigures& f);
// The name of the file last counted again on row 6, as a match is shown while it is read.
void showWatchedFile(const std::string& name);
