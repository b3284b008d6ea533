// --watch: after the first pass the totals panel stays live. The patterns are walked again
// whenever a directory they walk changes (inotify), or every second where change notices cannot
// be had; a file whose device, inode, size and modification time are those of a file already
// counted keeps its counts, every other one is counted again. Esc ends the watch; the totals
// are then those of the last complete pass.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "readers/reader.h"
#include "walk/walk.h"

struct WatchSettings {
    std::vector<std::string> patterns;
    walk::Settings walk;               // as the first pass walked them
    bool unicode = false;              // -u
    readers::Settings reading;         // --markdown
    int64_t goal = 0;                  // --goal: words a day (0: none)
    const dos::Stream* log = nullptr;  // the log the record goes to, read for today's words
};

// Watches until Esc (or, headless, until the keys run out), keeping the run's totals and the
// panel up to date. The current directory is the one the first pass started from.
void watchFileSet(const WatchSettings& settings);
