// The statistics log read back: its records parsed, then shown as a writer's daily view (a
// table of days or of runs, a summary with the streaks, a chart of the words added), or written
// as CSV or JSON.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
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

// A reading of a line that reuses the note's room; false when the line is no record.
bool parseRecord(std::string_view line, Record& r);

// A calendar date as the number of days since 1970-01-01.
using DayNumber = int64_t;
DayNumber dayNumber(int year, int month, int day);
DayNumber dayNumber(const Record& r);

// The records of a log as they are kept: a few bytes of time and place each, and the note
// (trimmed) and the twenty totals packed in one buffer, so that a log of any length takes about
// a quarter of its own size.
class Records {
  public:
    // Makes room for the records of a log of that many bytes (address space only: the pages
    // are taken as records fill them).
    void reserveFor(size_t logBytes);
    void add(const Record& r);
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    DayNumber day(size_t i) const { return entries_[i].day; }
    int hour(size_t i) const { return entries_[i].minute / 60; }
    int minute(size_t i) const { return entries_[i].minute % 60; }
    int64_t count(size_t i, Count c) const;
    std::array<int64_t, kCountCount> counts(size_t i) const;
    // The note as typed (quotes undoubled), its trailing blanks removed.
    std::string_view note(size_t i) const;
    // Record i unpacked, its note without the trailing blanks.
    Record at(size_t i) const;

    // In order of their dates; records of one day keep their order.
    void sortByDate();

  private:
    struct Entry {
        uint64_t at;        // where its note starts in bytes_; the totals follow it
        int32_t day;        // DayNumber
        uint16_t minute;    // of the day
        uint8_t noteBytes;  // at most twenty characters of four bytes
    };
    std::vector<Entry> entries_;
    std::string bytes_;
};

struct Log {
    Records records;               // in file order
    std::vector<size_t> badLines;  // 1-based numbers of lines that are not records
};

// Reads a log as its bytes come, in pieces of any size: each record is added to the records,
// and each line that is not one is reported by its 1-based number. A line longer than any
// record is not held whole: it is skipped as it comes.
class LogReader {
  public:
    using BadLine = void (*)(void* context, size_t line);
    LogReader(Records& into, BadLine bad, void* context)
        : into_(into), bad_(bad), context_(context) {}
    void feed(std::string_view bytes);
    // The last line, when the log does not end with a line end.
    void end();

  private:
    void line(std::string_view text);
    Records& into_;
    BadLine bad_;
    void* context_;
    std::string partial_;   // the start of a line that the next bytes go on with
    bool tooLong_ = false;  // the line at hand is longer than any record
    size_t number_ = 0;     // of the last line taken
    Record scratch_;
};

// Every line of a log's bytes (LF or CR LF ends, the last line's end optional).
Log parseLog(std::string_view bytes);

// The note as stored: trailing blanks removed.
std::string_view trimmedNote(const Record& r);

// A difference of two totals, which may not fit in 64 bits.
using Difference = __int128;

// A calendar day that has records.
struct Day {
    DayNumber number = 0;
    size_t first = 0, runs = 0;  // its records: records[first] to records[first + runs - 1]
    // Its last record that found files: the words, characters, lines and files at the day's end.
    std::optional<size_t> last;
    // The last record that found files on this day or before.
    std::optional<size_t> lastSoFar;
    // Words against the last record with files of an earlier day; none on the first such day.
    std::optional<Difference> added;
    std::string_view note;  // its last note that is not empty, trimmed
};

// The records in order of their dates (a day's records in file order), each with the words it
// added, and the days they fall on. A record whose Files count is 0 (a run that matched no
// file) adds nothing: the words are taken against the last record that found files.
struct Timeline {
    Records records;
    std::vector<Day> days;

    // The words record i added; none for a record without files and for the first with files.
    std::optional<Difference> added(size_t i) const;
    // Per record: 1 + the index of the last record with files before it, or 0 for none.
    std::vector<size_t> base;
};
// records must not be empty.
Timeline timelineOf(Records records);
Timeline timelineOf(const std::vector<Record>& records);

// Whether a day added at least the goal (goal > 0); none for a day without words added.
std::optional<bool> goalReached(const Day& d, int64_t goal);
// What a day counts for a streak: words added, or the goal reached when there is one (goal > 0).
bool counts(const Day& d, int64_t goal);

// A target of words in all, by a deadline, written on some days of the week.
struct Plan {
    int64_t target = 0;  // 0: none
    std::optional<DayNumber> deadline;
    // The days of the week that are written on, Monday first; every day unless told.
    std::array<bool, 7> writingDays{true, true, true, true, true, true, true};
};

// The values of the plan's options; none when the text is not one.
// A date as 2026-12-31.
std::optional<DayNumber> dateOf(std::string_view text);
// Days of the week by their first three letters, in any case, separated by commas; a range
// such as mon-fri takes the days from one to the other.
std::optional<std::array<bool, 7>> writingDaysOf(std::string_view text);

// The day of the week, Monday 0 to Sunday 6.
int weekday(DayNumber d);
// The writing days from a to b, both included (0 when b < a).
int64_t writingDaysBetween(const Plan& plan, DayNumber a, DayNumber b);

// Where a plan stands at the end of a day (today, or a day of the log). A day counts as a
// writing day left when it is a writing day and the deadline is that day or later; the day
// itself is not over, so it is counted too.
struct Standing {
    DayNumber day = 0;
    Difference words = 0;   // at the end of the day: its last record with files, or an earlier one
    Difference needed = 0;  // words still to write for the target, at least 0
    bool reached = false, deadlinePassed = false;
    std::optional<int64_t> daysLeft;         // writing days from the day to the deadline
    std::optional<Difference> neededPerDay;  // rounded up; none when no day is left or reached
    // The words added per writing day over the last 7 and 28 days (the day and those before,
    // from the day after the log's first), and the day the target is reached at that pace,
    // counting the day itself: none without a writing day in the window (perDay) or when the
    // pace does not reach it before the year 10000 (reachedOn).
    struct Pace {
        int days = 0;
        std::optional<double> perDay;
        std::optional<DayNumber> reachedOn;
    };
    std::array<Pace, 2> pace{Pace{7, {}, {}}, Pace{28, {}, {}}};
};
// plan.target must be more than 0.
Standing standingOf(const Timeline& p, const Plan& plan, DayNumber day);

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
    // With a target: the plan, and where it stands today.
    Plan plan;
    std::optional<Standing> standing;
};
Summary summarize(const Timeline& p, DayNumber today, int64_t goal, const Plan& plan = {});

// How the views may be drawn.
struct Shape {
    int width = 80;       // columns of a line, at most
    int rows = 38;        // bars before days are grouped by week, month, then year
    bool unicode = true;  // block characters and an ellipsis, otherwise ASCII
};

// Where a view is written: kept whole (text()), or written on to a file as it grows, so that a
// view of any length takes little memory.
class Output {
  public:
    Output() = default;
    explicit Output(std::FILE* file) : file_(file) {}
    Output& operator+=(std::string_view s) {
        text_ += s;
        if (file_ != nullptr && text_.size() >= kPiece) drain();
        return *this;
    }
    Output& operator+=(char c) { return *this += std::string_view(&c, 1); }
    // Writes what is left and flushes the file; false when a write failed (errno says why).
    bool finish();
    const std::string& text() const { return text_; }

  private:
    static constexpr size_t kPiece = 1 << 16;
    void drain();
    std::FILE* file_ = nullptr;
    std::string text_;
    int error_ = 0;  // of the first write that failed
};

// Each ends with a newline. The tables fit the width: the note is shortened, and left out below
// 60 columns.
void dayTable(const Timeline& p, int64_t goal, const Shape& shape, Output& out);
void runTable(const Timeline& p, const Shape& shape, Output& out);
std::string summaryText(const Timeline& p, const Summary& s);
// With a summary whose target has a deadline ahead, the pace needed is marked on each bar.
std::string chart(const Timeline& p, const Shape& shape, const Summary* summary = nullptr);

// CSV (RFC 4180; LF line ends, CR LF with crlf): one row per record, or per day with the day
// table's columns and, with a target, where it stood at the end of each day.
void csvRuns(const Timeline& p, bool crlf, Output& out);
void csvDays(const Timeline& p, int64_t goal, const Plan& plan, bool crlf, Output& out);
// The records, the days and the summary as one JSON document.
void json(const Timeline& p, const Summary& s, Output& out);

// The views above kept whole.
std::string dayTable(const Timeline& p, int64_t goal, const Shape& shape);
std::string runTable(const Timeline& p, const Shape& shape);
std::string csvRuns(const Timeline& p, bool crlf = false);
std::string csvDays(const Timeline& p, int64_t goal, const Plan& plan = {}, bool crlf = false);
std::string json(const Timeline& p, const Summary& s);

// Whether the command line asks for the history: --history (or --history=LOG) before any "--".
// wordmill --history LOG [options], read into options by the command line: writes to standard
// output and error; returns the exit status. A usage error or --help of these options is
// written here, with the history's usage line.
int historyMain(const Options& options);

}  // namespace history
