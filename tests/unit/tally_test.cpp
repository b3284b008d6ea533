// The character tally: the counting rules over real text streams, the progress cell and the
// keyboard polls.
#include "tally/tally.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/files/textfile.h"
#include "platform/process/process.h"
#include "platform/text/celltext.h"
#include "run/tally_screen.h"
#include "screen/lines.h"
#include "screen/panel.h"
#include "statsfile/statsfile.h"
#include "support/tally_files.h"
#include "support/test_console.h"
#include "support/test_exit.h"
#include "support/test_program.h"

namespace {

namespace fs = std::filesystem;
using dos::testing::cellAt;
using dos::testing::rowText;

// A counter's name in the expectations: its global without "tot" ("chars" for totchars).
std::string nameOf(int id) {
    return std::string(counters::kTable[id].global).substr(3);
}

// "chars 2 words 1" -> every counter, those not named being 0.
std::map<std::string, int64_t> expectedFrom(const std::string& counts) {
    std::map<std::string, int64_t> m;
    for (int id = 0; id < counters::kCounterCount; ++id) m[nameOf(id)] = 0;
    std::istringstream in(counts);
    std::string name;
    int64_t value;
    while (in >> name >> value) {
        EXPECT_TRUE(m.count(name)) << "unknown counter " << name;
        m[name] = value;
    }
    return m;
}

std::map<std::string, int64_t> actual() {
    std::map<std::string, int64_t> m;
    for (int id = 0; id < counters::kCounterCount; ++id) m[nameOf(id)] = totals[id];
    return m;
}

class TallyTest : public TallyFilesTest {
  protected:
    // Tallies each text as a file of its own, as the walk does.
    void tally(const std::vector<std::string>& files) {
        for (const std::string& bytes : files) {
            dos::Stream* s = dos::fopen(write(bytes).c_str(), "r");
            ASSERT_NE(s, nullptr);
            tallyOnScreen(s, false);
            dos::fclose(s);
        }
    }
    // The counts of one file tallied on its own.
    std::map<std::string, int64_t> countsOf(const std::string& bytes) {
        zeroCounters();
        tally({bytes});
        return actual();
    }
};

TEST_F(TallyTest, EveryCounterOfMixedProseAndProgramText) {
    tally({"Hi, you!\r\n\r\nx := 1; (* c *)\r\n\t{ y = x+1-2; } /* ok? */\r\nz:=4.2"});
    ++totfiles;  // the walk counts the file
    EXPECT_EQ(actual(), expectedFrom("chars 54 words 9 lines 4 files 1 commas 1 periods 1 tabs 1 "
                                     "colon 2 quest 1 blanks 1 equal 3 plus 1 minus 1 excla 1 "
                                     "spaces 13 ccom 1 braces 1 pascom 1 paseq 2 semis 2"));
    EXPECT_EQ(progressCell(), std::string(10, ' '));
}

TEST_F(TallyTest, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        const char* expected;
    } cases[] = {
        {"empty file", {""}, ""},
        {"starts with Ctrl-Z",
         {"\x1a"
          "abc\n"},
         ""},
        {"ends in ab", {"ab"}, "chars 2 words 1"},
        {"ends in ab1", {"ab1"}, "chars 3 words 2"},
        {"ends in 42", {"42"}, "chars 2 words 1"},
        {"ab and a newline", {"ab\n"}, "chars 2 words 1 lines 1"},
        {"digits end no word inside", {"4.2 x"}, "chars 5 words 1 periods 1 spaces 1"},
        {"spaces and tabs are no blank line", {"  \t\n"}, "chars 3 lines 1 spaces 2 tabs 1"},
        {"leading newline is a blank line", {"\nx"}, "chars 1 words 1 lines 1 blanks 1"},
        {"NUL is a character of its line", {std::string("\0\n", 2)}, "chars 1 lines 1"},
        {"last line without newline", {"a\nb"}, "chars 2 words 2 lines 1"},
        {"CR-only line ends join words", {"ab\rcd\r"}, "chars 4 words 1"},
        {"CR LF lines", {"a\r\n\r\n"}, "chars 1 words 1 lines 2 blanks 1"},
        {"Ctrl-Z in the middle",
         {"ab\x1a"
          " cd\n"},
         "chars 2 words 1"},
        {"codes 128-255 end words", {"caf\xe9s\xff"}, "chars 6 words 2"},
        {"/*/*", {"/*/*"}, "chars 4 ccom 2"},
        {"/**", {"/**"}, "chars 3 ccom 1"},
        {"*/", {"*/"}, "chars 2"},
        {"(*)", {"(*)"}, "chars 3 pascom 1"},
        {":==", {":=="}, "chars 3 colon 1 equal 2 paseq 1"},
        {"newline breaks a pair", {"/\n*"}, "chars 2 lines 1"},
        {"closing brace not counted", {"{}"}, "chars 2 braces 1"},
        {"pair across files", {"a/", "*b"}, "chars 4 words 2"},
        {"word across files", {"ab", "cd"}, "chars 4 words 2"},
        {"blank rule restarts per file", {"ab", "\n"}, "chars 2 words 1 lines 1 blanks 1"},
        {"punctuation",
         {"!+,-.:;=?\t "},
         "chars 11 excla 1 plus 1 commas 1 minus 1 periods 1 colon 1 semis 1 equal 1 quest 1 "
         "tabs 1 spaces 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zeroCounters();
        tally(c.files);
        EXPECT_EQ(actual(), expectedFrom(c.expected));
    }
}

TEST_F(TallyTest, BytesAreCharsPlusLinesPlusCarriageReturns) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text;
    int crs = 0;
    for (int k = 0; k < 600000; ++k) {
        int b = byte(gen);
        if (b == 26) b = '\n';
        if (b == 13) ++crs;
        text += static_cast<char>(b);
    }
    tally({text});
    EXPECT_EQ(totchars + totlines + crs, static_cast<int64_t>(text.size()));
}

TEST_F(TallyTest, CountsDoNotDependOnWhereTheStreamCutsItsBlocks) {
    // 17 bytes a copy, so copies straddle every block boundary in turn; counts scale exactly.
    const std::string piece = "x := 1; (* c *)!\n";
    tally({piece});
    std::map<std::string, int64_t> one = actual();
    zeroCounters();
    const int copies = 40000;
    std::string many;
    for (int k = 0; k < copies; ++k) many += piece;
    tally({many});
    for (auto& [name, value] : one) value *= copies;
    EXPECT_EQ(actual(), one);
}

TEST_F(TallyTest, CountsAreThoseOfTheTextWithoutCrUpToTheFirstCtrlZ) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes, text;
    } cases[] = {
        {"CR LF lines", "Hi\r\nyou\r\n", "Hi\nyou\n"},
        {"lone CRs", "a\rb\r", "ab"},
        {"only CRs", "\r\r\r", ""},
        {"Ctrl-Z after a word", "ab\x1a"s + "cd\r\n", "ab"},
        {"Ctrl-Z first", "\x1a"s + "text", ""},
        {"Ctrl-Z between CRs", "ab\r\x1a\rcd\n", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(countsOf(c.bytes), countsOf(c.text)) << c.name;

    // Nothing after the Ctrl-Z is counted, wherever it falls: at the edges of the kernels'
    // 64-byte chunks, of the polls at every 1000 characters, of 128 KiB reads and of 256 KiB
    // blocks (so the test holds if a size changes).
    EXPECT_EQ(countsOf("abc\x1a" + std::string(200'000, 'x')), expectedFrom("chars 3 words 1"));
    const size_t read = 128 * 1024, block = 256 * 1024;
    std::string text;
    while (text.size() < 3 * block) text += "ab, cd\r\n(* x *)\t";
    const std::string after = std::string(5000, 'x') + " y\n" + std::string(3 * block, 'z');
    for (size_t at :
         {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(999), size_t(1000),
          size_t(1001), read - 1, read, read + 1, block - 1, block, block + 1, 2 * block + 7}) {
        std::string upTo = text.substr(0, at);
        std::string clean;
        for (char c : upTo)
            if (c != '\r') clean += c;
        EXPECT_EQ(countsOf(upTo + '\x1a' + after), countsOf(clean)) << "Ctrl-Z at " << at;
    }
}

TEST_F(TallyTest, CrRunsAcrossReadEdgesAndALateCtrlZ) {
    // CRs on both sides of the read edges, and a Ctrl-Z late in the third 256 KiB block.
    std::string bytes, text;
    for (size_t i = 0; bytes.size() < 700'000; ++i) {
        std::string line = std::string(i % 97, static_cast<char>('a' + i % 26)) + "\xff\r\n";
        bytes += line;
        text += line.substr(0, line.size() - 2) + "\n";
    }
    bytes += std::string(5000, '\r') + "tail";
    text += "tail";
    EXPECT_EQ(countsOf(bytes + "\x1a" + "after"), countsOf(text));
}

TEST_F(TallyTest, ProgressCellAndPollsAtEveryThousand) {
    // Polls: before the file; the newline at a total of 0; the 1000th character; the newline
    // right after it (same total again). The 1999 characters after that reach no multiple.
    dos::testing::pushKeys("abcdef");
    tally({"\n" + std::string(1000, 'a') + "\n" + std::string(999, 'b') + "\n"});
    EXPECT_EQ(dos::testing::keysLeft(), 2);
    EXPECT_EQ(progressCell(), "      1000");
    for (int x = 44; x <= 53; ++x) {
        EXPECT_EQ(cellAt(x, 24).bg, dos::CYAN);
        EXPECT_EQ(cellAt(x, 24).fg, dos::WHITE);
    }
    EXPECT_EQ(cellAt(43, 24).bg, dos::BLUE);
    // The background is blue again afterwards.
    dos::cprintf("z");
    EXPECT_EQ(cellAt(54, 24).bg, dos::BLUE);
}

TEST_F(TallyTest, NewlinesOnlyWriteTheProgressCellOncePerValueAndPollEachTime) {
    // Every newline at a total of 0 is a poll (each reads one key); the cell's value changes
    // once.
    const int64_t writes = progressWrites();
    dos::testing::pushKeys(std::string(1 + 5000 + 2, 'k'));
    tally({std::string(5000, '\n')});
    EXPECT_EQ(dos::testing::keysLeft(), 2);
    EXPECT_EQ(progressWrites() - writes, 1);
    EXPECT_EQ(progressCell(), "         0");
    // Over several read blocks the value stays, and so does the cell.
    tally({std::string(300000, '\n')});
    EXPECT_EQ(progressWrites() - writes, 1);
    EXPECT_EQ(totblanks, 305000);
    // 1000 and 2000 are reached within one block: the cell is written once, with the last.
    tally({std::string(2500, 'a') + "\n\n"});
    EXPECT_EQ(progressWrites() - writes, 2);
    EXPECT_EQ(progressCell(), "      2000");
}

TEST_F(TallyTest, EscAtANewlinePollLeavesTheTotalsOfThatMoment) {
    // Polls: before the file, then each newline at a total of 0; Esc is read at the third.
    dos::testing::pushKeys("ab\x1b");
    statsFile = dos::fopen(write("").c_str(), "wt");
    dos::Stream* s = dos::fopen(write("\r\n\r\n\n\nabc").c_str(), "r");
    int status = -1;
    try {
        tallyOnScreen(s, false);
    } catch (const dos::testing::ExitCalled& e) {
        status = e.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(totlines, 2);
    EXPECT_EQ(totblanks, 2);
    EXPECT_EQ(totchars, 0);
}

TEST_F(TallyTest, AKeyReadAtAPollSeesThatPollsProgressValue) {
    // The progress cell of the screen at each key read, one key waiting at every poll.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> cells;  // at the file's poll, then at each poll in the text
    } cases[] = {
        {"a thousand, a newline at the same total",
         std::string(1000, 'a') + "\n" + std::string(999, 'b'),
         {"", "1000", "1000"}},
        {"two multiples in one block", std::string(2000, 'a') + "\n", {"", "1000", "2000", "2000"}},
        {"newlines at zero", "\n\nab", {"", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dos::testing::useTestConsole();
        dos::testing::clearToRunScreen();
        displayProgressBox();
        zeroCounters();
        dos::testing::pushKeys(std::string(c.cells.size(), 'k'));
        tally({c.text});
        EXPECT_EQ(dos::testing::keysLeft(), 0);
        std::vector<std::string> seen;
        for (const std::string& screen : dos::testing::waitScreens()) {
            // Row 24 of the dump, columns 44 to 53, without the padding.
            std::istringstream rows(screen);
            std::string row;
            for (int y = 1; y <= 24; ++y) std::getline(rows, row);
            const std::string_view rest =
                std::string_view(row).substr(dos::firstCells(row, 43).size());
            const std::string cell(dos::firstCells(rest, 10));
            seen.push_back(cell.substr(std::min(cell.find_first_not_of(' '), cell.size())));
        }
        EXPECT_EQ(seen, c.cells);
    }
}

TEST_F(TallyTest, NewlineAtZeroShowsZero) {
    tally({"\nab"});
    EXPECT_EQ(progressCell(), "         0");
}

TEST_F(TallyTest, ProgressCarriesAcrossFiles) {
    dos::testing::pushKeys("abc");
    tally({std::string(600, 'a'), std::string(600, 'b')});  // 1000 is reached in the second file
    EXPECT_EQ(progressCell(), "      1000");
    EXPECT_EQ(dos::testing::keysLeft(), 0);  // two file polls and the one at 1000
}

TEST_F(TallyTest, NullStreamPollsOnceAndCountsNothing) {
    dos::testing::pushKeys("xy");
    tallyOnScreen(nullptr, false);
    EXPECT_EQ(dos::testing::keysLeft(), 1);
    EXPECT_EQ(actual(), expectedFrom(""));
}

TEST_F(TallyTest, EscEndsTheRunThroughTheClosingNotice) {
    struct Case {
        const char* name;
        const char* keys;
        int64_t charsAtEsc;
    } cases[] = {{"at the first poll", "\x1b", 0}, {"at the 1000th character", "x\x1b", 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dos::testing::useTestConsole();
        zeroCounters();
        dos::testing::pushKeys(c.keys);
        const std::string path = write(std::string(2500, 'a'));
        statsFile = dos::fopen(write("").c_str(), "wt");
        dos::Stream* s = dos::fopen(path.c_str(), "r");
        // The exit closes every stream.
        const int status = dos::testing::exitStatusOf([s] {
            tallyOnScreen(s, false);
            dos::fclose(s);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(dos::fclose(statsFile), -1);  // closed by the exit
        statsFile = nullptr;
        EXPECT_NE(rowText(10).find("SEND TO"), std::string::npos);
        EXPECT_EQ(totchars, c.charsAtEsc);
    }
}

// A host that keeps what the tally asked of it: "?" for each keyWaiting, "k" for a key taken,
// "p<total>" for each progress; keys[i] answers the i-th keyWaiting (none after the end), and a
// key taken cancels when cancelAt is its number (1 for the first).
struct RecordingHost final : tally::TallyHost {
    std::string keys;
    int cancelAt = 0;
    std::string log;
    size_t asked = 0;
    int taken = 0;
    bool keyWaiting() override {
        log += "?";
        return asked < keys.size() && keys[asked++] == 'y';
    }
    bool takeKey() override {
        log += "k";
        return ++taken == cancelAt;
    }
    void progress(int64_t total) override { log += "p" + std::to_string(total); }
};

TEST_F(TallyTest, ReturnsTheFilesCountsAndLeavesTheTotalsAlone) {
    totchars = 5;
    const std::string path =
        write("Hi, you!\r\n\r\nx := 1; (* c *)\r\n\t{ y = x+1-2; } /* ok? */\r\nz:=4.2");
    dos::Stream* s = dos::fopen(path.c_str(), "r");
    RecordingHost host;
    const tally::FileCounts c = tallyFile(s, 0, host);
    dos::fclose(s);
    EXPECT_FALSE(c.cancelled);
    EXPECT_EQ(totchars, 5);
    std::map<std::string, int64_t> got;
    for (int id = 0; id < counters::kCounterCount; ++id) got[nameOf(id)] = c.counts[id];
    EXPECT_EQ(got, expectedFrom("chars 54 words 9 lines 4 commas 1 periods 1 tabs 1 colon 2 "
                                "quest 1 blanks 1 equal 3 plus 1 minus 1 excla 1 spaces 13 ccom 1 "
                                "braces 1 pascom 1 paseq 2 semis 2"));
    EXPECT_EQ(host.log, "?");  // the poll before the file; no multiple of 1000 reached
}

TEST_F(TallyTest, TextInMemoryCountsAsTheSameBytesInAFile) {
    // CRs, a Ctrl-Z, a word at the end, and text longer than one block of the tally.
    std::string big;
    while (big.size() < 600'000) big += "ab, cd\r\n(* x *)\t";
    for (const std::string& bytes :
         {std::string("ab\r\ncd"), std::string("x\x1ay z"), big, big + "q", std::string("")}) {
        for (bool unicode : {false, true}) {
            SCOPED_TRACE(std::to_string(bytes.size()) + (unicode ? " -u" : ""));
            RecordingHost fromFile, fromText;
            dos::Stream* s = dos::fopen(write(bytes).c_str(), "r");
            const tally::FileCounts a = tallyFile(s, 990, fromFile, unicode);
            dos::fclose(s);
            tally::TextSource text(bytes);
            const tally::FileCounts b = tallySource(&text, 990, fromText, unicode);
            EXPECT_EQ(a.counts, b.counts);
            // Blocks of other sizes group the refreshes otherwise; the last one is the same.
            EXPECT_EQ(fromFile.log.substr(fromFile.log.rfind('?')),
                      fromText.log.substr(fromText.log.rfind('?')));
        }
    }
}

TEST_F(TallyTest, PollsFollowTheRunningTotalPassedIn) {
    struct Case {
        const char* name;
        int64_t runChars;
        std::string text, keys;
        int cancelAt;
        const char* log;
        int64_t chars;  // counted when the tally returned
        bool cancelled;
    } cases[] = {
        {"no key: progress at the last multiple", 999, std::string(1000, 'a'), "", 0, "??p1000",
         1000, false},
        {"a key shows that poll's progress first", 1999, "a\nb", "nyn", 0, "??p2000k?p2000", 2,
         false},
        {"Esc before the file reads nothing", 0, "abc", "y", 1, "?k", 0, true},
        {"Esc at a poll keeps the counts of that moment", 998, "abcdef", "ny", 1, "??p1000k", 2,
         true},
        {"nothing to read: the poll before the file only", 0, "", "", 0, "?", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        host.keys = c.keys;
        host.cancelAt = c.cancelAt;
        tally::TextSource text(c.text);
        const tally::FileCounts r = tallySource(c.text.empty() ? nullptr : &text, c.runChars, host);
        EXPECT_EQ(host.log, c.log);
        EXPECT_EQ(r.counts[counters::kCharacters], c.chars);
        EXPECT_EQ(r.cancelled, c.cancelled);
    }
}

}  // namespace
