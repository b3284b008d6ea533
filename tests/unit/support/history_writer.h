// Record lines made by the program's own writer, so that the history reader is tested against
// what runs really write.
#pragma once
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cmdline/cmdline.h"
#include "counters/counters.h"
#include "history/history.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "screen/lines.h"
#include "statsfile/statsfile.h"
#include "support/test_clock.h"
#include "support/test_console.h"
#include "support/test_exit.h"
#include "support/test_program.h"

namespace history_test {

struct Moment {
    int year, month, day, hour, minute;
};

// The totals a record is written with, in record order.
using Totals = std::array<int64_t, history::kCountCount>;

// Totals where only characters, words, lines and files matter; the others count from 1 up.
inline Totals totalsOf(int64_t characters, int64_t words, int64_t lines, int64_t files) {
    Totals t{};
    for (size_t k = 0; k < t.size(); ++k) t[k] = static_cast<int64_t>(k) + 1;
    t[history::kCharacters] = characters;
    t[history::kWords] = words;
    t[history::kLines] = lines;
    t[history::kFiles] = files;
    return t;
}

// The line (CR LF included) that a completed run with -o, the note and these totals appends.
inline std::string writtenRecord(bool delimited, const std::string& note, const Totals& t,
                                 const Moment& m) {
    namespace fs = std::filesystem;
    for (size_t k = 0; k < t.size(); ++k) totals[k] = t[k];
    dos::testing::startProgramTest();
    dos::testing::setClock({m.year, m.month, m.day}, {m.hour, m.minute, 0, 0});
    char tmpl[] = "/tmp/wm_history_XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const fs::path oldCwd = fs::current_path();
    fs::current_path(dir);
    Options options;
    options.statsFileName = "BOOK.LOG";
    options.noteString = note;
    options.delimitedOutput = delimited ? 1 : 0;
    options.suppressWarning = 1;
    openOrCreateStatsFile(options);
    writeStatsRecord(options);
    std::ifstream in(dir / "BOOK.LOG", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    fs::current_path(oldCwd);
    fs::remove_all(dir);
    dos::testing::useRealClock();
    dos::testing::trapExit(false);
    return bytes.str();
}

}  // namespace history_test
