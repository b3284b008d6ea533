// The command line: the slot table of file specifications and the option settings.
#pragma once
#include <string>
#include <vector>

constexpr int kSlots = 30;      // arguments taken before "--"
constexpr int kNoteCells = 20;  // characters of the -n note that are kept

// Slot 0 unused; slots 1 on: upper-cased file specs, or empty. Always at least 31 entries;
// more only when "--" brings more than 30 arguments.
extern std::vector<std::string> list;
extern std::string statsFileName;  // the -o name, upper-cased; "NULL" without -o
extern std::string noteString;     // the -n note as typed, at most kNoteCells characters
extern int writeOutputFile;        // 1 while an output file is wanted
extern int delimitedOutput;        // 1 with -d: comma-separated record
extern int suppressWarning;        // 1 with -s: append to an existing file without asking
extern int argumentCount;  // arguments after a joined -nNote word is split: the last slot in use

// Fills the slot table and the settings from arguments 1 to count, or ends the program on a
// command-line error (status 255). Returns true as soon as a slot holds PRINT (the envelope
// printout is asked for; the later slots are left unread), false otherwise.
// A word -nNote (as the shell delivers -n"Note") counts as the two arguments -n and Note, and
// empty words count as none, so slots 1 to argumentCount, not 1 to count, hold the patterns.
// More than 30 arguments before a lone "--" are refused on the error screen. Every argument after
// "--" is a slot as typed (upper-cased): never an option or PRINT, of any length and number.
[[nodiscard]] bool getArguments(int count, char** arguments);
