// The command line: the slot table of file patterns and the option settings.
#pragma once
#include <string>
#include <vector>

constexpr int kSlots = 30;  // arguments taken before "--"

// What the command line asks for. Built by getArguments; the run and the statistics file read it.
struct Options {
    // Slot 0 unused; slots 1 on: upper-cased file patterns, or empty. Always at least 31 entries;
    // more only when "--" brings more than 30 arguments.
    std::vector<std::string> list = std::vector<std::string>(kSlots + 1);
    std::string statsFileName = "NULL";  // the -o name as typed; "NULL" without -o
    std::string noteString;              // the -n note as typed, at most kNoteCells characters
    int writeOutputFile = 1;             // 1 while an output file is wanted
    int delimitedOutput = 0;             // 1 with -d: comma-separated record
    int suppressWarning = 0;             // 1 with -s: append to an existing file without asking
    int unicodeCounts = 0;  // 1 with -u: characters and words of UTF-8 text (tally/unicode.h)
    int argumentCount = 0;  // arguments after a joined -nNote word is split: the last slot in use
    bool envelopeAsked = false;  // PRINT: the envelope printout instead of a run
    // --exclude: patterns of names and paths the walk leaves out, as typed.
    std::vector<std::string> exclude;
};

// The file patterns of slots 1 to argumentCount in order, the empty slots left out.
inline std::vector<std::string> filePatterns(const Options& options) {
    std::vector<std::string> patterns;
    for (int slot = 1;
         slot <= options.argumentCount && slot < static_cast<int>(options.list.size()); ++slot)
        if (!options.list[slot].empty()) patterns.push_back(options.list[slot]);
    return patterns;
}

// The options from arguments 1 to count, or the end of the program on a command-line error
// (an error screen and status 255; an unknown option, status 2). With PRINT the later arguments
// are left unread and envelopeAsked is set.
// An option counts only at the start of an argument: -oFILE (--output=FILE, --output FILE),
// -d... (--delimited), -n NOTE (-nNOTE, --note=NOTE, --note NOTE), -s... (--no-confirm), -u...
// (--unicode), in either case for the letters, --exclude=PATTERN (--exclude PATTERN,
// repeatable); the "/" forms when no other "/" follows. PRINT counts only as a whole argument.
// A word -nNote (as the shell delivers -n"Note") counts as the two arguments -n and Note,
// --output FILE and --note NOTE as two, and empty words as none, so slots 1 to argumentCount,
// not 1 to count, hold the patterns. More than 30 arguments before a lone "--" are refused on
// the error screen. Every argument after "--" is a slot as typed (upper-cased): never an option
// or PRINT, of any length and number.
[[nodiscard]] Options getArguments(int count, char** arguments);

// True for a log name that stands for the null device: NUL or NULL, in any case, with any
// extension, in any directory. Such a log is not written.
bool namesNullDevice(const std::string& name);

// What the command line asks for before any screen is shown.
enum class LineMode {
    Screen,   // the program with its screens
    Help,     // --help or -h: the usage text on standard output
    Version,  // --version: the name and version on standard output
    Usage,    // a usage error: the message, then status 2
};
struct LineCheck {
    LineMode mode = LineMode::Screen;
    std::string message;  // with Usage: the lines for standard error, each ended by "\n"
};
// The first argument before "--" that names a whole-argument mode or is no option at all
// decides; the value of an option (the note after -n) is never looked at.
LineCheck checkCommandLine(int argc, char** argv);
