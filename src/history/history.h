// The statistics log read back: its records parsed, then shown as a writer's daily view (a
// table of days or of runs, a summary with the streaks, a chart of the words added), or written
// as CSV or JSON.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "counters/counters.h"

struct Options;

namespace history {

// The twenty totals of a record, in the order the record lists them: kCharacters, kWords, ...
using Count = counters::Counter;
using enum counters::Counter;
inline constexpr int kCountCount = counters::kCounterCount;

struct Record {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    std::array<int64_t, kCountCount> counts{};
    std::string note;  // as typed: quotes undoubled, padding kept
};

// One line of the log without its line feed; a carriage return before the line feed may still
// end it. Either record form; nothing else is a record.
std::optional<Record> parseRecord(std::string_view line);

struct Log {
    std::vector<Record> records;   // in file order
    std::vector<size_t> badLines;  // 1-based numbers of lines that are not records
};

// Every line of a log's bytes (LF or CR LF ends, the last line's end optional).
Log parseLog(std::string_view bytes);

// The note as stored: trailing blanks removed.
std::string_view trimmedNote(const Record& r);

// A calendar date as the number of days since 1970-01-01.
using DayNumber = int64_t;
DayNumber dayNumber(int year, int month, int day);
DayNumber dayNumber(const Record& r);

// A difference of two totals, which may not fit in 64 bits.
using Difference = __int128;

// A calendar day that has records.
struct Day {
    DayNumber number = 0;
    size_t first = 0, runs = 0;  // its records: records[first] to records[first + runs - 1]
    // Its last record that found files: the words, characters, lines and files at the day's end.
    std::optional<size_t> last;
    // Words against the last record with files of an earlier day; none on the first such day.
    std::optional<Difference> added;
    std::string_view note;  // its last note that is not empty, trimmed
};

// The records in order of their dates (a day's records in file order), each with the words it
// added, and the days they fall on. A record whose Files count is 0 (a run that matched no
// file) adds nothing: the words are taken against the last record that found files.
struct Timeline {
    std::vector<Record> records;
    std::vector<std::optional<Difference>> added;  // per record; none for the first with files
    std::vector<Day> days;
};
// records must not be empty.
Timeline timelineOf(std::vector<Record> records);

// Whether a day added at least the goal (goal > 0); none for a day without words added.
std::optional<bool> goalReached(const Day& d, int64_t goal);
// What a day counts for a streak: words added, or the goal reached when there is one (goal > 0).
bool counts(const Day& d, int64_t goal);

struct Summary {
    size_t runs = 0, runsWithoutFiles = 0;
    int64_t daysSpanned = 0;  // the days after the first, to the last
    int64_t daysWritten = 0;  // days with words added
    std::optional<Difference> wordsAdded;
    std::optional<size_t> bestDay;  // index into days: the most words added, the earliest on a tie
    std::optional<size_t> today;    // index into days when today has records
    std::optional<Difference> todayAdded;
    int64_t goal = 0, goalDays = 0;  // the goal (0: none) and the days that reached it
    Difference goalLeft = 0;         // words still to add today for the goal
    // Consecutive calendar days that count (see counts()): the run ending today, or yesterday
    // while today does not count yet; the longest run and its last day.
    int64_t streak = 0, longestStreak = 0;
    DayNumber longestEnd = 0;
};
Summary summarize(const Timeline& p, DayNumber today, int64_t goal);

// How the views may be drawn.
struct Shape {
    int width = 80;       // columns of a line, at most
    int rows = 38;        // bars before days are grouped by week, month, then year
    bool unicode = true;  // block characters and an ellipsis, otherwise ASCII
};

// Each ends with a newline. The tables fit the width: the note is shortened, and left out below
// 60 columns.
std::string dayTable(const Timeline& p, int64_t goal, const Shape& shape);
std::string runTable(const Timeline& p, const Shape& shape);
std::string summaryText(const Timeline& p, const Summary& s);
std::string chart(const Timeline& p, const Shape& shape);

// CSV (RFC 4180; LF line ends, CR LF with crlf): one row per record, or per day with the day
// table's columns.
std::string csvRuns(const Timeline& p, bool crlf = false);
std::string csvDays(const Timeline& p, int64_t goal, bool crlf = false);
// The records, the days and the summary as one JSON document.
std::string json(const Timeline& p, const Summary& s);

// Whether the command line asks for the history: --history (or --history=LOG) before any "--".
// wordmill --history LOG [options], read into options by the command line: writes to standard
// output and error; returns the exit status. A usage error or --help of these options is
// written here, with the history's usage line.
int historyMain(const Options& options);

}  // namespace history
