#include "statsfile/statsfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "counters/counters.h"
#include "platform/clock/clock.h"
#include "platform/console/console.h"
#include "platform/files/textfile.h"
#include "platform/files/textfile_testing.h"
#include "platform/process/process.h"
#include "screen/lines.h"
#include "support/test_clock.h"
#include "support/test_console.h"
#include "support/test_exit.h"
#include "support/test_program.h"

namespace {

namespace fs = std::filesystem;
using dos::testing::exitStatusOf;

// The totals of a mixed prose and program text (every counter set), ending on 7 March 1989 at
// 09:05 with the note "Chapter 3".
const char* const kPlainRecord =
    "Mo03Da07Yr1989Hr09Min05[Ch]:     54[Wd]:      9[Ln]:      4[Fl]:      1[com]:      1"
    "[.]:      1[T]:      1[:]:      2[?]:      1[BL]:      1[=]:      3[+]:      1"
    "[-]:      1[!]:      1[SP]:     13[/*]:      1[{}]:      1[(*]:      1[:=]:      2"
    "[semi]:      2[Chapter 3           ]\r\n";
const char* const kDelimitedRecord =
    "Mo,03,Da,07,Yr,1989,Hr,09,Min,05,[Ch]:,54,[Wd]:,9,[Ln]:,4,[Fl]:,1,[com]:,1,[.]:,1,"
    "[T]:,1,[:]:,2,[?]:,1,[BL]:,1,[=]:,3,[+]:,1,[-]:,1,[!]:,1,[SP]:,13,[/*]:,1,[{}]:,1,"
    "[(*]:,1,[:=]:,2,[semi]:,2,\"Chapter 3           \"\r\n";

void setMixedTextCounters() {
    totchars = 54, totwords = 9, totlines = 4, totfiles = 1, totcommas = 1, totperiods = 1;
    tottabs = 1, totcolon = 2, totquest = 1, totblanks = 1, totequal = 3, totplus = 1;
    totminus = 1, totexcla = 1, totspaces = 13, totccom = 1, totbraces = 1, totpascom = 1;
    totpaseq = 2, totsemis = 2;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Row y of a screen dump, trailing blanks removed.
std::string dumpRow(const std::string& dump, int y) {
    std::istringstream in(dump);
    std::string line;
    for (int i = 0; i < y && std::getline(in, line); ++i) {
    }
    return line;
}

class StatsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dos::testing::startProgramTest();
        dos::testing::clearToRunScreen();
        char tmpl[] = "/tmp/wm_statsfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        oldCwd = fs::current_path();
        fs::current_path(dir);
        appendOpenError = 0;
        options = Options{};
        options.statsFileName = "BOOK.LOG";
        options.noteString = "Chapter 3";
        setMixedTextCounters();
        dos::testing::setClock({1989, 3, 7}, {9, 5, 41, 17});
    }
    void TearDown() override {
        if (statsFile != nullptr) dos::fclose(statsFile);
        statsFile = nullptr;
        dos::testing::useRealWriteCalls();
        dos::testing::useRealClock();
        dos::testing::trapExit(false);
        fs::current_path(oldCwd);
        if (!immutable.empty()) setImmutable(immutable, false);
        fs::remove_all(dir);
    }

    // A completed run: the file opened before the walk, the record written at its end.
    void completedRun() {
        openOrCreateStatsFile(options);
        writeStatsRecord(options);
    }
    // Opens the log as a run does; returns the exit status, or kReturned.
    int openStatus() {
        return exitStatusOf([&] { openOrCreateStatsFile(options); });
    }

    // Sets or clears the immutable flag; false when the file system refuses.
    static bool setImmutable(const fs::path& p, bool on) {
        int fd = ::open(p.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    Options options;  // the command line of the run
    fs::path dir;
    fs::path oldCwd;
    fs::path immutable;  // a file made immutable by the test, cleared again in TearDown
};

TEST_F(StatsFile, RecordBytesOfBothVariants) {
    const std::string twentySpaces(20, ' ');
    std::string plainBig = kPlainRecord;
    plainBig.replace(plainBig.find("[Ch]:     54"), 12, "[Ch]:12345678");
    plainBig.replace(plainBig.find("[semi]:      2"), 14, "[semi]:5000000000");
    std::string delimitedBig = kDelimitedRecord;
    delimitedBig.replace(delimitedBig.find("[Ch]:,54,"), 9, "[Ch]:,12345678,");
    delimitedBig.replace(delimitedBig.find("[semi]:,2,"), 10, "[semi]:,5000000000,");
    auto withNote = [](std::string line, const std::string& field) {
        const size_t at = line.size() - 2 - 22;  // the bracketed or quoted 20-character field
        return line.replace(at + 1, 20, field);
    };
    struct Case {
        const char* what;
        int delimited;
        std::string note;
        bool big;
        std::string expected;
    };
    const Case cases[] = {
        {"nine-character note, plain", 0, "Chapter 3", false, kPlainRecord},
        {"nine-character note, delimited", 1, "Chapter 3", false, kDelimitedRecord},
        {"no note, plain", 0, "", false, withNote(kPlainRecord, twentySpaces)},
        {"no note, delimited", 1, "", false, withNote(kDelimitedRecord, twentySpaces)},
        {"20 characters, plain", 0, "Twenty characters!!!", false,
         withNote(kPlainRecord, "Twenty characters!!!")},
        {"20 characters, delimited", 1, "Twenty characters!!!", false,
         withNote(kDelimitedRecord, "Twenty characters!!!")},
        {"UTF-8 note padded by characters", 0, "Kapitel \xC3\x84", false,
         withNote(kPlainRecord, "Kapitel \xC3\x84           ")},
        {"quotes kept in the plain variant", 0, "say \"hi\"", false,
         withNote(kPlainRecord, "say \"hi\"            ")},
        {"line breaks kept off the log, plain", 0, "two\nlines\r", false,
         withNote(kPlainRecord, "two?lines?          ")},
        {"line breaks kept off the log, delimited", 1, "two\nlines\r", false,
         withNote(kDelimitedRecord, "two?lines?          ")},
        // Each control one '?': C0 with TAB, DEL, C1 as UTF-8 and as a lone byte; a byte that is
        // not UTF-8 but no control (0xE9) is kept as typed.
        {"control bytes, plain", 0, "\x1b]0;x\a\t\x7f\xc2\x9b\x9b\xe9", false,
         withNote(kPlainRecord, "?]0;x?????\xe9" + std::string(9, ' '))},
        {"control bytes, delimited", 1, "\x1b[2J\"\x01", false,
         withNote(kDelimitedRecord, "?[2J\"\"?" + std::string(14, ' '))},
        {"big counts, plain", 0, "Chapter 3", true, plainBig},
        {"big counts, delimited", 1, "Chapter 3", true, delimitedBig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "BOOK.LOG");
        setMixedTextCounters();
        if (c.big) totchars = 12345678, totsemis = 5000000000;
        options.delimitedOutput = c.delimited;
        options.noteString = c.note;
        completedRun();
        EXPECT_EQ(readFile(dir / "BOOK.LOG"), c.expected);
        EXPECT_EQ(statsFile, nullptr);
        EXPECT_EQ(closingStatus, 0);
    }
    EXPECT_EQ(std::string(kPlainRecord).size(), 280u + 2);
    EXPECT_EQ(std::string(kDelimitedRecord).size(), 212u + 2);
}

// A note with double quotes and a comma reads back as typed through a strict CSV reader.
TEST_F(StatsFile, DelimitedRecordReadsBackAsCsv) {
    options.delimitedOutput = 1;
    options.noteString = "He said \"no\", twice";
    completedRun();
    const std::string line = readFile(dir / "BOOK.LOG");
    EXPECT_NE(line.find(",\"He said \"\"no\"\", twice \"\r\n"), std::string::npos) << line;
    const std::string cmd =
        "python3 -c 'import csv,sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline=\"\"), strict=True))\n"
        "assert len(rows) == 1, rows\n"
        "sys.stdout.write(\"%d|%s|%s\" % (len(rows[0]), rows[0][0], rows[0][-1]))' " +
        (dir / "BOOK.LOG").string();
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
    ASSERT_EQ(::pclose(p), 0);
    EXPECT_EQ(std::string(buf, n), "51|Mo|He said \"no\", twice ");
}

TEST_F(StatsFile, MissingFileIsCreatedWithoutQuestion) {
    openOrCreateStatsFile(options);
    ASSERT_NE(statsFile, nullptr);
    EXPECT_EQ(dos::testing::keyWaits(), 0);
    EXPECT_TRUE(fs::exists(dir / "BOOK.LOG"));
    EXPECT_EQ(fs::file_size(dir / "BOOK.LOG"), 0u);
}

// The run that creates the log appends as every other run does: a record another run added
// while this one was running stays before this run's record.
TEST_F(StatsFile, CreatedLogIsAppendedToWhereOtherRunsLeftIt) {
    openOrCreateStatsFile(options);
    ASSERT_NE(statsFile, nullptr);
    std::ofstream(dir / "BOOK.LOG", std::ios::binary | std::ios::app) << "another run\r\n";
    writeStatsRecord(options);
    EXPECT_EQ(readFile(dir / "BOOK.LOG"), "another run\r\n" + std::string(kPlainRecord));
}

// A link to a missing file is a missing log: created through the link without a question. A
// link into a missing directory can be neither read nor created: the create-failure screen.
TEST_F(StatsFile, LogNamedThroughADanglingLink) {
    fs::create_symlink("target.log", dir / "BOOK.LOG");
    completedRun();
    EXPECT_EQ(dos::testing::keyWaits(), 0);
    EXPECT_EQ(readFile(dir / "target.log"), kPlainRecord);

    dos::testing::useTestConsole();
    fs::create_symlink("nodir/target.log", dir / "LOST.LOG");
    options.statsFileName = "LOST.LOG";
    EXPECT_EQ(openStatus(), 255);
    EXPECT_EQ(rtrim(dos::testing::rowText(7)), "Disk error, can not create the file: \"LOST.LOG\"");
    EXPECT_EQ(dos::testing::keyWaits(), 0);
    EXPECT_FALSE(fs::exists(dir / "nodir"));
}

// The date and the time come from one reading of the clock, so a run that ends as the year
// turns logs one moment.
TEST_F(StatsFile, DateAndTimeFromOneClockReading) {
    const char* tz = std::getenv("TZ");
    const std::string oldTz = tz ? tz : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    dos::testing::useRealClock();
    int reads = 0;
    dos::testing::setClockReads([&] {
        // 2026-12-31 23:59:59.999 UTC, then a millisecond later for every further reading.
        return timespec{1798761599 + (reads++ > 0 ? 1 : 0), reads > 1 ? 0 : 999'000'000};
    });
    writeFile(dir / "BOOK.LOG", "");
    options.suppressWarning = 1;
    completedRun();
    dos::testing::useRealClock();
    if (tz)
        ::setenv("TZ", oldTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(readFile(dir / "BOOK.LOG").substr(0, 23), "Mo12Da31Yr2026Hr23Min59");
}

TEST_F(StatsFile, RunsAppendInOrderAndKeepWhatWasThere) {
    writeFile(dir / "BOOK.LOG", "earlier line\r\n");
    options.suppressWarning = 1;
    completedRun();
    EXPECT_EQ(dos::testing::keyWaits(), 0);
    EXPECT_EQ(rtrim(dos::testing::rowText(7)), "");
    options.noteString = "second";
    totchars = 99;
    completedRun();
    std::string second = kPlainRecord;
    second.replace(second.find("[Ch]:     54"), 12, "[Ch]:     99");
    second.replace(second.find("Chapter 3 "), 10, "second    ");
    EXPECT_EQ(readFile(dir / "BOOK.LOG"), "earlier line\r\n" + std::string(kPlainRecord) + second);
}

// The question on row 7: Y or y appends, any other key ends the run and leaves the file alone.
// Whatever the answer, no part of the question stays on the screen, also when a long name
// wrapped it onto row 8.
TEST_F(StatsFile, ExistingFileQuestion) {
    const std::string longName = "LONGDIRECTORYNAME/ANOTHERLEVEL/STATISTICS-LOG.TXT";
    fs::create_directories(dir / "LONGDIRECTORYNAME/ANOTHERLEVEL");
    struct Case {
        std::string key;
        bool appends;
        std::string name = "BOOK.LOG";
    };
    const Case cases[] = {{"y", true},
                          {"Y", true},
                          {"n", false},
                          {"\r", false},
                          {"\x1b", false},
                          {std::string(1, '\0'), false},
                          {"y", true, longName},
                          {"n", false, longName},
                          {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.key) + " " + c.name);
        dos::testing::useTestConsole();
        dos::detail::clearReports();
        writeFile(dir / c.name, "old\r\n");
        options.statsFileName = c.name;
        const std::string question =
            "The Output disk file \"" + c.name + "\" already exists, add to it? (Y/N)";
        dos::testing::pushKeys(c.key);
        const int status = openStatus();
        ASSERT_EQ(dos::testing::waitScreens().size(), 1u);
        const std::string& asked = dos::testing::waitScreens()[0];
        EXPECT_EQ(dumpRow(asked, 7), rtrim(question.substr(0, 80)));
        EXPECT_EQ(dumpRow(asked, 8), question.size() > 80 ? question.substr(80) : "");
        for (int y = 1; y <= 25; ++y) {
            if (y != 7 || c.appends) {
                EXPECT_EQ(rtrim(dos::testing::rowText(y)), "") << "row " << y;
            }
        }
        if (c.appends) {
            EXPECT_EQ(status, -1);
            writeStatsRecord(options);
            EXPECT_EQ(readFile(dir / c.name), "old\r\n" + std::string(kPlainRecord));
        } else {
            EXPECT_EQ(status, 255);
            EXPECT_EQ(rtrim(dos::testing::rowText(7)),
                      "End of program - type WORDMILL and press Enter for help.");
            // The reminder of -s only when no key answered (the script used up).
            const std::string hint =
                c.key.empty() ? "; -s (--no-confirm) adds to it without the question" : "";
            EXPECT_EQ(dos::detail::reportedLines(),
                      std::vector<std::string>{"wordmill: " + c.name +
                                               ": exists and was not added to" + hint});
            EXPECT_EQ(dos::wherex(), 1);
            EXPECT_EQ(dos::wherey(), 9);
            EXPECT_EQ(statsFile, nullptr);
            EXPECT_EQ(readFile(dir / c.name), "old\r\n");
        }
    }
}

TEST_F(StatsFile, CreateFailureScreen) {
    fs::create_directory(dir / "SUBDIR");
    for (const char* name : {"NOWHERE/BOOK.LOG", "SUBDIR"}) {
        SCOPED_TRACE(name);
        dos::testing::useTestConsole();
        options.statsFileName = name;
        EXPECT_EQ(openStatus(), 255);
        EXPECT_EQ(rtrim(dos::testing::rowText(7)),
                  std::string("Disk error, can not create the file: \"") + name + "\"");
        EXPECT_EQ(rtrim(dos::testing::rowText(9)),
                  "An example of the correct form is: -Omyfile.doc");
        EXPECT_EQ(rtrim(dos::testing::rowText(11)), "Please correct and try again.");
        EXPECT_EQ(dos::wherey(), 13);
        EXPECT_EQ(dos::testing::keyWaits(), 0);
        const char* why = std::string(name) == "SUBDIR" ? "Is a directory"
                                                        : "No such file or "
                                                          "directory";
        EXPECT_EQ(
            dos::detail::reportedLines(),
            std::vector<std::string>{std::string("wordmill: cannot create ") + name + ": " + why});
        dos::detail::clearReports();
    }
    EXPECT_FALSE(fs::exists(dir / "NOWHERE"));
}

// A log that is a link to a full device: the exclusive create finds the link, so it counts as
// existing; the failed write is reported on row 6 and the closing notice ends with 255.
TEST_F(StatsFile, FullDeviceIsReportedOnRowSix) {
    fs::create_symlink("/dev/full", dir / "FULL.LOG");
    options.statsFileName = "FULL.LOG";
    dos::testing::pushKeys("y");
    completedRun();
    EXPECT_EQ(dos::testing::keyWaits(), 1);
    EXPECT_EQ(statsFile, nullptr);
    const std::string message = "Statistics not saved to FULL.LOG: No space left on device";
    const int at = (80 - static_cast<int>(message.size())) / 2 + 1;
    EXPECT_EQ(rtrim(dos::testing::rowText(6)), std::string(at - 1, ' ') + message);
    EXPECT_EQ(dos::testing::cellAt(at, 6).bg, dos::RED);
    EXPECT_EQ(dos::testing::cellAt(at - 1, 6).bg, dos::BLUE);
    EXPECT_EQ(closingStatus, -1);
    EXPECT_EQ(dos::detail::reportedLines(),
              std::vector<std::string>{
                  "wordmill: statistics not saved to FULL.LOG: No space left on device"});
    EXPECT_EQ(exitStatusOf([] { giveShareWareMessage(closingStatus); }), 255);
    EXPECT_TRUE(fs::is_symlink(dir / "FULL.LOG"));
}

// A write that fails half-way leaves the log exactly as it was.
TEST_F(StatsFile, FailedWriteLeavesTheLogAsItWas) {
    writeFile(dir / "BOOK.LOG", "earlier line\r\n");
    options.suppressWarning = 1;
    openOrCreateStatsFile(options);
    auto real = dos::testing::realWriteCalls();
    int writes = 0;
    dos::testing::setWriteCalls({[&](int fd, const void* data, size_t length) -> ssize_t {
                                     if (writes++ == 0) return real.write(fd, data, length / 2);
                                     errno = ENOSPC;
                                     return -1;
                                 },
                                 nullptr, nullptr});
    writeStatsRecord(options);
    dos::testing::useRealWriteCalls();
    EXPECT_EQ(readFile(dir / "BOOK.LOG"), "earlier line\r\n");
    EXPECT_EQ(rtrim(dos::testing::rowText(6)).substr(11),
              "Statistics not saved to BOOK.LOG: No space left on device");
    EXPECT_EQ(closingStatus, -1);
}

// A long name is shortened from the front so that the message stays between the frame's bars.
TEST_F(StatsFile, LongNameIsShortenedInsideTheFrame) {
    const std::string sub(90, 'D');
    fs::create_directory(dir / sub);
    fs::create_symlink("/dev/full", dir / sub / "FULL.LOG");
    options.statsFileName = sub + "/FULL.LOG";
    options.suppressWarning = 1;
    dos::gotoxy(1, 6);
    dos::cprintf("│");
    dos::gotoxy(80, 6);
    dos::cprintf("│");
    completedRun();
    const std::string text = dos::testing::rowText(6);
    EXPECT_EQ(text.substr(0, 3), "│");
    EXPECT_EQ(text.substr(text.size() - 3), "│");
    const std::string inner = text.substr(3, text.size() - 6);  // columns 2 to 79
    EXPECT_EQ(inner,
              "Statistics not saved to ...DDDDDDDDDDDDDDDDD/FULL.LOG: No space left on device");
    EXPECT_EQ(closingStatus, -1);
}

// An existing file that can be read but not appended to: no stream, no message while the run
// screen is drawn; at the record's place row 6 says why, and the status becomes 255.
TEST_F(StatsFile, AppendOpenFailureIsReportedAtTheEnd) {
    const fs::path log = dir / "BOOK.LOG";
    writeFile(log, "old\r\n");
    if (::geteuid() != 0) {
        fs::permissions(log, fs::perms::owner_read);
    } else if (setImmutable(log, true)) {
        immutable = log;
    } else {
        GTEST_SKIP() << "no way to make a readable file unwritable here";
    }
    options.suppressWarning = 1;
    openOrCreateStatsFile(options);
    EXPECT_EQ(statsFile, nullptr);
    ASSERT_NE(appendOpenError, 0);
    EXPECT_EQ(rtrim(dos::testing::rowText(6)), "");
    EXPECT_EQ(closingStatus, 0);
    writeStatsRecord(options);
    const std::string message =
        std::string("Statistics not saved to BOOK.LOG: ") + std::strerror(appendOpenError);
    EXPECT_NE(dos::testing::rowText(6).find(message), std::string::npos);
    EXPECT_EQ(closingStatus, -1);
    EXPECT_EQ(readFile(log), "old\r\n");
}

}  // namespace
