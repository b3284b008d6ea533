// The command line: one table of options, read once into the Options value every mode receives.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The arguments a screen run takes before "--": the slots of its table.
constexpr int kArgumentSlots = 30;
// The characters an argument of a screen run holds before "--".
constexpr int kMaxArgumentLength = 64;

// What the program does, as its mode options choose it.
enum class Mode {
    run,      // the program with its screens
    report,   // --report: a row per file on standard output, no screen
    history,  // --history: the log read back
    text,     // --text: the text that is counted, file by file
};

// What the screen run's command line ends in instead of a run: the first of these met, in the
// order of its rules (the arguments counted, then measured, then each read in turn).
enum class ArgumentProblem {
    none,
    tooManyArguments,  // more than kArgumentSlots before "--"
    argumentTooLong,   // one longer than kMaxArgumentLength characters before "--"
    noStatsFileName,   // -o with nothing after it in the same argument
    noNote,            // -n with an empty note, or a -n argument longer than the option
};

enum class OutputFormat { table, csv, json };
// --color: whether the screen is drawn in colour.
enum class ColorWhen {
    automatic,  // when the terminal has colours and NO_COLOR is not set
    always,     // whenever the output is a terminal that can show them, and in a coloured dump
    never,      // never: highlights in reverse video
};

// What the command line asks for. Built by getArguments; every mode reads it.
struct Options {
    Mode mode = Mode::run;
    bool helpAsked = false;     // --help, -h: the usage text
    bool versionAsked = false;  // --version
    // A usage error (status 2): the reason, without "wordmill: "; empty when there is none.
    std::string usageError;
    // Lines for standard error that change nothing (did you mean -oNAME?), without "wordmill: ".
    std::vector<std::string> hints;
    int givenArguments = 0;  // the arguments that are not empty ("" is no argument)

    // A run and --report.
    // Slot 0 unused; slots 1 on: upper-cased file patterns, or empty. Always at least 31 entries;
    // more when the command line has more arguments.
    std::vector<std::string> list = std::vector<std::string>(kArgumentSlots + 1);
    // The same slots as typed (not upper-cased): what the walk searches for and what messages,
    // the report's rows and its JSON name. Empty where list is.
    std::vector<std::string> typed = std::vector<std::string>(kArgumentSlots + 1);
    int argumentCount = 0;  // arguments after a joined -nNote word is split: the last slot in use
    int argumentsBeforeEnd = 0;          // of those, the ones before "--"
    std::string statsFileName = "NULL";  // the -o name as typed; "NULL" without -o
    std::string noteString;              // the -n note as typed, at most kNoteCells characters
    int writeOutputFile = 1;             // 1 while an output file is wanted
    int delimitedOutput = 0;             // 1 with -d: comma-separated record
    int suppressWarning = 0;             // 1 with -s: append to an existing file without asking
    int unicodeCounts = 0;       // 1 with -u: characters and words of UTF-8 text (tally/unicode.h)
    bool envelopeAsked = false;  // PRINT: the envelope printout instead of a run
    // The screen run's command-line error, with the argument it is about (tooManyArguments:
    // the first one too many).
    ArgumentProblem problem = ArgumentProblem::none;
    std::string problemArgument;
    std::vector<std::string> exclude;  // --exclude: names and paths the walk leaves out, as typed
    // --markdown: files with a Markdown name read as the text of their page (1), with their code
    // blocks (2, --markdown=code); 0 without.
    int markdown = 0;
    bool noIgnore = false;  // --no-ignore: the files git ignores are walked too
    bool watch = false;     // --watch: the panel stays live after the first pass (run/watch.h)

    // --report and --history.
    OutputFormat format = OutputFormat::table;
    bool summary = false;    // --summary: the totals only
    std::string columns;     // --columns=LIST as typed; empty when not given
    bool crlf = false;       // --crlf: CSV lines end in CR LF, not LF
    std::string files0From;  // --files0-from=F: names ended by NULs, "-" standard input
    std::string log;         // --history: the LOG as typed
    bool runs = false;       // --runs
    bool days = false;       // --days
    int64_t goal = 0;        // --goal=N, 0 without (also --watch's goal for today)
    ColorWhen color = ColorWhen::automatic;

    // --history's target: --target=N (0 without), and as typed, for the history to read,
    // --deadline=YYYY-MM-DD and --writing-days=mon,tue,...
    int64_t target = 0;
    std::string deadline;
    std::string writingDays;
};

// The file patterns of slots 1 to argumentCount in order, as typed, the empty slots left out.
inline std::vector<std::string> filePatterns(const Options& options) {
    std::vector<std::string> patterns;
    for (int slot = 1;
         slot <= options.argumentCount && slot < static_cast<int>(options.list.size()); ++slot) {
        if (options.list[slot].empty()) continue;
        const bool typed =
            slot < static_cast<int>(options.typed.size()) && !options.typed[slot].empty();
        patterns.push_back(typed ? options.typed[slot] : options.list[slot]);
    }
    return patterns;
}

// Reads arguments 1 to count once, through the option table, into the Options of the mode they
// choose. Ends nothing and shows nothing: a usage error is in usageError, a screen run's
// command-line error in problem, PRINT in envelopeAsked (later arguments unread).
// An option counts only at the start of an argument: the letter forms -X and /X in either case
// ("/" when no other "/" follows; -oFILE carries its value, -n takes the next argument, the
// others ignore the rest of theirs) and the long forms --name, --name=VALUE, --name VALUE.
// PRINT counts only as a whole argument. A word -nNote (as the shell delivers -n"Note") counts
// as the two arguments -n and Note, --output FILE and --note NOTE as two, and empty words as
// none, so slots 1 to argumentCount, not 1 to count, hold the patterns. The value of an option
// is never read as an option, and every argument after "--" is a slot as typed (upper-cased).
// Only a screen run has limits: kArgumentSlots arguments before "--", each of at most
// kMaxArgumentLength characters.
[[nodiscard]] Options getArguments(int count, char** arguments);

// Ends the program on the error screen of options.problem (status 255, its message also on
// standard error); returns when there is none.
void refuseArguments(const Options& options);

// True for a log name that stands for the null device: NUL or NULL, in any case, with any
// extension, in any directory. Such a log is not written.
bool namesNullDevice(const std::string& name);
