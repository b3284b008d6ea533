// The -u tally over real files: characters and words of UTF-8 text counted by hand from the rule,
// every other counter as in the default mode, and the polls at multiples of 1000 characters.
#include <gtest/gtest.h>
#include <unicode/uscript.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/files/textfile.h"
#include "run/tally_screen.h"
#include "screen/lines.h"
#include "screen/panel.h"
#include "statsfile/statsfile.h"
#include "support/block_reference.h"
#include "support/tally_files.h"
#include "support/test_console.h"
#include "support/test_exit.h"
#include "support/test_program.h"
#include "tally/tally.h"
#include "tally/uniclass.h"

namespace {

namespace fs = std::filesystem;
using dos::testing::cellAt;

// n copies of piece.
std::string repeat(const std::string& piece, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += piece;
    return s;
}

class UnicodeTallyTest : public TallyFilesTest {
  protected:
    // The totals of one file tallied alone in a run.
    std::vector<int64_t> tally(const std::string& bytes, bool unicode) {
        // tallyOnScreen leaves its result in global counters, so without this a table row would
        // also carry the totals of the rows before it.
        zeroCounters();
        dos::Stream* s = dos::fopen(write(bytes).c_str(), "r");
        EXPECT_NE(s, nullptr);
        tallyOnScreen(s, unicode);
        dos::fclose(s);
        // A copy, because the next call zeroes totals while the caller may still hold this result,
        // as the table test does with u and bytes.
        return std::vector<int64_t>(totals.begin(), totals.end());
    }
};

TEST_F(UnicodeTallyTest, CharactersAndWordsOfUtf8Text) {
    // The long rows put a sequence over a boundary. After 62 spaces the three bytes of 日 lie at
    // offsets 62 to 64, over a multiple of 64; after 131071 letters the two bytes of é lie at
    // 131071 and 131072, over a multiple of 131072.
    struct Case {
        const char* name;
        std::string text;
        // A byte that belongs to no valid sequence counts as one character and breaks the word:
        // "a\xe2\x82z" has 4 characters and the words a and z. CR and LF count for nothing, so
        // "été\r\nça\r\n" has 3 + 2 = 5 characters, while a BOM counts as one.
        int64_t chars, words;
    } cases[] = {
        {"French", "Le café de Müller était naïf, l’été.", 36, 7},
        {"German", "Müller schläft.", 15, 2},
        {"Greek", "Καλημέρα κόσμε", 14, 2},
        {"Cyrillic", "Привет, мир!", 12, 2},
        {"combining marks stay in the word", "e\u0301te\u0301", 5, 1},
        {"a mark after no letter is no word", " \u0301x", 3, 1},
        {"straight apostrophe", "don't stop", 10, 2},
        {"curly apostrophe", "don’t stop", 10, 2},
        {"elision", "l'été", 5, 1},
        {"quotes are no apostrophes inside", "rock 'n' roll", 13, 3},
        {"apostrophe after a word", "the boys' toys", 14, 3},
        {"apostrophe at the end of the file", "don’", 4, 1},
        {"hyphen-minus", "well-known", 10, 1},
        {"hyphen", "well‐known", 10, 1},
        {"non-breaking hyphen", "peut\u2011être", 9, 1},
        {"two hyphens and a lone one", "x--y - z", 8, 3},
        {"Han", "中文字", 3, 3},
        {"Han then Latin", "我爱Unicode", 9, 3},
        {"Latin then Han", "abc日", 4, 2},
        {"hiragana", "ひらがな", 4, 4},
        {"katakana with the length mark", "コーヒー", 4, 4},
        {"Hangul is written with spaces", "한국어 문장", 6, 2},
        {"Thai letters with their marks", "สวัสดี", 6, 4},
        {"emoji", "hi 😀!", 5, 1},
        {"emoji joined by ZWJ", "👨‍👩‍👧", 5, 0},
        {"a stray byte", "\xff", 1, 0},
        {"a sequence cut short by a letter", "a\xe2\x82z", 4, 2},
        {"an overlong form", "\xc0\xaf", 2, 0},
        {"an overlong form of three bytes", "\xe0\x80\x80", 3, 0},
        {"a surrogate", "\xed\xa0\x80", 3, 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 4, 0},
        {"a lone continuation byte", "\x80z", 2, 1},
        {"a sequence cut short by the end of the file", "ab\xe2\x82", 4, 1},
        {"a sequence cut short by Ctrl-Z", "ab\xe2\x1a\x82\xac cd", 3, 1},
        {"BOM", "\xef\xbb\xbfHi", 3, 1},
        {"CR LF", "été\r\nça\r\n", 5, 2},
        {"a CR inside a sequence is dropped first", "\xc3\r\xa9t\xc3\xa9", 3, 1},
        {"ending in a digit of another script", "abc٣", 4, 2},
        {"digits only", "٤٢", 2, 1},
        {"a superscript is no digit", "x²", 2, 1},
        {"a character across two chunks", std::string(62, ' ') + "日本", 64, 2},
        {"a character across two reads", std::string(131071, 'a') + "éb", 131073, 1},
        {"four bytes across two reads", std::string(131070, 'a') + "😀 b", 131073, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int64_t> u = tally(c.text, true);
        EXPECT_EQ(u[counters::kCharacters], c.chars);
        EXPECT_EQ(u[counters::kWords], c.words);
        // Every other counter is that of the default mode, which keeps the byte rules.
        const std::vector<int64_t> bytes = tally(c.text, false);
        for (int id = 0; id < counters::kCounterCount; ++id) {
            if (id != counters::kCharacters && id != counters::kWords) {
                EXPECT_EQ(u[id], bytes[id]) << counters::kTable[id].global;
            }
        }
        const blockref::Outcome rules = blockref::reference(tally::TallyState{}, c.text);
        EXPECT_EQ(bytes[counters::kCharacters], rules.k.chars);
        // The reference counts words without one still open at the last byte, so endsInWord adds 1
        // for "don't stop" and 0 for a text that ends in LF.
        EXPECT_EQ(bytes[counters::kWords], rules.k.words + tally::endsInWord(rules.k.prev));
    }
}

TEST_F(UnicodeTallyTest, PollsAtEveryThousandCharacters) {
    // Polls: before the file, then at the 1000th character; 4500 bytes are 1500 characters.
    dos::testing::pushKeys("abc");
    tally(repeat("日", 1500), true);
    // Two polls take two of the three keys. Polls by bytes would also come at 2000, 3000 and 4000
    // and leave none.
    EXPECT_EQ(dos::testing::keysLeft(), 1);
    // The cell keeps the count of the last poll, right-aligned in ten columns; the 500 characters
    // after it show up in totchars.
    EXPECT_EQ(progressCell(), "      1000");
    EXPECT_EQ(totchars, 1500);
}

// The x goes to the poll before the file and the Esc to the poll at the 1000th character, where
// the run ends with status 0. Counting on to the end would give 2500 in the first row and 999 + 2
// = 1001 in the second.
TEST_F(UnicodeTallyTest, EscLeavesTheCharactersOfItsPoll) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"in a block", repeat("é", 2500)},
        // The 1000th character is the first byte of the cut sequence, counted at the end.
        {"at the end of the data", std::string(999, 'a') + "\xe2\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before ended in the middle of a run, so console, counters and keys are set up
        // again.
        dos::testing::useTestConsole();
        zeroCounters();
        dos::testing::pushKeys("x\x1b");
        statsFile = dos::fopen(write("").c_str(), "wt");
        dos::Stream* s = dos::fopen(write(c.text).c_str(), "r");
        const int status = dos::testing::exitStatusOf([s] {
            tallyOnScreen(s, true);
            dos::fclose(s);
        });
        EXPECT_EQ(status, 0);
        statsFile = nullptr;
        // Read after the exit, so exitStatusOf has to end the run and still keep the globals of
        // this process.
        EXPECT_EQ(totchars, 1000);
    }
}

// A letter is a word by itself exactly where one of its scripts is written without spaces, the
// scripts asked one by one.
TEST(UnicodeClasses, LettersOfScriptsWrittenWithoutSpacesAreWordsByThemselves) {
    int64_t letters = 0, solo = 0;
    for (uint32_t cp = 0; cp < tally::uni::kCodePoints; ++cp) {
        const tally::uni::Class c = tally::uni::classOf(cp);
        if (c != tally::uni::kLetter && c != tally::uni::kSolo) continue;
        // uscript_hasScript also looks at the script extensions, so a letter shared between
        // scripts counts: U+30FC, the length mark of コーヒー, is Common by its script property but
        // extends to Hiragana and Katakana.
        bool without = false;
        for (UScriptCode script : {USCRIPT_HAN, USCRIPT_HIRAGANA, USCRIPT_KATAKANA, USCRIPT_THAI,
                                   USCRIPT_LAO, USCRIPT_KHMER, USCRIPT_MYANMAR})
            without = without || uscript_hasScript(static_cast<UChar32>(cp), script);
        // ASSERT stops at the first mismatch; one wrong script could otherwise print thousands of
        // lines.
        ASSERT_EQ(c == tally::uni::kSolo, without) << "U+" << std::hex << cp;
        ++letters;
        solo += without;
    }
    // The Han ideographs alone are some tens of thousands.
    EXPECT_GT(solo, 50000);
    // Lower bounds for both groups, so that the loop cannot pass by finding no letters.
    EXPECT_GT(letters - solo, 20000);
}

TEST(UnicodeClasses, VersionNamesTheUnicodeVersion) {
    // rfind from position 0 can match just at the start, so this is a prefix test: "Unicode 15.1"
    // passes, "Unicode 9.0" does not.
    EXPECT_EQ(std::string(tally::uni::versionText()).rfind("Unicode 1", 0), 0u)
        << tally::uni::versionText();
}

}  // namespace
