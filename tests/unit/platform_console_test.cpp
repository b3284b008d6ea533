#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "platform/console/cell_encoder.h"
#include "platform/console/cell_model.h"
#include "platform/console/console.h"
#include "platform/console/front_end.h"
#include "platform/files/textfile.h"
#include "platform/text/celltext.h"
#include "platform/text/cp437.h"
#include "support/stream_bytes.h"
#include "support/test_console.h"

using namespace dos;
using dos::testing::cellAt;
using dos::testing::rowText;
using dos::testing::screenDump;

namespace {

class Console : public ::testing::Test {
  protected:
    void SetUp() override { dos::testing::useTestConsole(); }
};

struct Pos {
    int x, y;
};
Pos cursor() {
    return {wherex(), wherey()};
}

std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    return s;
}

// The dump of a screen whose rows are the given texts, the rest blank.
std::string dumpOf(std::vector<std::string> rows) {
    rows.resize(25);
    std::string s;
    for (const std::string& r : rows) s += r + "\n";
    return s + "\f\n";
}

}  // namespace

TEST_F(Console, WrapsAtColumn80AndCountsCells) {
    gotoxy(79, 1);
    EXPECT_EQ(cprintf("%s%d%%", "ab", 7), 4);  // "ab7%"
    EXPECT_EQ(cellAt(79, 1).ch, U'a');
    EXPECT_EQ(cellAt(80, 1).ch, U'b');
    EXPECT_EQ(cellAt(1, 2).ch, U'7');
    EXPECT_EQ(cellAt(2, 2).ch, U'%');
    EXPECT_EQ(cursor().x, 3);
    EXPECT_EQ(cursor().y, 2);

    // Longer than any fixed buffer: still written whole.
    gotoxy(1, 1);
    EXPECT_EQ(cprintf("%s", std::string(600, 'z').c_str()), 600);
    EXPECT_EQ(cursor().x, 41);
    EXPECT_EQ(cursor().y, 8);
    EXPECT_EQ(rowText(7), std::string(80, 'z'));
}

TEST_F(Console, ScrollsPastRow25WithNewRowInCurrentColours) {
    textbackground(BLUE);
    clrscr();
    for (int y = 1; y <= 25; ++y) {
        gotoxy(1, y);
        cprintf("r%d", y);
    }
    textbackground(GREEN);
    gotoxy(80, 25);
    EXPECT_EQ(cprintf("X"), 1);
    EXPECT_EQ(rowText(1).substr(0, 3), "r2 ");
    EXPECT_EQ(rowText(24).substr(0, 3), "r25");
    EXPECT_EQ(cellAt(80, 24).ch, U'X');
    EXPECT_EQ(cellAt(80, 24).bg, GREEN);
    EXPECT_EQ(cellAt(1, 24).bg, BLUE);
    EXPECT_EQ(rowText(25), std::string(80, ' '));
    for (int x : {1, 40, 80}) EXPECT_EQ(cellAt(x, 25).bg, GREEN) << x;
    EXPECT_EQ(cursor().x, 1);
    EXPECT_EQ(cursor().y, 25);
}

TEST_F(Console, MovesOutsideTheWindowAreIgnored) {
    gotoxy(7, 9);
    for (Pos p : {Pos{0, 1}, Pos{81, 1}, Pos{1, 0}, Pos{1, 26}, Pos{-3, 30}}) {
        gotoxy(p.x, p.y);
        EXPECT_EQ(cursor().x, 7) << p.x << "," << p.y;
        EXPECT_EQ(cursor().y, 9) << p.x << "," << p.y;
    }
    gotoxy(80, 25);
    EXPECT_EQ(cursor().x, 80);
    EXPECT_EQ(cursor().y, 25);
}

TEST_F(Console, ClearsScreenAndRowEndInCurrentColours) {
    textcolor(WHITE);
    textbackground(BLUE);
    clrscr();
    EXPECT_EQ(cellAt(80, 25).bg, BLUE);
    gotoxy(1, 3);
    cprintf("%s", std::string(80, 'x').c_str());
    gotoxy(10, 3);
    textbackground(RED);
    clreol();
    EXPECT_EQ(cursor().x, 10);
    EXPECT_EQ(cursor().y, 3);
    EXPECT_EQ(rowText(3), std::string(9, 'x') + std::string(71, ' '));
    EXPECT_EQ(cellAt(9, 3).bg, BLUE);
    EXPECT_EQ(cellAt(10, 3).bg, RED);
    EXPECT_EQ(cellAt(80, 3).bg, RED);
    EXPECT_EQ(cellAt(1, 4).bg, BLUE);

    clrscr();
    EXPECT_EQ(cursor().x, 1);
    EXPECT_EQ(cursor().y, 1);
    EXPECT_EQ(cellAt(1, 3).ch, U' ');
    EXPECT_EQ(cellAt(1, 3).bg, RED);
    EXPECT_EQ(cellAt(1, 3).fg, WHITE);
}

TEST_F(Console, TextIsShownCellByCell) {
    using detail::kRightHalf;
    struct Case {
        const char* name;
        std::string bytes;
        std::u32string cells;  // the character of each cell
        std::string shown;     // the row as text, each character once with its marks
    };
    const Case cases[] = {
        {"control bytes", "\x01\t\n\r\x1b\x7f", U"☺○◙♪←⌂", "☺○◙♪←⌂"},
        {"ascii", "a %", U"a %", "a %"},
        {"utf-8, one cell per character", "é─", U"é─", "é─"},
        {"wide characters, two cells", "第😀x", {U'第', kRightHalf, U'😀', kRightHalf, U'x'}, "第😀x"},
        {"marks on the character before",
         "e\xcc\x81\xcc\xa3"
         "a\xe2\x80\x8d",
         U"ea",
         "e\xcc\x81\xcc\xa3"
         "a\xe2\x80\x8d"},
        {"more marks than a cell keeps", "o\u0300\u0301\u0302\u0303\u0304\u0305", U"o",
         "o\u0300\u0301\u0302\u0303"},
        {"a mark with nothing before it",
         "\xcc\x81"
         "a",
         U"◌a",
         "◌\xcc\x81"
         "a"},
        {"a mark after a control byte", "\x01\xcc\x81", U"☺◌", "☺◌\xcc\x81"},
        {"direction and format controls",
         "a\xe2\x80\xae"
         "b\xef\xbb\xbf",
         U"a�b�", "a�b�"},
        {"lone high byte", "\xe9", U"Θ", "Θ"},
        {"truncated sequence",
         "\xc3"
         "A",
         U"├A", "├A"},
        {"overlong", "\xc0\xaf", U"└»", "└»"},
        {"surrogate", "\xed\xa0\x80", U"φáÇ", "φáÇ"},
        {"C1 control in utf-8", "\xc2\x9b", U"┬¢", "┬¢"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", U"⌠ÉÇÇ", "⌠ÉÇÇ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dos::testing::useTestConsole();
        EXPECT_EQ(cprintf("%s", c.bytes.c_str()), int(c.cells.size()));
        EXPECT_EQ(cellWidth(c.bytes.c_str()), int(c.cells.size()));
        for (size_t i = 0; i < c.cells.size(); ++i)
            EXPECT_EQ(cellAt(int(i) + 1, 1).ch, c.cells[i]) << "cell " << i;
        EXPECT_EQ(cursor().x, int(c.cells.size()) + 1);
        EXPECT_EQ(rowText(1), c.shown + std::string(80 - c.cells.size(), ' '));
        EXPECT_EQ(screenDump().substr(0, c.shown.size() + 1), c.shown + "\n");
        // The decoder cuts the text where cprintf does: each piece written alone shows the same.
        std::u32string pieces;
        for (size_t p = 0; p < c.bytes.size();) {
            detail::Glyph g;
            const size_t n =
                detail::nextGlyph(c.bytes.data() + p, c.bytes.data() + c.bytes.size(), &g);
            ASSERT_GE(n, 1u);
            dos::testing::useTestConsole();
            EXPECT_EQ(cprintf("%s", c.bytes.substr(p, n).c_str()), g.width);
            for (int k = 1; k <= g.width; ++k) pieces += cellAt(k, 1).ch;
            p += n;
        }
        EXPECT_EQ(pieces, c.cells);
    }
    EXPECT_EQ(characterBytes("é", 1), 1);  // a sequence cut short by the length
    EXPECT_EQ(characterBytes("é", 0), 0);
    EXPECT_EQ(characterBytes("第", 3), 3);
    EXPECT_EQ(characterCount("第e\xcc\x81\xff"), 4);
    EXPECT_EQ(firstCharacters("第第第", 2), "第第");
    EXPECT_EQ(cellWidth(""), 0);
    EXPECT_EQ(cellWidth("┌──┐"), 4);
}

// Texts are measured and cut in terminal cells, whole characters with their marks and whole
// grapheme clusters only: a cut never leaves half of a wide character, a mark without its
// character, or half of an emoji sequence or a flag.
TEST(CellText, MeasuredAndCutInTerminalCells) {
    struct Case {
        const char* name;
        std::string text;
        int width;
        int n;              // the cells to cut to
        std::string first;  // firstCells(text, n)
        std::string last;   // lastCells(text, n)
    };
    const std::string family = "👨\u200d👩";  // one cluster of four cells
    const Case cases[] = {
        {"ascii", "README.TXT", 10, 6, "README", "ME.TXT"},
        {"ascii, more room than text", "A.TXT", 5, 9, "A.TXT", "A.TXT"},
        {"wide characters", "第第第.TXT", 10, 5, "第第", ".TXT"},
        {"a wide character on the cut", "a第b", 4, 2, "a", "b"},
        {"marks stay with their character", "cafe\u0301s", 5, 4, "cafe\u0301", "afe\u0301s"},
        {"marks cut away with it", "cafe\u0301s", 5, 2, "ca", "e\u0301s"},
        {"a long ascii run before a mark", "abcdefghij\u0301", 10, 10, "abcdefghij\u0301",
         "abcdefghij\u0301"},
        {"an emoji sequence is kept whole", "a" + family + "b", 6, 4, "a", "b"},
        {"a flag is kept whole", "x🇫🇷y", 4, 2, "x", "y"},
        {"broken utf-8, a cell a byte", "\xe7\xac\xff", 3, 2, "\xe7\xac", "\xac\xff"},
        {"controls, a cell each", "a\x01\xc2\x9b\xe2\x80\xae", 5, 3, "a\x01\xc2",
         "\xc2\x9b\xe2\x80\xae"},
        {"nothing", "", 0, 3, "", ""},
        {"cut to nothing", "第", 2, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cellWidth(c.text), c.width);
        EXPECT_EQ(firstCells(c.text, c.n), c.first);
        EXPECT_EQ(lastCells(c.text, c.n), c.last);
        EXPECT_LE(cellWidth(firstCells(c.text, c.n)), c.n);
        EXPECT_LE(cellWidth(lastCells(c.text, c.n)), c.n);
    }
}

// A wide character takes two cells: one that would stand across the window's right edge leaves
// a blank there and goes to the next row, and writing over either half blanks the other.
TEST_F(Console, WideCharactersTakeTwoCells) {
    using detail::kRightHalf;
    gotoxy(79, 1);
    EXPECT_EQ(cprintf("a第"), 4);  // 'a', the blank at column 80, the character on row 2
    EXPECT_EQ(cellAt(80, 1).ch, U' ');
    EXPECT_EQ(cellAt(1, 2).ch, U'第');
    EXPECT_EQ(cellAt(2, 2).ch, kRightHalf);
    EXPECT_EQ(cursor().x, 3);
    textbackground(RED);
    gotoxy(2, 2);
    cprintf("x");  // over the right half
    EXPECT_EQ(cellAt(1, 2).ch, U' ');
    EXPECT_EQ(cellAt(1, 2).bg, BLACK);  // the blank keeps the cell's own colours
    EXPECT_EQ(cellAt(2, 2).ch, U'x');
    gotoxy(10, 3);
    cprintf("第第");
    gotoxy(11, 3);
    cputsAscii("yz", 2);  // over the right half of one and the left half of the next
    EXPECT_EQ(rowText(3).substr(0, 13), std::string(9, ' ') + " yz ");
    gotoxy(20, 4);
    cprintf("第");
    gotoxy(20, 4);
    clreol();
    EXPECT_EQ(cellAt(21, 4).ch, U' ');
    // Only the character is written, once; the right half adds nothing.
    gotoxy(1, 5);
    cprintf("[第]");
    EXPECT_EQ(screenDump(), dumpOf({std::string(78, ' ') + "a", " x", "          yz", "", "[第]"}));
    // A window one column wide has no room for a wide character.
    window(5, 10, 5, 12);
    EXPECT_EQ(cprintf("第"), 1);
    EXPECT_EQ(cellAt(5, 10).ch, detail::kReplacement);
}

// The marks of the screen's cells are kept however many distinct ones are written over time.
TEST_F(Console, MarksOutliveManyDistinctOnes) {
    gotoxy(1, 1);
    cprintf("e\u0301");
    for (int i = 0; i < 3 * detail::kMarkSlots; ++i) {
        gotoxy(1, 2);
        char marks[16];
        // Two marks from a range of 112 combining marks: thousands of distinct pairs.
        const int a = 0x300 + i % 112, b = 0x300 + (i / 112) % 112;
        char* o = marks;
        o += detail::putUtf8(char32_t(a), o);
        o += detail::putUtf8(char32_t(b), o);
        *o = 0;
        cprintf("o%s", marks);
    }
    EXPECT_EQ(rowText(1).substr(0, 3), "e\u0301");
    const int i = 3 * detail::kMarkSlots - 1;
    char last[16];
    char* o = last;
    o += detail::putUtf8(char32_t(0x300 + i % 112), o);
    o += detail::putUtf8(char32_t(0x300 + (i / 112) % 112), o);
    *o = 0;
    EXPECT_EQ(rowText(2).substr(0, 5), std::string("o") + last);
}

namespace {

// Random text of the pieces that the decoder treats differently: printable ASCII, control bytes,
// whole UTF-8 characters, wide ones, marks, and bytes of broken ones.
std::string randomCells(std::mt19937& gen, size_t pieces) {
    static const char* const kPieces[] = {
        "a",  " ",      "~",      "\x01",   "\x1f", "\x7f",         "\n",       "é",
        "│",  "😀",      "\xc3",   "\x80",   "\xbf", "\xff",         "\xc2\x9b", "\xe2\x94",
        "第", "\u0301", "\u200d", "\u202e", "🇫",    "\xf4\x90\x80", "abcdefghi"};
    std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
    std::string s;
    for (size_t i = 0; i < pieces; ++i) s += kPieces[pick(gen)];
    return s;
}

}  // namespace

// The model's writers of whole texts, in windows of every shape and from any cursor, over wide
// characters already on the screen, leave the cells, their marks, the cursor and the scrolled
// rows exactly as writing the same glyphs one by one does; and the text's measured width is the
// cells of its glyphs.
TEST(CellModel, WholeTextWritesAreTheCellByCellWrites) {
    using namespace dos::detail;
    std::mt19937 gen(20261222);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen); };
    for (int round = 0; round < 400; ++round) {
        CellModel fast, plain;
        fast.reset();
        // A screen of distinct cells, so that a scroll that moves the wrong cells shows, with
        // wide characters among them.
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x) {
                fast.cells[y][x] =
                    Cell{char32_t(0x100 + y * kCols + x), uint8_t(x % 16), uint8_t(y % 16), 0};
                if (x + 1 < kCols && below(8) == 0) {
                    fast.cells[y][++x] = Cell{kRightHalf, uint8_t(x % 16), uint8_t(y % 16), 0};
                }
            }
        fast.left = 1 + below(kCols);
        fast.right = fast.left + below(kCols - fast.left + 1);
        fast.top = 1 + below(kRows);
        fast.bottom = fast.top + below(kRows - fast.top + 1);
        fast.x = fast.left + below(fast.right - fast.left + 1);
        fast.y = fast.top + below(fast.bottom - fast.top + 1);
        fast.fg = below(16);
        fast.bg = below(16);
        plain = fast;
        const std::string text = randomCells(gen, size_t(below(700)));
        const char* const end = text.data() + text.size();
        std::vector<Glyph> glyphs;
        int width = 0;
        for (const char* p = text.data(); p < end;) {
            p += nextGlyph(p, end, &glyphs.emplace_back());
            width += glyphs.back().width;
        }
        EXPECT_EQ(cellWidth(text), width) << round;
        int moved = 0;
        switch (round % 3) {
            case 0:
                for (const Glyph& g : glyphs) moved += plain.put(g);
                EXPECT_EQ(fast.putText(text.data(), end), moved) << round;
                break;
            case 1:
                for (const Glyph& g : glyphs) moved += plain.put(g);
                EXPECT_EQ(fast.putGlyphs(glyphs.data(), glyphs.size()), moved) << round;
                break;
            default:
                for (char b : text) plain.put(Glyph{static_cast<unsigned char>(b), 1, 0, {}});
                fast.putBytes(text.data(), int(text.size()));
        }
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kCols; ++x) {
                const Cell &a = fast.cells[y][x], &b = plain.cells[y][x];
                const char32_t* am = fast.marksOf(a);
                const char32_t* bm = plain.marksOf(b);
                ASSERT_TRUE(a.ch == b.ch && a.fg == b.fg && a.bg == b.bg &&
                            (am == nullptr) == (bm == nullptr) &&
                            (am == nullptr || std::equal(am, am + kMaxMarks, bm)))
                    << round << ": " << x + 1 << "," << y + 1;
                // Every right half follows the character it belongs to.
                if (a.ch == kRightHalf) {
                    ASSERT_GT(x, 0) << round;
                    ASSERT_NE(fast.cells[y][x - 1].ch, kRightHalf) << round << ": " << x + 1;
                }
            }
        EXPECT_EQ(fast.x, plain.x) << round;
        EXPECT_EQ(fast.y, plain.y) << round;
    }
}

// A format of only "%s" directives is written without the C library: the same cells as the
// library's output, a character cut between the format and an argument included.
TEST_F(Console, StringOnlyFormatsShowWhatTheLibraryFormats) {
    std::mt19937 gen(7);
    for (int round = 0; round < 200; ++round) {
        std::string before = randomCells(gen, gen() % 4), arg = randomCells(gen, gen() % 6),
                    after = randomCells(gen, gen() % 4);
        const std::string format = before + "%s" + after + (round % 3 == 0 ? "[%s]" : "");
        const std::string whole = before + arg + after + (round % 3 == 0 ? "[" + arg + "]" : "");
        dos::testing::useTestConsole();
        const int cells = cprintf(format.c_str(), arg.c_str(), arg.c_str());
        const std::string shown = screenDump();
        dos::testing::useTestConsole();
        EXPECT_EQ(cprintf("%.*s", int(whole.size()), whole.c_str()), cells) << round;
        EXPECT_EQ(screenDump(), shown) << round;
    }
    dos::testing::useTestConsole();
    EXPECT_EQ(cprintf("\xe2%s", "\x94\x80"), 1);
    EXPECT_EQ(cellAt(1, 1).ch, U'─');
    // A text decoded once is written as cprintf writes it.
    const char* const row = "│ a\x01é\xff │";
    dos::testing::useTestConsole();
    gotoxy(75, 25);
    EXPECT_EQ(cprintf("%s", row), 8);
    const std::string printed = screenDump();
    dos::testing::useTestConsole();
    gotoxy(75, 25);
    EXPECT_EQ(cputDecoded(DecodedText(row)), 8);
    EXPECT_EQ(screenDump(), printed);
    EXPECT_EQ(wherex(), 3);  // past the bottom right corner: the screen scrolled
    EXPECT_EQ(wherey(), 25);
}

// A character typed in a UTF-8 terminal reads as its PC code, or 0 when the PC has none.
TEST(Cp437, CodeOfEveryHighGlyphAndNoneForOthers) {
    using namespace dos::detail;
    for (int b = 128; b < 256; ++b) EXPECT_EQ(cp437Code(cp437Glyph(uint8_t(b))), b) << b;
    for (char32_t c : {U'€', U'a', U'☺', U'\0'}) EXPECT_EQ(cp437Code(c), 0) << uint32_t(c);
}

TEST_F(Console, WindowBoundsOutputAndPositions) {
    textbackground(BLUE);
    clrscr();
    window(11, 6, 20, 8);
    textbackground(RED);
    clrscr();
    EXPECT_EQ(cellAt(10, 6).bg, BLUE);
    EXPECT_EQ(cellAt(11, 6).bg, RED);
    EXPECT_EQ(cellAt(20, 8).bg, RED);
    EXPECT_EQ(cellAt(21, 8).bg, BLUE);
    gotoxy(11, 1);  // outside the 10-column window
    EXPECT_EQ(cursor().x, 1);
    cprintf("%s", "0123456789abcdefghijABCDEFGHIJ+");  // three rows and one more: scrolls
    EXPECT_EQ(rowText(6).substr(10, 10), "abcdefghij");
    EXPECT_EQ(rowText(7).substr(10, 10), "ABCDEFGHIJ");
    EXPECT_EQ(rowText(8).substr(10, 10), "+         ");
    EXPECT_EQ(cellAt(10, 7).ch, U' ');
    EXPECT_EQ(cursor().x, 2);
    EXPECT_EQ(cursor().y, 3);
    window(0, 1, 80, 25);  // invalid: ignored
    EXPECT_EQ(cursor().y, 3);
}

TEST_F(Console, ScreenDumpTrimsRowsAndEndsWithFormFeedLine) {
    cprintf("ab  ");
    gotoxy(3, 3);
    cprintf("é\x01");
    EXPECT_EQ(screenDump(), dumpOf({"ab", "", "  é☺"}));
    EXPECT_EQ(rowText(1), "ab" + std::string(78, ' '));
}

// What the terminal leaves above the shell prompt at the end: colours as SGR escapes, and
// plain ASCII for a terminal that is not UTF-8.
TEST_F(Console, FinalScreenForTheTerminal) {
    using namespace dos::detail;
    std::string buf(kDumpCapacity, '\0');
    textcolor(WHITE);
    textbackground(BLUE);
    cprintf("a");
    textbackground(RED);
    cprintf("b");
    textcolor(LIGHTGRAY);
    textbackground(CYAN);
    cprintf("┌─│é");
    buf.resize(encodeCells(cellModel(), DumpStyle::Coloured, buf.data()));
    EXPECT_EQ(buf.substr(0, buf.find('\n') + 1),
              "\x1b[0;97;44ma\x1b[0;97;41mb\x1b[0;37;46m┌─│é\x1b[0;97;40m" + std::string(74, ' ') +
                  "\x1b[0m\n");
    buf.assign(kDumpCapacity, '\0');
    buf.resize(encodeCells(cellModel(), DumpStyle::Plain, buf.data(), true));
    EXPECT_EQ(buf, "ab+-|?" + std::string(25, '\n'));
}

TEST_F(Console, ScriptedKeysThenEnterOnceUsedUp) {
    dos::testing::pushKeys(std::string("a\x1b\xff", 3));
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(dos::testing::keysLeft(), 3);
    cprintf("one");
    EXPECT_EQ(getch(), 'a');
    cprintf(" two");
    EXPECT_EQ(getch(), 27);
    EXPECT_EQ(getch(), 255);
    EXPECT_EQ(dos::testing::keysLeft(), 0);
    EXPECT_FALSE(kbhit());
    EXPECT_EQ(getch(), 13);
    EXPECT_EQ(getch(), 13);
    EXPECT_EQ(dos::testing::keyWaits(), 5);
    const auto& screens = dos::testing::waitScreens();
    ASSERT_EQ(screens.size(), 5u);
    EXPECT_EQ(screens[0], dumpOf({"one"}));
    EXPECT_EQ(screens[1], dumpOf({"one two"}));
}

TEST(HeadlessConsole, KeysFromInputAndAScreenAtEveryWaitAndAtTheEnd) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(write(in[1], "k\x1b", 2), 2);
    close(in[1]);
    dos::testing::useHeadlessConsole(in[0], out[1]);
    cprintf("hi");
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(getch(), 'k');
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(getch(), 27);
    EXPECT_FALSE(kbhit());
    gotoxy(1, 25);
    cprintf("end");
    EXPECT_EQ(getch(), 13);
    consoleEnd();
    consoleEnd();
    close(out[1]);
    const std::string hi = dumpOf({"hi"});
    std::vector<std::string> rows{"hi"};
    rows.resize(25);
    rows[24] = "end";
    const std::string last = dumpOf(rows);
    EXPECT_EQ(readAll(out[0]), hi + hi + last + last);
    close(in[0]);
    dos::testing::useTestConsole();
}

// Keys read from a terminal that curses cannot drive: a character typed in a UTF-8 terminal is
// one key, its PC code (0 when the PC has none), never one key per byte; other locales and
// stray bytes stay bytes.
TEST(TerminalKeysConsole, AUtf8CharacterIsOneKey) {
    struct Case {
        const char* locale;
        std::string typed;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"C.UTF-8", "\xc3\xa9x", {0x82, 'x'}},   // é, then x
        {"C.UTF-8", "\xe2\x82\xacy", {0, 'y'}},  // € has no PC code
        {"C.UTF-8", "\xc3z", {0, 'z'}},          // cut short: z is a key of its own
        {"C.UTF-8", "\xa9w", {0xa9, 'w'}},       // a stray continuation byte
        {"C", "\xc3\xa9", {0xc3, 0xa9}},         // not UTF-8: bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale + std::string(" ") + c.typed);
        ASSERT_EQ(setenv("LC_ALL", c.locale, 1), 0);
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(write(in[1], c.typed.data(), c.typed.size()), ssize_t(c.typed.size()));
        close(in[1]);
        const int out = ::open("/dev/null", O_WRONLY);
        const int none = ::open("/dev/null", O_RDONLY);
        dos::detail::useFrontEnd(dos::detail::makeTerminalKeysFrontEnd(in[0], out, none), true);
        std::vector<int> keys;
        for (size_t k = 0; k < c.keys.size(); ++k) keys.push_back(getch());
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(getch(), 13);  // the input has ended: Enter
        dos::testing::useTestConsole();
        close(in[0]);
        close(out);
        close(none);
    }
    unsetenv("LC_ALL");
    setlocale(LC_CTYPE, "C");
}

// Started with standard input and output closed (cron, `<&-`): files the program opens must not
// take their descriptors, or the keys would be read from the first file and the screens written
// into the output file.
TEST(HeadlessConsole, ClosedStandardDescriptorsAreNotHandedToFiles) {
    char path[] = "/tmp/wm-console-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "data", 4), 4);
    close(fd);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        consoleStart();
        dos::Stream* s = dos::fopen(path, "r");
        const bool keyWaiting = kbhit() != 0;
        const std::string text = s ? dos::testing::streamBytes(s) : "";
        _exit(!keyWaiting && text == "data" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    unlink(path);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HeadlessConsole, TerminatingSignalWritesTheLastScreenAndExitsWith128PlusSignal) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        dos::testing::useHeadlessConsole(STDIN_FILENO, STDOUT_FILENO);
        consoleStart();  // installs the handlers; not a terminal, so headless
        cprintf("bye");
        raise(SIGTERM);
        _exit(1);
    }
    close(out[1]);
    const std::string got = readAll(out[0]);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(got, dumpOf({"bye"}));
}
