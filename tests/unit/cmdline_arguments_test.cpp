// getArguments against tables of command lines: the slots and settings it leaves, or the screen
// and status it ends the program with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/cmdline.h"
#include "platform/console/console.h"
#include "platform/process/process.h"
#include "support/test_console.h"
#include "support/test_exit.h"
#include "support/test_program.h"

namespace {

using dos::testing::kReturned;  // getArguments came back instead of ending the program
// Negative, so it cannot be taken for an exit status, which a program ends with in the range 0 to
// 255.
constexpr int kPrint = -2;      // it came back asking for the envelope printout

// The four messages serve two checks: the table compares just their length as the start of row 7,
// while ErrorScreens pads them to 80 characters and compares the whole row. A text shortened here
// would still pass the first and fail the second.
const char* const kLongArgument = "Error: There is a string of characters on the DOS command";
const char* const kNoFileName =
    "Error in -O parameter, there is no filename following the -o or /o.";
const char* const kNoNote = "Error: Missing quotes or no note given following -n or /n";
const char* const kTooMany =
    "Error: The shell has expanded a wildcard into more names than WORDMILL takes.";

// The options of the last parse that returned.
Options parsed;

// The argument vector of a command line: "wordmill", the arguments, a null.
struct Argv {
    // The words must all be in place before an address is taken: a vector that grows moves its
    // strings, and a short string keeps its characters inside itself, so earlier pointers would
    // dangle. For the same reason a copied Argv would point into the one it was copied from.
    explicit Argv(const std::vector<std::string>& args) : words{"wordmill"} {
        words.insert(words.end(), args.begin(), args.end());
        for (std::string& w : words) pointers.push_back(w.data());
        pointers.push_back(nullptr);
    }
    // Owns the characters that pointers refers to, so the Argv must outlive the call it is passed
    // to.
    std::vector<std::string> words;
    // Two entries longer than the arguments: the program name in front and the null at the end.
    // For {"*.c", "*.h"} it holds four pointers.
    std::vector<char*> pointers;
};

// Runs getArguments over args as main calls it: on a freshly cleared white-on-blue screen, with
// exits trapped and an Esc waiting, so that a key read shows. Returns the exit status, kPrint, or
// kReturned (the options are then in parsed).
int parse(const std::vector<std::string>& args) {
    // Each parse sets the program state, the key queue and the screen up anew, so the cases of a
    // table can run one after another in a single test.
    dos::testing::startProgramTest();
    // Exactly one key is queued. CommandLineTable finds it still there afterwards, which shows
    // that no key was consumed.
    dos::testing::pushKeys("\x1b");
    dos::testing::clearToRunScreen();
    Argv argv(args);
    // Stands unless the calls below come back with a usage error or a request for the envelope.
    // When they end the program instead, it is not looked at.
    int result = kReturned;
    const int status = dos::testing::exitStatusOf([&] {
        // The count leaves out the program name, unlike the argc of main: {"-nHello", "*.c"}
        // passes 2 although the vector holds three words and a null.
        parsed = getArguments(static_cast<int>(args.size()), argv.pointers.data());
        // A usage error comes back in the options instead of ending the program, so it is turned
        // into the value 2 here, and refuseArguments is not reached.
        if (!parsed.usageError.empty()) {
            result = 2;
            return;
        }
        // Faults shown on the error screen end the program here with 255, before the envelope is
        // considered. So {"-o", "print"} gives 255 for the missing file name and not kPrint.
        refuseArguments(parsed);
        if (parsed.envelopeAsked) result = kPrint;
    });
    // An exit that was trapped wins. Otherwise the value set inside the lambda tells how the calls
    // came back.
    return status == kReturned ? result : status;
}

// Builds argument lists around the limit of 30, such as many(30, "a") before "--", which is
// accepted, and many(31, "a"), which is refused.
std::vector<std::string> many(int n, const std::string& word) {
    return std::vector<std::string>(n, word);
}

// Joins argument lists in the tables. At least the left operand has to be written as a vector,
// since a bare brace list cannot be an operand. The left list is taken by value because the result
// is built in it.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of the table. The rows use designated initializers, which must follow the order of these
// fields. A field left out is still checked, against its default: a row without .stats expects the
// name "NULL".
struct Case {
    const char* name;
    std::vector<std::string> args;
    // The value 2 is used as well, for a usage error as parse reports it.
    int status = kReturned;               // kReturned, kPrint or 255 (error)
    // Needs no more than the beginning of the row, as only this many characters are compared.
    const char* errorLine = "";           // row 7 of the error screen, with status 255
    // The first entry is compared with list[1]. An option leaves its own slot empty, and so does a
    // value taken from the next argument: {"-n", "Release 2", "*.c"} expects {"", "", "*.C"}.
    std::vector<std::string> slots = {};  // slots from 1 on; every later slot must be empty
    // What statsFileName holds when no output file was named.
    std::string stats = "NULL";
    std::string note = "";
    int delimited = 0;
    int suppress = 0;
    std::vector<std::string> exclude = {};
    int unicode = 0;
};

// One character either side of the limit of 64. Both strings must be defined above kCases, which
// copies them: objects of one source file are initialized in the order of their definitions.
const std::string k64(64, 'a');
const std::string k65(65, 'a');
// Takes a string and not a char, so that a character of several bytes can be repeated. 64 times
// "é" is 128 bytes in UTF-8 yet counts as 64 characters, which the table expects to be accepted.
std::string repeated(const char* ch, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += ch;
    return s;
}

// The limits hold before "--": 30 slots and 64 characters an argument. A joined note is split
// first, so 29 patterns and "-nX" make 31 and are refused, while "-n" with 64 characters passes,
// its note measured alone. "--output=" is measured as "-o", so a name of 62 characters makes 64
// and passes, and one of 63 makes 65 and is refused. Upper-casing touches just a to z: "café*.txt"
// becomes "CAFé*.TXT".
const Case kCases[] = {
    {.name = "patterns are upper-cased, no output file",
     .args = {"*.c", "*.h"},
     .slots = {"*.C", "*.H"}},
    {.name = "a lone ? among others is a pattern", .args = {"?", "*.c"}, .slots = {"?", "*.C"}},
    {.name = "-o names the file and frees its slot",
     .args = {"-oMYSTATS.DOC", "fish*.doc"},
     .slots = {"", "FISH*.DOC"},
     .stats = "MYSTATS.DOC"},
    {.name = "-o name kept as typed", .args = {"-omyfile.doc"}, .stats = "myfile.doc"},
    {.name = "option letters in either case",
     .args = {"-OBook.log", "-D", "-N", "Hi", "-S"},
     .stats = "Book.log",
     .note = "Hi",
     .delimited = 1,
     .suppress = 1},
    {.name = "/o takes the rest of its argument", .args = {"/oa-ob"}, .stats = "a-ob"},
    {.name = "-o keeps a whole path longer than 12",
     .args = {"-o../logs/weekly/Book.log"},
     .stats = "../logs/weekly/Book.log"},
    {.name = "-o name containing -d is just a name", .args = {"-oa-d.log"}, .stats = "a-d.log"},
    {.name = "-d and -s whatever follows them",
     .args = {"-delimit", "-sure", "x"},
     .slots = {"", "", "X"},
     .delimited = 1,
     .suppress = 1},
    {.name = "names with -o -d -n -s and print inside are file patterns",
     .args = {"chapter-one.txt", "co-op/*.md", "my-notes.txt", "sprint-plan.md", "blueprint.txt",
              "x-o", "notes/my-diary.txt", "a-nb", "x-sy", "/home/me-d/x", "printer.txt"},
     .slots = {"CHAPTER-ONE.TXT", "CO-OP/*.MD", "MY-NOTES.TXT", "SPRINT-PLAN.MD", "BLUEPRINT.TXT",
               "X-O", "NOTES/MY-DIARY.TXT", "A-NB", "X-SY", "/HOME/ME-D/X", "PRINTER.TXT"}},
    {.name = "long options, values after = and as the next argument",
     .args = {"--output=book.log", "--delimited", "--note", "Release 2", "--no-confirm", "*.md"},
     .slots = {"", "", "", "", "", "*.MD"},
     .stats = "book.log",
     .note = "Release 2",
     .delimited = 1,
     .suppress = 1},
    {.name = "-u, /u and --unicode read the files as UTF-8",
     .args = {"-u", "*.txt", "/U", "--unicode", "-unicode", "u-turn.txt"},
     .slots = {"", "*.TXT", "", "", "", "U-TURN.TXT"},
     .unicode = 1},
    {.name = "--output FILE and --note=NOTE",
     .args = {"--output", "Logs/Book.log", "--note=Draft, two", "x"},
     .slots = {"", "", "", "X"},
     .stats = "Logs/Book.log",
     .note = "Draft, two"},
    {.name = "a long option's next argument is its value, whatever it is",
     .args = {"--output", "-d", "--note", "--", "PRINT"},
     .status = kPrint},
    {.name = "--output takes -d as a name", .args = {"--output", "-d"}, .stats = "-d"},
    {.name = "--exclude, repeated, with = and with the next argument, kept as typed",
     .args = {"--exclude=Build", "src/**/*.c", "--exclude", "*.tmp", "--exclude", "-x"},
     .slots = {"", "SRC/**/*.C"},
     .exclude = {"Build", "*.tmp", "-x"}},
    {.name = "--exclude without a pattern", .args = {"x", "--exclude"}, .status = 2},
    {.name = "--exclude= without a pattern", .args = {"--exclude=", "x"}, .status = 2},
    {.name = "--output without a name",
     .args = {"x", "--output"},
     .status = 255,
     .errorLine = kNoFileName},
    {.name = "--output= without a name",
     .args = {"--output="},
     .status = 255,
     .errorLine = kNoFileName},
    {.name = "--note without a note", .args = {"--note"}, .status = 255, .errorLine = kNoNote},
    {.name = "--note= without a note", .args = {"--note="}, .status = 255, .errorLine = kNoNote},
    {.name = "--note= cut to 20 characters",
     .args = {"--note=Version Two Of The Book"},
     .note = "Version Two Of The B"},
    {.name = "-o never takes the next argument",
     .args = {"-o", "name.log"},
     .status = 255,
     .errorLine = kNoFileName},
    // A "/" is an option's mark only first in an argument with no other "/": else it is a path.
    {.name = "/ options at the start of an argument",
     .args = {"/d", "/s", "/oLOG.TXT", "/nMy note", "*.c"},
     .slots = {"", "", "", "", "", "*.C"},
     .stats = "LOG.TXT",
     .note = "My note",
     .delimited = 1,
     .suppress = 1},
    {.name = "/o with a DOS path", .args = {"/oC:\\LOGS\\BOOK.LOG"}, .stats = "C:\\LOGS\\BOOK.LOG"},
    {.name = "absolute and relative paths with / are file patterns",
     .args = {"/home/me/docs/*.txt", "/srv/data/*.md", "src/screen/*", "C:/home/me/x.txt",
              "/nfs/x/*.txt", "/home/me/org.txt", "/opt/proj/*.txt", "x/sy", "x/onull.txt"},
     .slots = {"/HOME/ME/DOCS/*.TXT", "/SRV/DATA/*.MD", "SRC/SCREEN/*", "C:/HOME/ME/X.TXT",
               "/NFS/X/*.TXT", "/HOME/ME/ORG.TXT", "/OPT/PROJ/*.TXT", "X/SY", "X/ONULL.TXT"}},
    {.name = "-- ends the options: PRINT and option-like names are file patterns",
     .args = {"-d", "--", "blueprint.md", "-oX", "/s", "-n", "release-notes/*.txt", "--"},
     .slots = {"", "BLUEPRINT.MD", "-OX", "/S", "-N", "RELEASE-NOTES/*.TXT", "--"},
     .delimited = 1},
    {.name = "-- after a bare -n is its note",
     .args = {"-n", "--", "*.c"},
     .slots = {"", "", "*.C"},
     .note = "--"},
    {.name = "-- first: every argument a pattern",
     .args = {"--", "-nNote", ""},
     .slots = {"-NNOTE"}},
    {.name = "more than 30 after --",
     .args = std::vector<std::string>{"-s", "--"} + many(40, "*.c"),
     .slots = many(1, "") + many(40, "*.C"),
     .suppress = 1},
    {.name = "30 before -- and more after",
     .args = many(30, "a") + std::vector<std::string>{"--"} + many(5, "b"),
     .slots = many(30, "A") + many(5, "B")},
    {.name = "31 before -- still refused",
     .args = many(31, "a") + std::vector<std::string>{"--"},
     .status = 255,
     .errorLine = kTooMany},
    {.name = "a 200-character path after --",
     .args = {"--", "/" + std::string(199, 'p')},
     .slots = {"/" + std::string(199, 'P')}},
    {.name = "65 before -- refused even with -- later",
     .args = {k65, "--", "x"},
     .status = 255,
     .errorLine = kLongArgument},
    {.name = "-n takes the next argument as typed",
     .args = {"-n", "Release 2", "*.c"},
     .slots = {"", "", "*.C"},
     .note = "Release 2"},
    {.name = "note cut to 20 characters, case kept",
     .args = {"/N", "Version Two Of The Book"},
     .note = "Version Two Of The B"},
    {.name = "the note is never read as an option", .args = {"-n", "-d"}, .note = "-d"},
    {.name = "a joined -n word is the option and the note",
     .args = {"-nMy Book about fish", "*.c"},
     .slots = {"", "", "*.C"},
     .note = "My Book about fish"},
    {.name = "joined /N keeps the note's case", .args = {"/Nabc"}, .note = "abc"},
    {.name = "a note starting with -n is not split",
     .args = {"-n", "-nothing new"},
     .note = "-nothing new"},
    {.name = "an empty word is no argument", .args = {"-n", "", "Hi"}, .note = "Hi"},
    {.name = "-n as the last argument", .args = {"*.c", "-n"}, .status = 255, .errorLine = kNoNote},
    {.name = "-n followed only by an empty word",
     .args = {"-n", ""},
     .status = 255,
     .errorLine = kNoNote},
    {.name = "repeated options overwrite",
     .args = {"-oA", "-oB", "-n", "one", "-n", "two"},
     .stats = "B",
     .note = "two"},
    {.name = "64 characters accepted", .args = {k64}, .slots = {std::string(64, 'A')}},
    {.name = "65 refused before PRINT or a faulty -o acts",
     .args = {"PRINT", "-o", k65},
     .status = 255,
     .errorLine = kLongArgument},
    {.name = "a joined note is measured after the split",
     .args = {"-n" + k64},
     .note = std::string(20, 'a')},
    {.name = "a joined note of 65 refused",
     .args = {"-n" + k65},
     .status = 255,
     .errorLine = kLongArgument},
    {.name = "--output=FILE measured as -oFILE: a 62-character name in both forms",
     .args = {"--output=" + std::string(62, 'a'), "-o" + std::string(62, 'b')},
     .stats = std::string(62, 'b')},
    {.name = "--output=FILE measured as -oFILE: 63 refused",
     .args = {"--output=" + std::string(63, 'a')},
     .status = 255,
     .errorLine = kLongArgument},
    {.name = "--note=NOTE measured as the note",
     .args = {"--note=" + k64},
     .note = std::string(20, 'a')},
    {.name = "PRINT as a whole argument in any case, later arguments unread",
     .args = {"*.c", "Print", "-o"},
     .status = kPrint},
    {.name = "-o print: the -o error comes first",
     .args = {"-o", "print"},
     .status = 255,
     .errorLine = kNoFileName},
    {.name = "print -o: the envelope", .args = {"print", "-o"}, .status = kPrint},
    {.name = "-o name PRINT is a name", .args = {"-oPRINT"}, .stats = "PRINT"},
    {.name = "UTF-8 pattern: only a to z change", .args = {"café*.txt"}, .slots = {"CAFé*.TXT"}},
    {.name = "UTF-8 note cut between characters",
     .args = {"-n", "Überprüfung der Qualität"},
     .note = "Überprüfung der Qual"},
    {.name = "64 UTF-8 characters accepted",
     .args = {repeated("é", 64)},
     .slots = {repeated("é", 64)}},
    {.name = "65 UTF-8 characters refused",
     .args = {repeated("é", 65)},
     .status = 255,
     .errorLine = kLongArgument},
    {.name = "30 arguments fill 30 slots",
     .args = many(29, "-d") + std::vector<std::string>{"last"},
     .slots = many(29, "") + std::vector<std::string>{"LAST"},
     .delimited = 1},
    {.name = "31 arguments refused before any option",
     .args = std::vector<std::string>{"print"} + many(30, "*.c"),
     .status = 255,
     .errorLine = kTooMany},
    {.name = "a joined -n word counts as two arguments",
     .args = many(29, "*.c") + std::vector<std::string>{"-nX"},
     .status = 255,
     .errorLine = kTooMany},
    {.name = "-n in slot 30 has no note",
     .args = many(29, "*.c") + std::vector<std::string>{"-n"},
     .status = 255,
     .errorLine = kNoNote},
};

// Runs the rows in order, the trace naming the row that failed. A wrong status ends the whole
// test, because the fields read after it would then say nothing about that row.
TEST(GetArguments, CommandLineTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int status = parse(c.args);
        ASSERT_EQ(status, c.status);
        if (status == 255) {
            // The row is cut to the length of the expected text, so the rest of the line and the
            // other rows are left to ErrorScreens.
            EXPECT_EQ(dos::testing::rowText(7).substr(0, std::string(c.errorLine).size()),
                      c.errorLine);
            continue;
        }
        // With the envelope or a usage error the status is the whole expectation. Arguments after
        // PRINT go unread, so the slots are not compared.
        if (status == kPrint || status == 2) continue;
        const std::vector<std::string>& list = parsed.list;
        // These two are assertions because the loop below indexes the list. Slot 0 is not an
        // argument, hence the one extra. After "--" the list grows past the fixed slots: a row
        // with 41 slots needs at least 42 entries.
        ASSERT_GE(list.size(), static_cast<size_t>(kArgumentSlots + 1));
        ASSERT_GE(list.size(), c.slots.size() + 1);
        for (int k = 1; k < static_cast<int>(list.size()); ++k) {
            // Past the slots that the row names, an empty string is expected, so a pattern left in
            // a later slot fails as well.
            const std::string want =
                k <= static_cast<int>(c.slots.size()) ? c.slots[k - 1] : std::string();
            EXPECT_EQ(list[k], want) << "slot " << k;
            // Whoever collects the patterns walks slots 1 to argumentCount, as ReportHasNoLimits
            // does. A filled slot beyond that count would be lost without a word.
            if (!list[k].empty()) {
                EXPECT_LE(k, parsed.argumentCount) << "slot " << k;
            }
        }
        // Keeps list[argumentCount] a valid index for a loop that includes its upper bound.
        EXPECT_LT(parsed.argumentCount, static_cast<int>(list.size()));
        EXPECT_EQ(parsed.statsFileName, c.stats);
        EXPECT_EQ(parsed.noteString, c.note);
        EXPECT_EQ(parsed.delimitedOutput, c.delimited);
        EXPECT_EQ(parsed.suppressWarning, c.suppress);
        EXPECT_EQ(parsed.exclude, c.exclude);
        EXPECT_EQ(parsed.unicodeCounts, c.unicode);
        // Expected of each row that returns, also when no log was named and statsFileName is
        // "NULL".
        EXPECT_EQ(parsed.writeOutputFile, 1);
        EXPECT_EQ(dos::testing::keysLeft(), 1) << "no key is read";
    }
}

// "-nHello" is split into the option and its note and fills slots 1 and 2. The pattern, typed as
// the second argument, therefore lands in slot 3, and two arguments give a count of 3.
TEST(GetArguments, JoinedNoteShiftsLaterSlots) {
    ASSERT_EQ(parse({"-nHello", "*.c"}), kReturned);
    EXPECT_EQ(parsed.argumentCount, 3);
    EXPECT_EQ(parsed.list[3], "*.C");
}

// The error screens: the two lines on rows 7 and 9 over the cleared screen, the request on
// row 11, the cursor at column 1 of row 13, status 255.
TEST(GetArguments, ErrorScreens) {
    struct Screen {
        std::vector<std::string> args;
        const char* line7;
        const char* line9;
        std::string stderrLine;  // the same message on standard error
    };
    // In the third entry the first note is complete: "-nHello" takes slots 1 and 2, and the bare
    // "-n" in slot 3 has nothing after it, so an earlier note does not make up for a missing one.
    // The last entry has 30 patterns and one more, hence the 31 and the name 'last.c' in its
    // message.
    const Screen screens[] = {
        {{"*.c", k65},
         kLongArgument,
         "line that is longer than 64 characters.",
         "wordmill: argument longer than 64 characters before '--': '" + k65 +
             "'; after '--' there is no limit"},
        {{"/O"},
         kNoFileName,
         "The correct form is: -oMyfile.doc",
         "wordmill: no file name given with -o (the form is -oFILE or --output=FILE)"},
        {{"-nHello", "-n"},
         kNoNote,
         "The correct form is: -n\"Here is my note\"",
         "wordmill: no note given with -n (the form is -n \"NOTE\")"},
        {many(30, "*.c") + std::vector<std::string>{"last.c"}, kTooMany,
         "Quote it so that WORDMILL searches itself, for example: wordmill \"*.c\"",
         "wordmill: more than 30 arguments before '--' (31, the first too many 'last.c'); after "
         "'--' there is no limit"},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.line7);
        ASSERT_EQ(parse(s.args), 255);
        // The comparison is with a list of exactly one line, so a message reported twice, or one
        // left from the screen before, fails too.
        EXPECT_EQ(dos::detail::reportedLines(), std::vector<std::string>{s.stderrLine});
        const std::string blank(80, ' ');
        // The text must not be longer than 80 characters: the subtraction is unsigned, and a
        // longer one would wrap to a huge length and make the string constructor throw.
        auto padded = [](std::string t) { return t + std::string(80 - t.size(), ' '); };
        // Goes over the whole screen and not just the rows with text, so that anything left behind
        // or written elsewhere shows up.
        for (int y = 1; y <= 25; ++y) {
            std::string want = blank;
            if (y == 7) want = padded(s.line7);
            if (y == 9) want = padded(s.line9);
            if (y == 11) want = padded("Please correct and try again.");
            EXPECT_EQ(dos::testing::rowText(y), want) << "row " << y;
        }
        // The colours are sampled at the first character of the message. The white on blue is that
        // of the run screen which parse cleared beforehand.
        EXPECT_EQ(dos::testing::cellAt(1, 7).fg, dos::WHITE);
        EXPECT_EQ(dos::testing::cellAt(1, 7).bg, dos::BLUE);
        EXPECT_EQ(dos::wherex(), 1);
        EXPECT_EQ(dos::wherey(), 13);
    }
}

// The mode and what main does before any screen: the usage text, the version, or a usage error
// (an argument that starts with "-" and is no option, an option outside its modes). The first
// argument that asks for help or the version or is no option decides; a value of an option and
// every argument after "--" are never options, and mode options may stand anywhere before "--".
TEST(GetArguments, ModesAndUsageErrors) {
    // What the options amount to for main. Help and version are flags of their own beside the
    // mode, so this merges the three into one value to compare.
    enum What { run, report, history, help, version };
    struct Case {
        std::vector<std::string> args;
        What what;
        std::string usage = "";  // the usage error, with run, report or history
    } cases[] = {
        {{"*.c", "-obook.log", "--note", "x"}, run},
        {{"-x"}, run, "unknown option '-x'"},
        {{"*.c", "--hepl"}, run, "unknown option '--hepl'"},
        {{"--verison"}, run, "unknown option '--verison'"},
        {{"-0BOOK.LOG"}, run, "unknown option '-0BOOK.LOG'"},
        {{"-"}, run},  // standard input, a file pattern of its own
        {{"--Output=x"}, run, "unknown option '--Output=x'"},
        {{"--delimited=yes"}, run, "option '--delimited' takes no value"},
        {{"*.c", "--exclude"}, run, "option '--exclude' needs a pattern"},
        {{"--exclude=", "x"}, run, "option '--exclude' needs a pattern"},
        // An option of --report or --history in a run says where it belongs.
        {{"*.c", "--csv"}, run, "option '--csv' goes with --report or --history"},
        {{"--days", "LOG"}, run, "option '--days' goes with --history"},
        {{"--watch", "--report", "x"}, report, "option '--watch' does not go with --report"},
        {{"--report", "--runs", "*.c"}, report, "option '--runs' goes with --history"},
        // An option that acts only beside another.
        {{"--goal=5", "*.c"}, run, "option '--goal' goes with --watch or --history"},
        {{"--goal=5", "--watch", "*.c"}, run},
        {{"--report", "--crlf", "*.c"}, report, "option '--crlf' goes with --csv"},
        {{"--report", "--json", "--crlf", "*.c"}, report, "option '--crlf' goes with --csv"},
        {{"--history", "A.LOG", "--crlf"}, history, "option '--crlf' goes with --csv"},
        {{"--report", "--csv", "--crlf", "*.c"}, report},
        {{"--history", "A.LOG", "-u"}, history, "option '-u' does not go with --history"},
        {{"--report", "--history"}, report, "--report and --history do not go together"},
        {{"-H"}, help},
        {{"x", "--help", "-x"}, help},
        {{"-x", "--help"}, run, "unknown option '-x'"},
        {{"--version"}, version},
        {{"--history", "A.LOG", "--version"}, version},
        {{"-hx"}, run, "unknown option '-hx'"},
        // A note, a log name and everything after "--" are never options.
        {{"-n", "--help"}, run},
        {{"-n", "-x"}, run},
        {{"--output", "-x"}, run},
        {{"--", "-x", "--help"}, run},
        {{"/x", "/home/me/-x"}, run},
        {{"/h"}, run},
        // Mode options anywhere before "--", never as a value nor after "--".
        {{"-u", "--report", "a.txt"}, report},
        {{"--report", "a.txt", "-n", "--history"}, report},
        {{"a.txt", "-n", "--history"}, run},
        {{"a.txt", "/n", "--report"}, run},
        {{"--report", "--", "--history"}, report},
        {{"--", "--history", "--report"}, run},
        {{"A.LOG", "--csv", "--history"}, history},
        {{"--history", "--help", "--bad"}, help},
        {{"--report", "--columns"}, report, "option '--columns' needs a list of counters"},
        {{"--report", "--csv", "--json", "x"}, report, "--csv and --json do not go together"},
        {{"--color=sometimes", "x"}, run, "--color takes auto, always or never, not 'sometimes'"},
        {{"--color", "x"}, run},
        {{"--history", "A.LOG", "--color=never"}, history},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Argv argv(c.args);
        // Calls getArguments alone, without the trapped exit and the cleared screen of parse.
        // Usage errors come back as text in the options, and refuseArguments, which shows the
        // error screens, takes no part.
        const Options o = getArguments(static_cast<int>(c.args.size()), argv.pointers.data());
        // The order of the tests matters, since a flag can be set together with a mode:
        // {"--history", "A.LOG", "--version"} must count as version and not as history.
        const What what = o.helpAsked               ? help
                          : o.versionAsked          ? version
                          : o.mode == Mode::report  ? report
                          : o.mode == Mode::history ? history
                                                    : run;
        EXPECT_EQ(what, c.what);
        // Compared for help and version as well, where it must be empty. In {"x", "--help", "-x"}
        // the help is met first, so the unknown "-x" after it is not reported; turned round, "-x"
        // is the error.
        EXPECT_EQ(o.usageError, c.usage);
    }
}

// The history's command line: the LOG is the one argument that is no option, wherever it stands;
// "-" and a "/" name are LOGs there.
TEST(GetArguments, HistoryLog) {
    // A goal of 0 means that none was given. It cannot be confused with a typed one, because
    // "--goal=0" is itself a usage error.
    struct Case {
        std::vector<std::string> args;
        std::string log;
        std::string usage = "";
        int64_t goal = 0;
        bool runs = false;
    } cases[] = {
        {{"--history", "BOOK.LOG"}, "BOOK.LOG"},
        {{"BOOK.LOG", "--goal", "400", "--history"}, "BOOK.LOG", "", 400},
        {{"--history=Book.log", "--runs"}, "Book.log", "", 0, true},
        {{"--history", "--", "--runs"}, "--runs"},
        {{"--history", "-"}, "-"},
        {{"--history", "/d"}, "/d"},
        {{"--history"}, "", "--history needs the statistics log to read (LOG)"},
        {{"--history", "A", "B"}, "", "more than one LOG"},
        {{"--history=A", "B"}, "", "more than one LOG"},
        {{"--history=", "B"}, "", "an empty LOG"},
        {{"--history", "A", "--goal=0"}, "", "--goal needs a whole number of words from 1"},
        {{"--history", "A", "--goal"}, "", "--goal needs a whole number of words from 1"},
        {{"--history", "A", "--runs", "--days"}, "", "--runs and --days do not go together"},
        {{"--history", "A", "--json", "--days"}, "", "--json holds both the runs and the days"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Argv argv(c.args);
        const Options o = getArguments(static_cast<int>(c.args.size()), argv.pointers.data());
        // Checked before the usage error, since the mode has to be known on a faulty line too:
        // {"--history", "A", "B"} is still the history, with "more than one LOG" as its error.
        EXPECT_EQ(o.mode, Mode::history);
        EXPECT_EQ(o.usageError, c.usage);
        // On a faulty line the error text is the whole expectation. The log and the other fields
        // are not compared.
        if (!c.usage.empty()) continue;
        EXPECT_EQ(o.log, c.log);
        EXPECT_EQ(o.goal, c.goal);
        EXPECT_EQ(o.runs, c.runs);
    }
}

// Outside the screen run there are no limits: a report takes any number of arguments of any
// length, its own options and values among them; the same arguments in a run are refused.
TEST(GetArguments, ReportHasNoLimits) {
    // 200 characters, well over the 64 that a run allows before "--".
    const std::string longPath = "/" + std::string(199, 'p');
    // 47 arguments: five up to "words", 40 patterns, then "-n" and its note. That breaks the run's
    // limit on the number, and the path of 200 characters and the note of 70 break the one on
    // length.
    const std::vector<std::string> args =
        std::vector<std::string>{"--report", "--csv", longPath, "--columns", "words"} +
        many(40, "*.c") + std::vector<std::string>{"-n", std::string(70, 'n')};
    ASSERT_EQ(parse(args), kReturned);
    EXPECT_EQ(parsed.mode, Mode::report);
    EXPECT_EQ(parsed.format, OutputFormat::csv);
    EXPECT_EQ(parsed.columns, "words");
    // The cut to 20 characters is not one of the limits that fall away: a note of 70 is shortened
    // in a report just as in a run.
    EXPECT_EQ(parsed.noteString, std::string(20, 'n'));
    std::vector<std::string> patterns;
    // Slots of options and their values are empty and skipped, so "words", the value of --columns,
    // does not turn up among the patterns.
    for (int k = 1; k <= parsed.argumentCount; ++k)
        if (!parsed.list[k].empty()) patterns.push_back(parsed.list[k]);
    // 41 patterns in the order typed: the long path, then the 40 others, upper-cased as in a run.
    EXPECT_EQ(patterns, std::vector<std::string>{"/" + std::string(199, 'P')} + many(40, "*.C"));
    // The same kinds of argument without --report: 40 patterns exceed the 30 slots, and below, the
    // path alone exceeds 64 characters. Each gets its own message on row 7.
    EXPECT_EQ(parse(many(40, "*.c")), 255);
    EXPECT_EQ(dos::testing::rowText(7).substr(0, std::string(kTooMany).size()), kTooMany);
    EXPECT_EQ(parse({longPath}), 255);
    EXPECT_EQ(dos::testing::rowText(7).substr(0, std::string(kLongArgument).size()), kLongArgument);
}

// -o=NAME keeps the glued rule (the log "=NAME") and says what was likely meant.
TEST(GetArguments, GluedEqualsSignGetsAHint) {
    // The line is accepted: the name is what follows "-o", the equals sign included, and the hint
    // is given beside it without changing the name.
    ASSERT_EQ(parse({"-o=book.log", "x"}), kReturned);
    EXPECT_EQ(parsed.statsFileName, "=book.log");
    EXPECT_EQ(parsed.hints, std::vector<std::string>{
                                "-o=book.log names the log '=book.log'; did you mean -obook.log?"});
    // Three that earn no hint: a name without a leading "=", a long option whose first "=" is the
    // separator so that "=x" was typed on purpose, and "-o=" with no name after the sign to
    // suggest.
    for (const char* arg : {"-obook.log", "--output==x", "-o="}) {
        parse({arg, "x"});
        EXPECT_EQ(parsed.hints, std::vector<std::string>{}) << arg;
    }
}

// What counts is the last component, after a "/", a "\" or a drive's colon, up to its first dot,
// in either case. "Nul.tar.gz" comes down to "Nul" and is the device. "NULL/book.log" comes down
// to "book" and is not, and "NULLS" and "nul-log" are longer names of their own.
TEST(NamesNullDevice, OnlyTheDeviceNames) {
    struct Case {
        const char* name;
        bool device;
    } cases[] = {
        {"NUL", true},           {"NULL", true},           {"nul", true},
        {"NULL.LOG", true},      {"null.txt", true},       {"Nul.tar.gz", true},
        {"logs/NULL.LOG", true}, {"C:\\nul", true},        {"C:NUL", true},
        {"annulled.log", false}, {"book.log", false},      {"NULLS.LOG", false},
        {"nul-log", false},      {"NULL/book.log", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(namesNullDevice(c.name), c.device) << c.name;
}

}  // namespace
