#include "statsfile/statsfile.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cmdline/cmdline.h"
#include "counters/counters.h"
#include "platform/clock/clock.h"
#include "platform/console/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "platform/process/process.h"
#include "platform/text/ascii.h"
#include "platform/text/celltext.h"
#include "screen/lines.h"

dos::Stream* statsFile = nullptr;
int closingStatus = 0;
int appendOpenError = 0;

namespace {

// Room for the message on row 6: the cells between the frame's bars at columns 1 and 80.
constexpr int kRow6Cells = 78;

// The note padded with spaces to kNoteCells characters, each control byte written as '?' (a TAB
// would shift the fixed-width fields, a line break split the record, an escape sequence act on
// the terminal that shows the log); in the delimited variant every double quote is doubled, so
// that CSV readers get the note back as typed.
std::string noteField(const std::string& noteString, bool delimited) {
    const std::string note = dos::questionMarked(noteString, dos::Replaced::controls);
    std::string field;
    for (char c : note) {
        field += c;
        if (delimited && c == '"') field += '"';
    }
    const int pad = kNoteCells - dos::characterCount(note);
    if (pad > 0) field.append(static_cast<size_t>(pad), ' ');
    return field;
}

// The record line, newline included.
std::string buildStatsRecord(const Options& options, const dos::date& d, const dos::time& t) {
    const bool delimited = options.delimitedOutput != 0;
    char buf[96];
    std::snprintf(
        buf, sizeof buf,
        delimited ? "Mo,%02d,Da,%02d,Yr,%04d,Hr,%02d,Min,%02d," : "Mo%02dDa%02dYr%04dHr%02dMin%02d",
        d.da_mon, d.da_day, d.da_year, t.ti_hour, t.ti_min);
    std::string record = buf;
    for (int id = 0; id < counters::kCounterCount; ++id) {
        std::snprintf(buf, sizeof buf, delimited ? "%s,%" PRId64 "," : "%s%7" PRId64,
                      counters::kTable[id].tag, totals[id]);
        record += buf;
    }
    const char* quote = delimited ? "\"" : "[";
    const char* unquote = delimited ? "\"" : "]";
    record += quote;
    record += noteField(options.noteString, delimited);
    record += unquote;
    record += '\n';
    return record;
}

// Says on row 6, inside the header frame, that the record was not saved and why, and makes
// the closing notice end with status 255.
void showNotSaved(const std::string& statsFileName, int error) {
    dos::reportScreenMessage("statistics not saved to " + statsFileName + ": " +
                             std::strerror(error));
    const std::string head = "Statistics not saved to ";
    const std::string tail = std::string(": ") + std::strerror(error);
    std::string name = statsFileName;
    const int room = kRow6Cells - dos::cellWidth(head) - dos::cellWidth(tail);
    if (dos::cellWidth(name) > room) {
        // Keep the end of the name: the file's own name is what the user recognises.
        name = room > 3 ? "..." + std::string(dos::lastCells(name, room - 3)) : "...";
    }
    std::string text = head + name + tail;
    if (dos::cellWidth(text) > kRow6Cells) text = text.substr(0, kRow6Cells - 3) + "...";
    dos::textbackground(dos::RED);
    row = 6;
    printc(text.c_str());
    dos::textbackground(dos::BLUE);
    closingStatus = -1;
}

bool isDirectory(const char* name) {
    std::error_code ec;
    const std::string host = dos::hostPath(name);
    return !host.empty() && std::filesystem::is_directory(host, ec);
}

// The existing file is added to only after the user agrees; any key but Y ends the program.
void askToAppend(const char* name) {
    row = 7;
    col = 1;
    ln();
    dos::cprintf("The Output disk file \"%s\" already exists, add to it? (Y/N)", name);
    // A long name (a path) wraps the question onto the next row.
    const int lastRow = dos::wherey();
    dos::questionAhead();
    const int ch = dos::upperAscii(dos::getch());
    for (int y = lastRow; y > 7; --y) {
        dos::gotoxy(1, y);
        dos::clreol();
    }
    row = 7;
    ln();
    dos::clreol();
    if (ch == 'Y') return;
    // The reminder of -s only when no answer came: a user who answered knows.
    dos::reportScreenMessage(std::string(name) + ": exists and was not added to" +
                             (dos::keyWasTyped() ? ""
                                                 : "; -s (--no-confirm) adds to it without "
                                                   "the question"));
    row = 7;
    col = 1;
    ln();
    dos::cprintf("%s", "End of program - type WORDMILL and press Enter for help.");
    exiter(-1);
}

}  // namespace

void openOrCreateStatsFile(const Options& options) {
    const char* name = options.statsFileName.c_str();
    appendOpenError = 0;
    bool exists = false;
    if (dos::Stream* probe = dos::fopen(name, "r")) {
        dos::fclose(probe);
        exists = true;
    }
    if (!exists) {
        // Exclusive create: a file that appeared since the test, or one that exists but cannot
        // be read, is never truncated; it is treated as existing.
        statsFile = dos::fopen(name, "wx");
        if (statsFile != nullptr) return;
        const int openError = errno;
        if (openError != EEXIST || isDirectory(name)) {
            const int error = openError == EEXIST ? EISDIR : openError;
            dos::reportScreenMessage(std::string("cannot create ") + name + ": " +
                                     std::strerror(error));
            const std::string line1 =
                std::string("Disk error, can not create the file: \"") + name + "\"";
            errorScreen(line1.c_str(), "An example of the correct form is: -Omyfile.doc");
        }
    }
    if (!options.suppressWarning) askToAppend(name);
    statsFile = dos::fopen(name, "at");
    // Remembered and reported where the record would be written: the header frame drawn next
    // would cover a message shown now.
    if (statsFile == nullptr) appendOpenError = errno != 0 ? errno : EIO;
}

void closeStatsFile() {
    if (statsFile == nullptr) return;
    dos::fclose(statsFile);
    statsFile = nullptr;
}

void writeStatsRecord(const Options& options) {
    dos::date theDate;
    dos::time theTime;
    // One reading for both: a run ending at midnight logs one moment, not one day's date with
    // the next day's time.
    dos::getdatetime(&theDate, &theTime);
    if (statsFile == nullptr) {
        if (appendOpenError != 0) showNotSaved(options.statsFileName, appendOpenError);
        return;
    }
    const int error = dos::writeRecord(statsFile, buildStatsRecord(options, theDate, theTime));
    dos::fclose(statsFile);
    statsFile = nullptr;
    if (error != 0) showNotSaved(options.statsFileName, error);
}
