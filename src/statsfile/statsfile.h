// The statistics file: opened or created before the run, one record appended at its end.
#pragma once

struct Options;
namespace dos {
struct Stream;
}

extern dos::Stream* statsFile;  // the open statistics file, or null
// The exit status the closing notice ends the run with: 0, or -1 once the record could not be
// saved.
extern int closingStatus;
extern int appendOpenError;  // errno of a failed append open of an existing file, else 0

// Opens the -o file into statsFile: creates a missing one under its name as typed, appends to an
// existing one (found regardless of case) after the Y/N question (none with -s); may end the
// program with status 255.
void openOrCreateStatsFile(const Options& options);
// Closes statsFile if it is open.
void closeStatsFile();
// Appends the dated record of the run's totals to statsFile and closes it. When the record
// cannot be saved, says so on row 6 and sets closingStatus to -1.
void writeStatsRecord(const Options& options);
