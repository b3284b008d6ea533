// The run's twenty counters, listed once. Each has its global, the tag the statistics record
// gives it, its place in the grid of the totals panel (column 0 to 2, row 0 to 6) with the label
// there, and the character it counts (0 for the counters that follow rules of their own). The
// globals, the tally's slots, the grid, the record writer and reader and the tests are built
// from this list, in its order: the order of the record.
#pragma once
#include <array>
#include <cstdint>

// X(id, global, tag, column, row, label, character, name), name being the counter's name in CSV
// headers and JSON keys. The counters with no character: characters are those delivered,
// newlines excepted; words are letters ended by a non-letter or by the end of a file; files are
// those the walk visits, also those that could not be opened; blank lines are newlines that end
// an empty line; the comments and ":=" count the pairs "/*", "(*", ":=".
#define WM_COUNTERS(X)                                                                 \
    X(kCharacters, totchars, "[Ch]:", 0, 0, " Characters ", 0, "characters")           \
    X(kWords, totwords, "[Wd]:", 0, 1, " Words      ", 0, "words")                     \
    X(kLines, totlines, "[Ln]:", 0, 2, " Lines      ", '\n', "lines")                  \
    X(kFiles, totfiles, "[Fl]:", 0, 3, " Files      ", 0, "files")                     \
    X(kCommas, totcommas, "[com]:", 0, 4, " Commas     ", ',', "commas")               \
    X(kPeriods, totperiods, "[.]:", 0, 5, " Periods    ", '.', "periods")              \
    X(kTabs, tottabs, "[T]:", 0, 6, " tabs       ", '\t', "tabs")                      \
    X(kColons, totcolon, "[:]:", 1, 0, "      :     ", ':', "colons")                  \
    X(kQuestions, totquest, "[?]:", 1, 1, "      ?     ", '?', "questions")            \
    X(kBlankLines, totblanks, "[BL]:", 1, 2, " blank lines", 0, "blank_lines")         \
    X(kEquals, totequal, "[=]:", 1, 3, "      =     ", '=', "equals")                  \
    X(kPlus, totplus, "[+]:", 1, 4, "      +     ", '+', "plus")                       \
    X(kMinus, totminus, "[-]:", 1, 5, "      -     ", '-', "minus")                    \
    X(kExclamations, totexcla, "[!]:", 1, 6, "      !     ", '!', "exclamations")      \
    X(kSpaces, totspaces, "[SP]:", 2, 0, "   spaces   ", ' ', "spaces")                \
    X(kCComments, totccom, "[/*]:", 2, 2, "c /*...*/   ", 0, "c_comments")             \
    X(kBraces, totbraces, "[{}]:", 2, 3, "c/pascal{..}", '{', "braces")                \
    X(kPascalComments, totpascom, "[(*]:", 2, 4, "pascal(*..*)", 0, "pascal_comments") \
    X(kAssignments, totpaseq, "[:=]:", 2, 5, "pascal   := ", 0, "assignments")         \
    X(kSemicolons, totsemis, "[semi]:", 2, 6, "c/pascal ;  ", ';', "semicolons")

namespace counters {

enum Counter : uint8_t {
#define WM_COUNTER_ID(id, ...) id,
    WM_COUNTERS(WM_COUNTER_ID)
#undef WM_COUNTER_ID
        kCounterCount
};

struct CounterInfo {
    const char* global;       // the name of its global, "totchars"
    const char* tag;          // in the record, before the value
    int column, row;          // its value cell in the grid
    const char* label;        // the 12 cells left of its value cell
    unsigned char character;  // the character counted, or 0
    const char* name;         // in CSV headers and JSON keys: "characters", "blank_lines"
};

inline constexpr CounterInfo kTable[kCounterCount] = {
#define WM_COUNTER_INFO(id, global, tag, column, row, label, character, name) \
    {#global, tag, column, row, label, character, name},
    WM_COUNTERS(WM_COUNTER_INFO)
#undef WM_COUNTER_INFO
};

// How many counters count one character each.
constexpr int characterCounters() {
    int n = 0;
    for (const CounterInfo& c : kTable) n += c.character != 0;
    return n;
}

// A counter set value: a count for each counter, in the table's order (the counts of a file, or
// totals).
using Counts = std::array<int64_t, kCounterCount>;

// Adds each count of from to its counter in to.
inline void addCounts(Counts& to, const Counts& from) {
    for (int k = 0; k < kCounterCount; ++k) to[k] += from[k];
}

}  // namespace counters

// Totals over all files of the run, by counter. Signed 64-bit, so that a run over many gigabytes
// stays exact.
extern counters::Counts totals;
// Each total under the name of its global.
#define WM_COUNTER_GLOBAL(id, global, ...) inline int64_t& global = totals[counters::id];
WM_COUNTERS(WM_COUNTER_GLOBAL)
#undef WM_COUNTER_GLOBAL

// The note of a record: at most this many characters, padded to as many in the record.
constexpr int kNoteCells = 20;

// Sets all twenty counters to 0; once per run.
void zeroCounters();
