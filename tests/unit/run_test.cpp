// Whole runs in-process: the header frame, the listing, the walk with its drive and directory
// switching, and the ways a run ends.
#include "run/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "platform/console/console.h"
#include "platform/files/dosfs.h"
#include "platform/process/process.h"
#include "platform/text/celltext.h"
#include "screen/lines.h"
#include "support/test_console.h"
#include "support/test_exit.h"
#include "support/test_program.h"
#include "tally/pool.h"
#include "tally/tally.h"

namespace {

namespace fs = std::filesystem;
using dos::testing::waitScreens;

const char* const kMixedText =
    "Hi, you!\r\n\r\nx := 1; (* c *)\r\n\t{ y = x+1-2; } /* ok? */\r\nz:=4.2";

// Row y (1-based) of a dumped screen, trailing blanks removed.
std::string rowOf(const std::string& screen, int y) {
    size_t at = 0;
    for (int k = 1; k < y; ++k) at = screen.find('\n', at) + 1;
    return screen.substr(at, screen.find('\n', at) - at);
}

// Column (1-based, in cells) at which text starts on a dumped row, 0 when absent.
int columnOf(const std::string& rowText, const std::string& text) {
    const size_t at = rowText.find(text);
    if (at == std::string::npos) return 0;
    return dos::cellWidth(rowText.substr(0, at).c_str()) + 1;
}

class RunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        start_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("wm_run_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "work");
        fs::current_path(dir_ / "work");
        dos::testing::startProgramTest();
    }
    void TearDown() override {
        dos::testing::trapExit(false);
        dos::testing::unmountAll();
        fs::current_path(start_);
        fs::remove_all(dir_);
    }

    void put(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Runs args with one thread and with pools (two threads reading 16 files ahead, which the
    // walk also reads ahead itself while it waits; four reading two ahead; eight of which more
    // read ahead as the walk waits for them; large files in slices of 7 bytes) from dir_/work,
    // with no key, with keys at every poll and with an Esc at each poll of keysAt: every screen
    // at a key read, the last screen, the way the run ends and the totals are the same.
    void expectThreadsShowWhatOneThreadShows(std::initializer_list<const char*> args,
                                             const std::vector<int>& keysAt) {
        for (const tally::Threading pool :
             {tally::Threading{2, 7, 300, 16}, tally::Threading{4, 7, 300, 2},
              tally::Threading{8, 7, 300, 32}}) {
            SCOPED_TRACE(std::to_string(pool.threads) + " threads");
            expectPoolShowsWhatOneThreadShows(pool, args, keysAt);
        }
    }
    void expectPoolShowsWhatOneThreadShows(const tally::Threading& pool,
                                           std::initializer_list<const char*> args,
                                           const std::vector<int>& keysAt) {
        const tally::Threading one{1, 4096, 1, 1};
        std::vector<std::string> keyScripts = {"", std::string(3000, 'k')};
        for (int at : keysAt) keyScripts.push_back(std::string(at - 1, 'k') + "\x1b");
        for (const std::string& keys : keyScripts) {
            SCOPED_TRACE("keys " + std::to_string(keys.size()));
            std::vector<std::vector<std::string>> seen;
            std::vector<int64_t> chars;
            for (const tally::Threading& t : {one, pool}) {
                tally::setThreading(t);
                // An Esc ends a run where the walk stood: each starts from the same place.
                fs::current_path(dir_ / "work");
                dos::testing::unmountAll();
                dos::testing::startProgramTest();
                const int status = run(args, keys);
                seen.push_back(waitScreens());
                seen.back().push_back(dos::testing::screenDump());
                seen.back().push_back(std::to_string(status) + " " +
                                      std::to_string(dos::testing::keysLeft()));
                chars.push_back(totchars);
            }
            EXPECT_EQ(seen[0].size(), seen[1].size());
            for (size_t k = 0; k < std::min(seen[0].size(), seen[1].size()); ++k) {
                if (seen[0][k] == seen[1][k]) continue;
                for (int y = 1; y <= 25; ++y)
                    EXPECT_EQ(rowOf(seen[0][k], y), rowOf(seen[1][k], y)) << "screen " << k;
                break;
            }
            EXPECT_EQ(chars[0], chars[1]);
        }
        tally::setThreading(tally::threadingFromEnvironment());
    }
    // Runs the program with these arguments; returns the exit status.
    int run(std::initializer_list<const char*> args, const std::string& keys = "") {
        dos::testing::pushKeys(keys);
        std::vector<std::string> words = {"wordmill"};
        for (const char* a : args) words.emplace_back(a);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const int status = dos::testing::exitStatusOf(
            [&] { runWordmill(getArguments(static_cast<int>(words.size()) - 1, argv.data())); });
        EXPECT_NE(status, dos::testing::kReturned) << "the run did not end";
        return status;
    }
    bool closingNoticeShown() {
        return dos::testing::rowText(10).find("SEND TO") != std::string::npos;
    }

    fs::path start_, dir_;
};

TEST_F(RunTest, WholeRunHeaderGridPromptAndNotice) {
    put(dir_ / "work" / "EX.TXT", kMixedText);
    put(dir_ / "work" / "notes.md", "ignored");
    EXPECT_EQ(run({"*.txt", "-n", "ABCDEFGHI"}), 0);
    ASSERT_EQ(waitScreens().size(), 1u);  // the last prompt
    const std::string& s = waitScreens()[0];
    EXPECT_EQ(rowOf(s, 1),
              "┌──────── Calculating text file Statistics for the following filespecs ────────┐");
    EXPECT_EQ(rowOf(s, 2),
              "│ [*.TXT]                                                                      │");
    EXPECT_EQ(rowOf(s, 3),
              "├────────────────────────────── Current FileSpec ──────────────────────────────┤");
    EXPECT_EQ(rowOf(s, 4),
              "│                              End of processing                               │");
    EXPECT_EQ(rowOf(s, 5),
              "├──────────────────────────────── Current File ────────────────────────────────┤");
    EXPECT_EQ(rowOf(s, 6),
              "│                                                                              │");
    std::string bottom = "└";
    for (int x = 2; x <= 79; ++x) bottom += x < 34 || x > 46 ? "─" : "";
    bottom.insert(bottom.size() - 33 * 3, " [ABCDEFGHI] ");
    EXPECT_EQ(rowOf(s, 7), bottom + "┘");
    EXPECT_EQ(columnOf(rowOf(s, 7), " [ABCDEFGHI] "), 34);
    EXPECT_EQ(rowOf(s, 9),
              "│ Characters │         54 │      :     │          2 │   spaces   │         13 │");
    EXPECT_EQ(rowOf(s, 15),
              "│ Files      │          1 │      =     │          3 │c/pascal{..}│          1 │");
    EXPECT_EQ(rowOf(s, 23), "");
    EXPECT_EQ(rowOf(s, 24), "");
    EXPECT_EQ(rowOf(s, 25),
              "For hard copy, press \"Print Screen\" on your keyboard, or press any key to end..");
    EXPECT_EQ(totwords, 9);
    EXPECT_TRUE(closingNoticeShown());
    EXPECT_EQ(dos::wherey(), 20);
}

// PRINT on the command line: the envelope printout instead of a run; Esc at its prompt cancels
// it, and the program ends with status 0 with the later arguments unread.
TEST_F(RunTest, PrintAsksForTheEnvelopeAndEnds) {
    EXPECT_EQ(run({"*.c", "PRINT", "-o"}, "\x1b"), 0);
    EXPECT_EQ(dos::testing::keysLeft(), 0);
    bool cancelled = false;
    for (int y = 1; y <= 25; ++y)
        cancelled =
            cancelled || dos::testing::rowText(y).find("│Print canceled│") != std::string::npos;
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(closingNoticeShown());
}

TEST_F(RunTest, ListingStopsWithAndMoreButEverySlotIsWalked) {
    std::vector<std::string> names;
    for (int k = 0; k < 10; ++k) names.push_back("ABCDEF.TX" + std::to_string(k));
    put(dir_ / "work" / "ABCDEF.TX9", "last one");
    EXPECT_EQ(run({names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str(),
                   names[4].c_str(), names[5].c_str(), names[6].c_str(), names[7].c_str(),
                   names[8].c_str(), names[9].c_str()}),
              1);                          // nine patterns matched nothing
    ASSERT_EQ(waitScreens().size(), 10u);  // nine "No files for" messages and the last prompt
    const std::string row2 = rowOf(waitScreens()[0], 2);
    EXPECT_EQ(row2,
              "│ [ABCDEF.TX0] [ABCDEF.TX1] [ABCDEF.TX2] [ABCDEF.TX3] [ABCDEF.TX4] and more... │");
    EXPECT_EQ(columnOf(row2, "and more..."), 68);
    for (int k = 0; k < 9; ++k) {
        const std::string row6 = rowOf(waitScreens()[k], 6);
        EXPECT_EQ(columnOf(row6, "No files for: [" + names[k] + "] Press any key.."), 19) << k;
        EXPECT_EQ(columnOf(rowOf(waitScreens()[k], 4), "[ " + names[k] + " ]"), 34) << k;
    }
    EXPECT_EQ(totfiles, 1);
    EXPECT_EQ(totchars, 8);
}

TEST_F(RunTest, EscAtNoFilesForEndsWithTheNotice) {
    put(dir_ / "work" / "A.TXT", "never read");
    EXPECT_EQ(run({"*.XYZ", "*.TXT"}, "\x1b"), 1);  // *.XYZ matched nothing
    ASSERT_EQ(waitScreens().size(), 1u);
    EXPECT_EQ(columnOf(rowOf(waitScreens()[0], 6), "No files for: [*.XYZ] Press any key.."), 21);
    EXPECT_EQ(totfiles, 0);
    EXPECT_TRUE(closingNoticeShown());
}

TEST_F(RunTest, OnlyOptionsEndWithoutTheNotice) {
    EXPECT_EQ(run({"-d"}), 0);
    EXPECT_EQ(dos::detail::reportedLines(),
              std::vector<std::string>{"wordmill: no file pattern given, only options"});
    EXPECT_TRUE(waitScreens().empty());
    EXPECT_FALSE(closingNoticeShown());
    EXPECT_EQ(columnOf(dos::testing::rowText(2),
                       "No filespecs were entered at the DOS command line. Please try again."),
              7);
    EXPECT_EQ(dos::testing::cellAt(7, 2).bg, dos::RED);
    EXPECT_EQ(dos::wherex(), 1);
    EXPECT_EQ(dos::wherey(), 20);
}

TEST_F(RunTest, HeaderListingColours) {
    using dos::testing::cellAt;
    struct Case {
        const char* name;
        std::vector<std::string> slots;
        const char* note;
        int andMoreColumn;
        int andMoreBg;
    } cases[] = {
        {"listed entry then and more", {"A", std::string(63, 'B')}, "", 7, dos::BLUE},
        {"note shown, nothing listed before", {std::string(64, 'C')}, "N", 3, dos::CYAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dos::testing::useTestConsole();
        Options options;
        for (size_t k = 0; k < c.slots.size(); ++k) options.list[k + 1] = c.slots[k];
        options.noteString = c.note;
        options.argumentCount = kArgumentSlots;
        drawHeaderFrame();
        showNote(options);
        EXPECT_TRUE(listFileSpecs(options));
        EXPECT_EQ(columnOf(dos::testing::rowText(2), "and more..."), c.andMoreColumn);
        EXPECT_EQ(cellAt(c.andMoreColumn, 2).bg, c.andMoreBg);
        EXPECT_EQ(cellAt(80, 2).ch, U'│');
    }
    // The first case listed [A]: magenta, then a blue space.
    dos::testing::useTestConsole();
    Options options;
    options.list[2] = "A";
    options.argumentCount = kArgumentSlots;
    drawHeaderFrame();
    listFileSpecs(options);
    EXPECT_EQ(cellAt(3, 2).bg, dos::MAGENTA);
    EXPECT_EQ(cellAt(5, 2).bg, dos::MAGENTA);
    EXPECT_EQ(cellAt(6, 2).bg, dos::BLUE);
    EXPECT_EQ(cellAt(1, 1).fg, dos::WHITE);
    EXPECT_EQ(cellAt(1, 1).bg, dos::BLUE);
}

TEST_F(RunTest, LongNamesAndSlotsAreShortenedInsideTheFrame) {
    const std::string longName = std::string(90, 'N') + ".TXT";
    put(dir_ / "work" / longName, "abc");
    const std::string longSlot = std::string(55, 'Q') + ".TXT";  // 59 characters, no match
    // "k" is read by the poll before the long file, so that screen is kept.
    EXPECT_EQ(run({"*.TXT", longSlot.c_str()}, "k"), 1);  // the long slot matched nothing
    ASSERT_EQ(waitScreens().size(), 3u);
    const std::string row6 = rowOf(waitScreens()[0], 6);
    EXPECT_EQ(dos::cellWidth(row6.c_str()), 80);
    EXPECT_EQ(columnOf(row6, "[ NNN"), 2);
    EXPECT_NE(row6.find("N...N"), std::string::npos);
    EXPECT_NE(row6.find("NNN.TXT ]│"), std::string::npos);
    const std::string message = rowOf(waitScreens()[1], 6);
    EXPECT_EQ(columnOf(message, "No files for: [QQQ"), 2);
    EXPECT_NE(message.find("Q...Q"), std::string::npos);
    EXPECT_EQ(message.substr(message.size() - 3), "│");
    EXPECT_EQ(dos::cellWidth(message.c_str()), 80);
    EXPECT_EQ(totchars, 3);  // opened by its full name
}

TEST_F(RunTest, StartingDirectoryIsRestoredAfterEveryMatch) {
    put(dir_ / "work" / "SUB" / "A.TXT", "sub");
    put(dir_ / "work" / "SUB" / "B.TXT", "sub2");
    put(dir_ / "work" / "TOP.TXT", "top!!");
    EXPECT_EQ(run({"SUB\\*.TXT", "*.TXT"}), 0);
    EXPECT_EQ(totfiles, 3);
    EXPECT_EQ(totchars, 3 + 4 + 5);
    EXPECT_EQ(fs::current_path(), dir_ / "work");
}

// The starting directory is come back to as itself: a backslash in its host name is no
// separator, so every match starts from exactly there.
TEST_F(RunTest, StartingDirectoryWithABackslashInItsName) {
    const fs::path start = dir_ / "x\\y";
    put(start / "top.txt", "one\n");
    put(start / "sub" / "in.txt", "two three\n");
    fs::current_path(start);
    EXPECT_EQ(run({"sub\\in.txt", "*.txt"}), 0);
    EXPECT_EQ(totfiles, 2);
    EXPECT_EQ(totwords, 3);
    EXPECT_EQ(totchars, 12);
    EXPECT_EQ(fs::current_path(), start);
}

// The directory of a slot is looked up once however many files it holds, beside a parent too
// large to read again for each: one read of the parent (the slot is upper-cased, so the name
// is found case-insensitively) and one search of the directory itself.
TEST_F(RunTest, SlotDirectoryIsReadOnceBesideALargeParent) {
    for (int k = 0; k < 20000; ++k) {
        const std::string name = "e" + std::to_string(k);
        ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    }
    for (int k = 0; k < 40; ++k) put(dir_ / "work" / "sub" / ("f" + std::to_string(k)), "ab ");
    const long before = dos::testing::directoryReads();
    EXPECT_EQ(run({"SUB\\*.*"}), 0);
    EXPECT_EQ(dos::testing::directoryReads() - before, 2);
    EXPECT_EQ(totfiles, 40);
    EXPECT_EQ(totchars, 40 * 3);
    EXPECT_EQ(fs::current_path(), dir_ / "work");
}

// Below "**" each match is opened from its own directory, files of the same name in other
// directories among them, and the walk comes back to where it started.
TEST_F(RunTest, DoubleStarOpensEachMatchWhereItWasFound) {
    const fs::path w = dir_ / "work";
    put(w / "notes/ch1.md", "one\n");
    put(w / "notes/part/ch1.md", "two three\n");
    put(w / "notes/part/deeper/ch1.md", "four five six\n");
    put(w / "ch1.md", "not below notes\n");
    EXPECT_EQ(run({"notes/**/*.md"}), 0);
    EXPECT_EQ(totfiles, 3);
    EXPECT_EQ(totwords, 6);
    EXPECT_EQ(fs::current_path(), dir_ / "work");
}

// A pattern ending in a separator is its directory's "*.*": the files there, opened from there,
// and neither those of the directory it stands in nor those of its subdirectories.
TEST_F(RunTest, PatternEndingInASeparatorTakesTheFilesOfItsDirectory) {
    const fs::path w = dir_ / "work";
    put(w / "notes/a.txt", "one two\n");
    put(w / "notes/b", "three\n");
    put(w / "notes/sub/c.txt", "not this\n");
    put(w / "a.txt", "nor this one\n");
    for (const char* slot : {"notes/", "NOTES\\"}) {
        dos::testing::startProgramTest();
        EXPECT_EQ(run({slot}), 0) << slot;
        EXPECT_EQ(waitScreens().size(), 1u) << slot;  // the last prompt, no "No files for"
        EXPECT_EQ(totfiles, 2) << slot;
        EXPECT_EQ(totwords, 3) << slot;
        EXPECT_EQ(fs::current_path(), w) << slot;
    }
}

// A search of a drive's root opens the root's files, not those of the drive's current
// directory, which holds files of the same names.
TEST_F(RunTest, RootOfADriveIsSearchedAndReadThere) {
    for (const char* d : {"c", "d"}) {
        put(dir_ / d / "ROOT.TXT", std::string(d) + "!");
        put(dir_ / d / "SUB" / "ROOT.TXT", "not this one");
        dos::testing::mountDrive(d[0] - 'a', (dir_ / d).string());
    }
    ASSERT_EQ(dos::chdir("C:\\SUB"), 0);
    ASSERT_EQ(dos::chdir("D:\\SUB"), 0);
    EXPECT_EQ(run({"C:\\*.TXT", "D:\\*.TXT"}), 0);
    EXPECT_EQ(totfiles, 2);
    EXPECT_EQ(totchars, 4);
}

TEST_F(RunTest, OtherDriveAbsoluteDirectoryIsLeftThereAndStartIsRestored) {
    put(dir_ / "d" / "DATA" / "A.TXT", "one");
    put(dir_ / "d" / "DATA" / "B.TXT", "three");
    dos::testing::mountDrive(3, (dir_ / "d").string());
    std::string startDir;
    dos::testing::getcurdir(3, startDir);
    EXPECT_EQ(run({"D:\\DATA\\*.TXT"}), 0);
    EXPECT_EQ(totfiles, 2);
    EXPECT_EQ(totchars, 8);
    EXPECT_EQ(dos::getdisk(), 2);
    std::string now;
    dos::testing::getcurdir(3, now);
    EXPECT_EQ(now, startDir);
    dos::testing::getcurdir(4, now);
    EXPECT_EQ(now, "DATA");
    EXPECT_EQ(fs::current_path(), dir_ / "work");
}

TEST_F(RunTest, OtherDriveRelativeDirectoryMovesOnFromWhereTheLastMatchLeftIt) {
    put(dir_ / "d" / "SUB" / "A.TXT", "a");
    put(dir_ / "d" / "SUB" / "B.TXT", "outer");
    put(dir_ / "d" / "SUB" / "SUB" / "B.TXT", "the inner one");
    dos::testing::mountDrive(3, (dir_ / "d").string());
    EXPECT_EQ(run({"D:SUB\\*.TXT"}), 0);
    // A.TXT from D:\SUB; then the change into SUB is taken against D:\SUB.
    EXPECT_EQ(totfiles, 2);
    EXPECT_EQ(totchars, 1 + 13);
    std::string now;
    dos::testing::getcurdir(4, now);
    EXPECT_EQ(now, "SUB\\SUB");
    EXPECT_EQ(dos::getdisk(), 2);
    EXPECT_EQ(fs::current_path(), dir_ / "work");
}

TEST_F(RunTest, MatchThatCannotBeOpenedCountsAsAFileAndNothingElse) {
    // The second match is looked for in D:\SUB\SUB, where it does not exist.
    put(dir_ / "d" / "SUB" / "A.TXT", "a b\n");
    put(dir_ / "d" / "SUB" / "B.TXT", "never read, {;}\n");
    fs::create_directories(dir_ / "d" / "SUB" / "SUB");
    dos::testing::mountDrive(3, (dir_ / "d").string());
    EXPECT_EQ(run({"D:SUB\\*.TXT"}), 1);
    EXPECT_EQ(dos::detail::reportedLines(),
              std::vector<std::string>{"wordmill: SUB\\B.TXT: No such file or directory"});
    ASSERT_EQ(waitScreens().size(), 1u);
    const std::string& s = waitScreens()[0];
    EXPECT_EQ(rowOf(s, 9),
              "│ Characters │          3 │      :     │          0 │   spaces   │          1 │");
    EXPECT_EQ(rowOf(s, 15),
              "│ Files      │          2 │      =     │          0 │c/pascal{..}│          0 │");
    EXPECT_EQ(rowOf(s, 21),
              "│ tabs       │          0 │      !     │          0 │c/pascal ;  │          0 │");
}

// The walk through the pool, read ahead two files at a time and large files in slices of 7
// bytes, shows exactly what one thread shows: every screen at a key read, the last screen, the
// totals and the way the run ends, with keys waiting up to chosen polls and Esc at some.
TEST_F(RunTest, ThreadsShowWhatOneThreadShows) {
    std::string lines;
    for (int k = 0; k < 30; ++k) lines += std::string(20 + k % 9, 'w') + "\r\n\n";
    const std::vector<std::string> texts = {"",
                                            "x",
                                            "\n",
                                            kMixedText,
                                            lines,
                                            "ab\x1a"
                                            "cd\n",
                                            "/",
                                            "*b := c",
                                            std::string(999, 'q'),
                                            "\r\n\r\n",
                                            lines + lines,
                                            "tail"};
    for (int k = 0; k < 36; ++k) {
        const std::string name = "F" + std::to_string(10 + k) + ".TXT";
        put(dir_ / "work" / name, texts[k % texts.size()]);
        if (k % 5 == 0) put(dir_ / "work" / "SUB" / name, texts[(k + 3) % texts.size()]);
    }
    const std::vector<int> keysAt = {1, 2, 5, 17, 33, 41, 47, 60};
    expectThreadsShowWhatOneThreadShows({"*.*", "SUB\\*.TXT", "F2*.*"}, keysAt);
}

// Markdown files read as text among plain ones, which the pool reads and tallies ahead of the
// walk: the same, keys waiting at polls inside them too.
TEST_F(RunTest, ThreadsShowWhatOneThreadShowsOfMarkdown) {
    // Each smaller than a sliced file, so that the pool reads it ahead; the run's count passes
    // multiples of 1000 inside them.
    std::string list;
    for (int k = 0; k < 8; ++k) list += "* item `code` [link " + std::to_string(k) + "](x)\n";
    const std::vector<std::string> texts = {
        "# Title\n\nSome *words* here.\n", list, "plain words\r\n", "",
        list + "\n```\nkept\n```\n",       list};
    for (int k = 0; k < 30; ++k) {
        const std::string name = "F" + std::to_string(10 + k) + (k % 3 == 0 ? ".TXT" : ".MD");
        put(dir_ / "work" / name, texts[k % texts.size()]);
    }
    expectThreadsShowWhatOneThreadShows({"--markdown", "*.*"}, {1, 2, 3, 7, 9, 12, 20});
    expectThreadsShowWhatOneThreadShows({"--markdown=code", "-u", "*.*"}, {4, 11});
}

}  // namespace

namespace {

TEST(MiddleCut, ShortensByCellsKeepingWholeCharacters) {
    struct Case {
        std::string text;
        int max;
        std::string expected;
    } cases[] = {
        {"SHORT.TXT", 74, "SHORT.TXT"},
        {"ABCDEFGHIJKLMNOP", 10, "AB...LMNOP"},
        // No room for the dots: the start that fits.
        {"ABCDEFGHIJKLMNOP", 2, "AB"},
        // Two-byte characters are kept whole; each is one cell.
        {"ééééééééééééééé", 9, "éé...éééé"},
        // A wide character is two cells; one that does not fit whole is left out.
        {"第第第第第第第第.TXT", 10, "第....TXT"},
        // An invalid byte and a C1 control byte pair are one cell per byte.
        {std::string("\xff\xff\xff\xc2\x85xxxxxxxx"), 9, std::string("\xff\xff...xxxx")},
    };
    for (const Case& c : cases) {
        const std::string shown = dos::middleCut(c.text, c.max);
        EXPECT_EQ(shown, c.expected) << c.text;
        EXPECT_LE(dos::cellWidth(shown.c_str()), c.max) << c.text;
    }
}

}  // namespace
