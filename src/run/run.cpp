#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cmdline/cmdline.h"
#include "counters/counters.h"
#include "help/help.h"
#include "platform/console/console.h"
#include "platform/files/dosfs.h"
#include "platform/files/textfile.h"
#include "platform/process/process.h"
#include "platform/text/ascii.h"
#include "platform/text/celltext.h"
#include "reading/reading.h"
#include "run/tally_screen.h"
#include "run/watch.h"
#include "screen/lines.h"
#include "screen/panel.h"
#include "statsfile/statsfile.h"
#include "tally/tally.h"
#include "walk/ignore.h"
#include "walk/walk.h"

namespace {

const char* const kBlankFrameRow =
    "│                                                                              │";

// Widest text that "[ %s ]" can centre on row 4 or 6 without touching column 1 or 80.
constexpr int kFramedTextCells = 74;
// Widest slot whose "No files for" message stands where the centring formula puts it; a
// longer one is shortened, so that its message stays inside the frame.
constexpr int kNoFilesSlotCells = 46;
// What a longer slot is shortened to: its message then starts at column 2.
constexpr int kNoFilesShortCells = 44;

void blankFrameRow(int y) {
    static const dos::DecodedText row(kBlankFrameRow);  // written for every file
    dos::gotoxy(1, y);
    dos::cputDecoded(row);
}

// Writes a text from outside at the centring column for width w on row y.
void centreOn(int y, int w, const char* format, const char* text) {
    dos::gotoxy(centredColumn(w), y);
    dos::cprintf(format, text);
}

// The whole screen, white on blue, cleared.
void startScreen() {
    dos::window(1, 1, 80, 25);
    dos::textcolor(dos::WHITE);
    dos::textbackground(dos::BLUE);
    dos::clrscr();
}

// The options of the run the arguments choose: with none, the example run that the full help
// offers; a lone "?" is the summary, PRINT the envelope, a faulty command line its error screen.
Options chooseMode(const Options& given) {
    if (given.givenArguments == 0) {
        giveHelpMessages(1);
        // The example run the user has just accepted: every file here, nothing else.
        Options example;
        example.writeOutputFile = 0;
        example.statsFileName.clear();
        example.list[1] = "*.*";
        example.typed[1] = "*.*";
        example.argumentCount = 1;
        return example;
    }
    if (given.givenArguments == 1 && given.list[1] == "?") {
        giveHelpMessages(0);
        dos::exit(0);  // the summary ends the program itself
    }
    refuseArguments(given);
    if (given.envelopeAsked) {
        printEnvelope();
        exiter(0);
    }
    return given;
}

// "-" names standard input, which carries the keys of a run with a screen: the report counts it.
void refuseStandardInput(const Options& options) {
    for (int slot = 1;
         slot <= options.argumentCount && slot < static_cast<int>(options.list.size()); ++slot) {
        if (options.list[slot] != "-") continue;
        dos::reportScreenMessage(
            "'-' (standard input) carries the keys of a run with a screen; count it with "
            "'wordmill --report -'");
        errorScreen("Error: - (standard input) carries the keys here and cannot be counted.",
                    "To count standard input, use: wordmill --report -");
    }
}

// The output file, opened before anything is read.
void openOutputFile(Options& options) {
    if (namesNullDevice(options.statsFileName)) options.writeOutputFile = 0;
    if (options.writeOutputFile) openOrCreateStatsFile(options);
}

}  // namespace

// The header frame: rows 1 to 7.
void drawHeaderFrame() {
    static const char* const rows[7] = {
        "┌──────── Calculating text file Statistics for the following filespecs ────────┐",
        kBlankFrameRow,
        "├────────────────────────────── Current FileSpec ──────────────────────────────┤",
        kBlankFrameRow,
        "├──────────────────────────────── Current File ────────────────────────────────┤",
        kBlankFrameRow,
        "└──────────────────────────────────────────────────────────────────────────────┘",
    };
    dos::textcolor(dos::WHITE);
    dos::textbackground(dos::BLUE);
    for (int r = 0; r < 7; ++r) {
        dos::gotoxy(1, r + 1);
        dos::cprintf("%s", rows[r]);
    }
}

// The note stands in the header frame's bottom border; the background stays cyan.
void showNote(const Options& options) {
    const std::string& note = options.noteString;
    if (note.empty()) return;
    dos::textbackground(dos::CYAN);
    centreOn(7, dos::cellWidth(note.c_str()) + 4, " [%s] ", note.c_str());
}

// The file patterns on row 2, as many as fit before "and more...".
bool listFileSpecs(const Options& options) {
    const std::vector<std::string>& list = options.list;
    const int count = options.argumentCount;
    row = 2;
    col = 3;
    ln();
    int printed = 0;
    bool anySpecs = false;
    for (int slot = 1; slot <= count && slot < static_cast<int>(list.size()); ++slot) {
        if (list[slot].empty()) continue;
        anySpecs = true;
        if (printed + dos::cellWidth(list[slot]) + 15 > 78) {
            dos::cprintf("and more...");
            break;
        }
        dos::textbackground(dos::MAGENTA);
        printed += dos::cprintf("[%s]", list[slot].c_str());
        dos::textbackground(dos::BLUE);
        printed += dos::cprintf(" ");
    }
    return anySpecs;
}

namespace {

// Nothing to read: a message on row 2 and the end, without the closing notice.
[[noreturn]] void noFileSpecs() {
    dos::textbackground(dos::BLUE);
    blankFrameRow(6);
    dos::textbackground(dos::RED);
    row = 2;
    printc("No filespecs were entered at the DOS command line. Please try again.");
    dos::reportScreenMessage("no file pattern given, only options");
    closeStatsFile();
    dos::textbackground(dos::BLUE);
    dos::gotoxy(1, 20);
    dos::exit(0);
}

// The drive and directory current when the walk began, made current again after each match.
struct StartingPlace {
    int drive;              // 0 = A
    dos::DirRef directory;  // held open and restored as itself: its name, read back as a DOS
                            // path, could name another directory (a backslash inside a host
                            // name) or none
};

// Counters, the totals panel, and the drive and directory to come back to after each match.
StartingPlace setUpRun() {
    dos::textbackground(dos::BLUE);
    zeroCounters();
    displayTotalFrame();
    displayProgressBox();
    const int drive = dos::getdisk();
    return StartingPlace{drive, dos::curdirRef(drive + 1)};
}

bool endsInSeparator(const std::string& s) {
    return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

// Where the matches of a pattern are opened from: the drive ("C:") and directory parts of the
// text searched for, each possibly empty.
struct SearchPlace {
    std::string drive;
    std::string dir;
};

// The pattern as searched for (a bare drive gets its root, a directory "*.*") on row 4, split
// into drive and directory.
SearchPlace showFileSpec(const walk::Pattern& pattern) {
    std::string drivePathAndFileSpec = pattern.searched;
    dos::upperAscii(drivePathAndFileSpec);  // as the screen shows every pattern
    SearchPlace place;
    dos::fnsplit(pattern.searched.c_str(), &place.drive, &place.dir, nullptr, nullptr);
    dos::textbackground(dos::BLUE);
    blankFrameRow(4);
    dos::textbackground(dos::CYAN);
    const std::string shown = dos::middleCut(drivePathAndFileSpec, kFramedTextCells);
    centreOn(4, dos::cellWidth(shown.c_str()) + 4, "[ %s ]", shown.c_str());
    return place;
}

// Nothing matches the pattern: said on standard error as typed, and on row 6 as the slot holds
// it; Esc ends the run, any other key goes on.
void showNoFilesFor(const walk::Pattern& p) {
    dos::reportFailure(walk::noMatchMessage(p));
    const std::string& typed = p.given;
    dos::textbackground(dos::BLUE);
    blankFrameRow(6);
    dos::textbackground(dos::RED);
    std::string shown = typed;
    dos::upperAscii(shown);
    if (dos::cellWidth(shown.c_str()) > kNoFilesSlotCells) {
        shown = dos::middleCut(shown, kNoFilesShortCells);
    }
    centreOn(6, dos::cellWidth(shown.c_str()) + 34, "No files for: [%s] Press any key..",
             shown.c_str());
    if (dos::getch() == dos::kEsc) giveShareWareMessage();
    dos::textbackground(dos::BLUE);
    blankFrameRow(6);
}

// One match: shown on row 6, opened from its drive and directory, tallied (as UTF-8 with -u),
// counted.
void tallyMatch(const SearchPlace& place, const walk::Match& match, const StartingPlace& start,
                bool unicode, const readers::Settings& settings) {
    dos::textbackground(dos::BLUE);
    blankFrameRow(6);
    dos::textbackground(dos::GREEN);
    // Most names fit as they are: only a longer one is shortened, into a copy.
    const std::string& name = match.name;
    int width = dos::cellWidth(name);
    std::string shortened;
    if (width > kFramedTextCells) {
        shortened = dos::middleCut(name, kFramedTextCells);
        width = dos::cellWidth(shortened);
    }
    centreOn(6, width + 4, "[ %s ]", shortened.empty() ? name.c_str() : shortened.c_str());
    if (!place.drive.empty()) {
        const char letter = place.drive[0];
        dos::setdisk((letter >= 'a' ? letter - 'a' : letter - 'A'));
    }
    // The file as standard error names it: the pattern's directory, the match's name.
    const std::string shownPath = (match.deep ? match.where : place.dir) + name;
    // Below a "**" each match is in a directory of its own, which the walk holds open; else
    // the directory is changed to without its last separator (a lone one, the root, stays).
    const size_t cut = place.dir.size() > 1 && endsInSeparator(place.dir) ? 1 : 0;
    if (match.deep)
        dos::chdirRef(match.dir);
    else if (!place.dir.empty())
        dos::chdir(place.dir.substr(0, place.dir.size() - cut).c_str());
    // The matches after it may be read ahead meanwhile, as the text their reader makes.
    dos::Stream* file =
        openMatch(name.c_str(), match.upcoming, unicode, reading::aheadReader(settings));
    if (file == nullptr) dos::reportFailure(shownPath + ": " + std::strerror(errno));
    const std::string unreadable = tallyOnScreen(file, unicode, name, settings);
    if (!unreadable.empty()) dos::reportFailure(shownPath + ": " + unreadable);
    if (file != nullptr) {
        if (const int error = dos::readError(file); error != 0)
            dos::reportFailure(shownPath + ": " + std::strerror(error));
        dos::fclose(file);
    }
    dos::setdisk(start.drive);
    dos::chdirRef(start.directory);
    ++totfiles;
    displayTotalValues();
}

// The screen run's side of the walk: each pattern on row 4, each match on row 6 and tallied,
// a pattern that matched nothing on row 6, a directory that could not be read on standard error.
class ScreenWalk final : public walk::Visitor {
  public:
    ScreenWalk(StartingPlace start, bool unicode, readers::Settings settings)
        : start_(std::move(start)), unicode_(unicode), settings_(settings) {}
    void pattern(const walk::Pattern& p) override { place_ = showFileSpec(p); }
    void match(const walk::Match& m) override {
        tallyMatch(place_, m, start_, unicode_, settings_);
    }
    void noMatch(const walk::Pattern& p) override { showNoFilesFor(p); }
    void unreadable(const std::string& where, int error) override {
        dos::reportFailure(where + ": " + std::strerror(error));
    }

  private:
    const StartingPlace start_;
    const bool unicode_;
    const readers::Settings settings_;
    SearchPlace place_;  // of the current pattern
};

// How the patterns are walked, by the run and by a watch after it.
walk::Settings walkSettings(const Options& options) {
    walk::Settings settings;
    settings.exclude = options.exclude;
    walk::leaveOut(settings, statsFile);  // the log counts nothing of itself
    // What git ignores is left out; the rules outlive the run, for the watch after it.
    static walk::ignore::WorkTreeRules gitRules;
    if (!options.noIgnore) settings.rules = &gitRules;
    return settings;
}

// The walk: every match of every slot.
void walkFileSet(const Options& options, StartingPlace start) {
    ScreenWalk screen(std::move(start), options.unicodeCounts != 0,
                      readers::settingsFor(options.markdown));
    for (const std::string& unused :
         walk::walkPatterns(filePatterns(options), walkSettings(options), screen))
        dos::reportNotice(walk::unusedExcludeMessage(unused));
}

// --watch: the totals kept live until Esc; the walk starts from where the run's did.
void watchAfterRun(const Options& options) {
    WatchSettings s;
    s.patterns = filePatterns(options);
    s.walk = walkSettings(options);
    s.unicode = options.unicodeCounts != 0;
    s.reading = readers::settingsFor(options.markdown);
    s.goal = options.goal;
    s.log = options.writeOutputFile ? statsFile : nullptr;
    watchFileSet(s);
}

// The end of the run: the record, the last prompt and the closing notice.
[[noreturn]] void endOfRun(const Options& options) {
    dos::textbackground(dos::BLUE);
    dos::gotoxy(1, 4);
    dos::cprintf(
        "%s", "│                              End of processing                               │");
    blankFrameRow(6);
    if (options.writeOutputFile) writeStatsRecord(options);
    dos::textbackground(dos::BLUE);
    for (int y = 23; y <= 25; ++y) {
        dos::gotoxy(1, y);
        dos::clreol();
    }
    row = 25;
    col = 1;
    ln();
    dos::cprintf(
        "%s", "For hard copy, press \"Print Screen\" on your keyboard, or press any key to end..");
    dos::getch();
    // The closing notice clears the screen, once it has kept the totals for the terminal.
    giveShareWareMessage(closingStatus);
}

}  // namespace

void runWordmill(const Options& given) {
    startScreen();
    Options options = chooseMode(given);
    refuseStandardInput(options);
    openOutputFile(options);
    drawHeaderFrame();
    showNote(options);
    if (!listFileSpecs(options)) noFileSpecs();
    walkFileSet(options, setUpRun());
    if (options.watch) watchAfterRun(options);
    endOfRun(options);
}
