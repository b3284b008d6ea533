// The run's twenty counters and the per-character tally of one file.
#pragma once
#include <cstdint>

namespace dos {
struct Stream;
}

// Totals over all files of the run, in the order the grid and the record present them.
// Signed 64-bit, so that a run over many gigabytes stays exact.
extern int64_t totchars;    // characters delivered, newlines excepted
extern int64_t totwords;    // words: letters ended by a non-letter, or by the end of a file
extern int64_t totlines;    // newlines
extern int64_t totfiles;    // files visited by the walk, also those that could not be opened
extern int64_t totcommas;   // ,
extern int64_t totperiods;  // .
extern int64_t tottabs;     // tab
extern int64_t totcolon;    // :
extern int64_t totquest;    // ?
extern int64_t totblanks;   // newlines that end an empty line
extern int64_t totequal;    // =
extern int64_t totplus;     // +
extern int64_t totminus;    // -
extern int64_t totexcla;    // !
extern int64_t totspaces;   // space
extern int64_t totccom;     // /* openers
extern int64_t totbraces;   // {
extern int64_t totpascom;   // (* openers
extern int64_t totpaseq;    // :=
extern int64_t totsemis;    // ;

extern int prevCh;         // the previous character of the current file, 0 at its start
extern int64_t lineChars;  // characters since the last newline of the current file

// Sets all twenty counters to 0; once per run.
void zeroCounters();
// Tallies one open stream (or nothing, when file is null) into the counters, refreshing the
// progress cell and polling the keyboard every 1000 characters; Esc ends the program through
// the closing notice.
void tallyFile(dos::Stream* file);
