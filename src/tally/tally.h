// The tally of one file into the run's counters (counters/counters.h).
#pragma once
#include <cstdint>
#include <string_view>

#include "counters/counters.h"

namespace dos {
struct Stream;
}

extern int prevCh;         // the previous character of the current file, 0 at its start
extern int64_t lineChars;  // characters since the last newline of the current file

// Tallies one open stream (or nothing, when file is null) into the counters, refreshing the
// progress cell and polling the keyboard every 1000 characters; Esc ends the program through
// the closing notice. With unicode (-u), the file is read as UTF-8: characters are code points
// and words runs of letters of any script (tally/unicode.h).
void tallyFile(dos::Stream* file, bool unicode = false);

// Opens a match of the walk for tallyFile by its exact name in the current directory
// (dos::fopenEntry). upcoming holds the names of the matches after it there, each ended by a NUL:
// with threads, the pool opens and tallies them ahead while the walk shows and counts this one
// (not with unicode: -u files are read and tallied by the walk's thread, one after the other).
dos::Stream* openMatch(const char* name, std::string_view upcoming, bool unicode = false);
