// The statistics log read back: its records parsed, then shown as a table, a summary and a
// chart of words over time, or as CSV.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "counters/counters.h"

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

// How the chart may be drawn.
struct ChartShape {
    int width = 80;       // columns of a chart row, at most
    int rows = 22;        // bars before records are grouped by day, month, then year
    bool unicode = true;  // block characters, otherwise '#'
};

// The note as shown: trailing blanks removed.
std::string_view trimmedNote(const Record& r);

// Each ends with a newline; records must not be empty.
std::string table(const std::vector<Record>& records);
std::string summary(const std::vector<Record>& records);
std::string chart(const std::vector<Record>& records, const ChartShape& shape);
// The header row and one row per record, CR LF line ends.
std::string csv(const std::vector<Record>& records);

// wordmill --history LOG [--csv]: argv[1] is "--history". Writes to standard output and error;
// returns the exit status.
int historyMain(int argc, char** argv);

}  // namespace history
