// The terminal front end: shows the cell model through ncursesw and reads keys from it.
// This file includes curses.h and therefore never console.h (curses defines macros such as
// getch); it sees the console only through front_end.h and the model, encoder and signal headers.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/console/cell_encoder.h"
#include "platform/console/console_signals.h"
#include "platform/console/front_end.h"
#include "platform/console/keys.h"
#include "platform/text/cp437.h"

namespace dos::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRefreshInterval = std::chrono::milliseconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(1);

// What the signal handler needs to give the terminal back without curses: the terminfo
// strings that end curses mode and the modes of the terminal before it started. Filled
// once at start; the handler only reads them.
char gRestore[1024];        // reset attributes, show cursor, keypad off, leave the alternate screen
size_t gRestoreLength = 0;  // bytes of gRestore in use
termios gSavedIn;           // terminal modes of standard input before curses
termios gSavedOut;          // and of standard output
bool gHaveSavedIn = false;  // gSavedIn is valid
bool gHaveSavedOut = false;        // gSavedOut is valid
char gFinalScreen[kDumpCapacity];  // the last screen, written after the terminal is restored
char gKeptScreen[kDumpCapacity];   // rows kept (keep), written before the last screen
size_t gKeptLength = 0;            // bytes of gKeptScreen in use

void addRestore(const char* capability) {
    char* s = tigetstr(capability);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    const size_t n = std::strlen(s);
    if (gRestoreLength + n > sizeof gRestore) return;
    std::memcpy(gRestore + gRestoreLength, s, n);
    gRestoreLength += n;
}

// The PC grounds that set text apart on the blue screen (console.h's colour numbers).
constexpr int GREEN_BG = 2, CYAN_BG = 3, RED_BG = 4, MAGENTA_BG = 5;

// The eight base PC colours as curses colours.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

class TerminalFrontEnd : public FrontEnd {
  public:
    ~TerminalFrontEnd() override { end(); }

    bool start() {
        gHaveSavedIn = tcgetattr(STDIN_FILENO, &gSavedIn) == 0;
        gHaveSavedOut = tcgetattr(STDOUT_FILENO, &gSavedOut) == 0;
        // Only the character type: the program's number formats and collation stay "C".
        utf8_ = localeIsUtf8();
        screen_ = newterm(nullptr, stdout, stdin);
        if (screen_ == nullptr) return false;
        known_ = true;
        set_term(screen_);
        char* cup = tigetstr("cup");
        if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
            // A terminal without cursor addressing cannot show the screen: headless instead.
            endwin();
            delscreen(screen_);
            screen_ = nullptr;
            return false;
        }
        cbreak();  // not raw: Ctrl-C still raises SIGINT
        noecho();
        nonl();  // Enter reads as 13
        intrflush(stdscr, FALSE);
        keypad(stdscr, TRUE);
        meta(stdscr, TRUE);
        set_escdelay(25);
        // NO_COLOR (any value) asks for no colours, as a terminal without them does; --color
        // wins over it.
        const Colours choice = colourChoice();
        colours_ = choice != Colours::never && has_colors() &&
                   (choice == Colours::always || std::getenv("NO_COLOR") == nullptr);
        if (colours_) {
            start_color();
            use_default_colors();  // outside the 80 x 25 the terminal keeps its own colours
            for (auto& r : pairs_)
                for (short& p : r) p = -1;
        }
        gRestoreLength = 0;
        addRestore("sgr0");
        addRestore("cnorm");
        addRestore("rmkx");
        addRestore("rmm");
        addRestore("rmcup");
        if (gRestoreLength + 2 <= sizeof gRestore) {
            // Without an alternate screen the dump starts on a fresh line.
            gRestore[gRestoreLength++] = '\r';
            gRestore[gRestoreLength++] = '\n';
        }
        started_ = true;
        draw();
        return true;
    }

    // The terminal type has a terminfo entry (start got that far).
    bool known() const { return known_; }

    void changed() override {
        dirty_ = true;
        const auto now = Clock::now();
        if (now - lastDraw_ >= kRefreshInterval) draw(now);
    }

    bool keyWaiting() override {
        if (ended_) return false;
        if (pending_ >= 0) return true;
        const auto now = Clock::now();
        if (dirty_ && now - lastDraw_ >= kRefreshInterval) draw(now);
        if (now - lastPoll_ < kPollInterval) return false;
        lastPoll_ = now;
        nodelay(stdscr, TRUE);
        for (int c; pending_ < 0 && (c = wgetch(stdscr)) != ERR;)
            pending_ = unlessHidden(translate(c));
        return pending_ >= 0;
    }

    int waitKeyOr(int fd, int timeoutMs) override {
        if (ended_) return kNoKeys;
        if (dirty_) draw();
        lastPoll_ = Clock::time_point{};
        if (keyWaiting()) return kKeyWaits;
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {fd, POLLIN, 0}};
        const int r = poll(p, fd < 0 ? 1 : 2, timeoutMs);
        if (r <= 0) {
            // A signal (a resize among them) or the time is up: curses takes a resize as a key
            // read, so look once.
            lastPoll_ = Clock::time_point{};
            return keyWaiting() ? kKeyWaits : kTimedOut;
        }
        if (fd >= 0 && p[1].revents != 0) return kDescriptorReady;
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return kNoKeys;
        lastPoll_ = Clock::time_point{};
        return keyWaiting() ? kKeyWaits : kTimedOut;
    }

    int readKey() override {
        if (ended_) return 13;
        if (dirty_) draw();
        if (pending_ >= 0) {
            const int k = pending_;
            pending_ = -1;
            return k;
        }
        nodelay(stdscr, FALSE);
        for (;;) {
            const int c = wgetch(stdscr);
            if (c == ERR) {
                // Interrupted, or the terminal is gone (hung up while SIGHUP is ignored):
                // then every wait is answered with Enter, as when headless input runs out.
                pollfd p{STDIN_FILENO, POLLIN, 0};
                if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return 13;
                continue;
            }
            const int k = unlessHidden(translate(c));
            if (k >= 0) return k;
        }
    }

    void flush() override {
        if (dirty_) draw();
    }

    void keep(int rows) override {
        SignalBlock block;
        gKeptLength = 0;  // the signal path never sees a screen half encoded
        const size_t n =
            encodeCells(cellModel(), finalStyle(), gKeptScreen, !utf8_, std::min(rows, kRows));
        gKeptLength = n;
    }

    void end() override {
        if (!started_ || ended_) return;
        ended_ = true;
        meta(stdscr, FALSE);  // endwin leaves the meta mode that start switched on
        endwin();
        delscreen(screen_);
        screen_ = nullptr;
        writeFinalScreen();
    }

    void endFromSignal() override {
        if (!started_ || ended_) return;
        ended_ = true;
        signalSafeWrite(STDOUT_FILENO, gRestore, gRestoreLength);
        if (gHaveSavedIn) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedIn);
        if (gHaveSavedOut) tcsetattr(STDOUT_FILENO, TCSANOW, &gSavedOut);
        writeFinalScreen();
    }

  private:
    // The last screen above the shell prompt, up to the row where the program's cursor ended,
    // so that a screen that fits keeps its first rows when the prompt comes. After a kept
    // screen, the last one follows it from its first row that is not blank. Signal-safe.
    void writeFinalScreen() {
        const CellModel& m = cellModel();
        const int first = gKeptLength > 0 ? blankRowsOnTop(m) : 0;
        signalSafeWrite(STDOUT_FILENO, gKeptScreen, gKeptLength);
        signalSafeWrite(STDOUT_FILENO, gFinalScreen,
                        encodeCells(m, finalStyle(), gFinalScreen, !utf8_, finalRows(m), first));
    }

    DumpStyle finalStyle() const { return colours_ ? DumpStyle::Coloured : DumpStyle::Plain; }

    // A key typed while the enlarge request hides the screen answers nothing the user cannot
    // see: it is dropped (-1).
    int unlessHidden(int key) const { return small_ ? -1 : key; }

    // A key code as the program reads it, or -1 for input that is no key (a resize).
    int translate(int c) {
        switch (c) {
            case KEY_RESIZE:
                erase();
                draw();
                return -1;
            case KEY_ENTER:
                return 13;
            case KEY_BACKSPACE:
                return 8;
            case kEsc:
                return afterEscape();
            default:
                if (c > 255) return 0;
                if (utf8_ && c >= 0xC2 && c <= 0xF4) return afterUtf8Lead(c);
                return c;
        }
    }

    // A character typed in a UTF-8 terminal arrives as several bytes: read the rest, so that
    // it is one key (its PC code, or 0 when the PC has none) and not two or three keys.
    int afterUtf8Lead(int lead) {
        nodelay(stdscr, TRUE);
        return utf8Key(lead, [] {
            const int c = wgetch(stdscr);
            if (c == ERR) return -1;
            if ((c & 0xC0) != 0x80 || c > 255) {
                ungetch(c);
                return -1;
            }
            return c;
        });
    }

    // Curses waited the escape delay before handing over an Esc that starts no sequence it
    // knows. If more bytes are already there, they are the rest of a sequence curses does not
    // know (or an Alt chord): swallow it and read a special key, never Esc and a letter.
    int afterEscape() {
        nodelay(stdscr, TRUE);
        const int c = wgetch(stdscr);
        if (c == ERR) return kEsc;
        if (c == kEsc) {
            ungetch(kEsc);
            return kEsc;
        }
        if (c == '[') {
            // CSI: parameter and intermediate bytes, then one final byte.
            for (int i = 0, d; i < 32 && (d = wgetch(stdscr)) != ERR; ++i)
                if (d >= 0x40 && d <= 0x7E) break;
        } else if (c == 'O') {
            wgetch(stdscr);
        }
        return 0;
    }

    short pairFor(int fg, int bg) {
        short& p = pairs_[fg & 15][bg & 7];
        if (p < 0) {
            if (nextPair_ >= COLOR_PAIRS) return 0;
            p = nextPair_++;
            const short f = short(kPcToCurses[fg & 7] + ((fg & 8) && COLORS >= 16 ? 8 : 0));
            init_pair(p, f, kPcToCurses[bg & 7]);
        }
        return p;
    }

    // The line-drawing character of the terminal's own set for a box character, or 0.
    static chtype lineDrawing(char32_t c) {
        switch (c) {
            case U'─':
            case U'═':
                return ACS_HLINE;
            case U'│':
            case U'║':
                return ACS_VLINE;
            case U'┌':
            case U'╔':
            case U'╒':
            case U'╓':
                return ACS_ULCORNER;
            case U'┐':
            case U'╗':
            case U'╕':
            case U'╖':
                return ACS_URCORNER;
            case U'└':
            case U'╚':
            case U'╘':
            case U'╙':
                return ACS_LLCORNER;
            case U'┘':
            case U'╝':
            case U'╛':
            case U'╜':
                return ACS_LRCORNER;
            case U'├':
            case U'╠':
            case U'╞':
            case U'╟':
                return ACS_LTEE;
            case U'┤':
            case U'╣':
            case U'╡':
            case U'╢':
                return ACS_RTEE;
            case U'┬':
            case U'╦':
            case U'╤':
            case U'╥':
                return ACS_TTEE;
            case U'┴':
            case U'╩':
            case U'╧':
            case U'╨':
                return ACS_BTEE;
            case U'┼':
            case U'╬':
            case U'╪':
            case U'╫':
                return ACS_PLUS;
            case U'░':
            case U'▒':
            case U'▓':
                return ACS_CKBOARD;
            case U'█':
            case U'▄':
            case U'▌':
            case U'▐':
            case U'▀':
            case U'■':
                return ACS_BLOCK;
            default:
                return 0;
        }
    }

    // Whether c can be drawn in `width` columns of this terminal's character set (0: on the
    // character before it), as curses lays it out.
    bool drawable(char32_t c, int width) const {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
        if (c < 0x7F) return width == 1;
        if (wcwidth(wchar_t(c)) != width) return false;
        if (utf8_) return true;
        char mb[MB_LEN_MAX];
        std::mbstate_t st{};
        return wcrtomb(mb, wchar_t(c), &st) != size_t(-1);
    }

    static bool highlighted(int bg) {
        switch (bg & 7) {
            case MAGENTA_BG:
            case GREEN_BG:
            case CYAN_BG:
            case RED_BG:
                return true;
            default:
                return false;
        }
    }

    // Draws the cell at column x of row y; a wide character takes the cell after it too.
    void drawCell(int y, int x, const Cell& cell, int width, const char32_t* marks) {
        attr_t attr = A_NORMAL;
        short pair = 0;
        if (colours_) {
            pair = pairFor(cell.fg, cell.bg);
            if ((cell.fg & 8) && COLORS < 16) attr |= A_BOLD;
        } else if (highlighted(cell.bg)) {
            // Without colours the grounds that set text apart (slots, values, the note, boxes,
            // errors) are reverse video; the blue ground and white text are the normal.
            attr |= A_REVERSE;
        }
        if (!utf8_) {
            if (const chtype acs = lineDrawing(cell.ch); acs != 0) {
                mvwaddch(stdscr, y, x, acs | attr | COLOR_PAIR(pair));
                return;
            }
        }
        // The character and the marks curses can put on it; one replacement a cell when the
        // terminal would not give the character the model's cells.
        wchar_t text[CCHARW_MAX + 1] = {wchar_t(cell.ch)};
        int n = 1;
        if (marks != nullptr)
            for (int k = 0; k < kMaxMarks && marks[k] != 0 && n < CCHARW_MAX; ++k)
                if (drawable(marks[k], 0)) text[n++] = wchar_t(marks[k]);
        text[n] = 0;
        cchar_t cc;
        if (!drawable(cell.ch, width)) {
            const wchar_t replacement[2] = {utf8_ ? L'\uFFFD' : L'?', 0};
            setcchar(&cc, replacement, attr, pair, nullptr);
            for (int k = 0; k < width; ++k) mvwadd_wch(stdscr, y, x + k, &cc);
            return;
        }
        setcchar(&cc, text, attr, pair, nullptr);
        mvwadd_wch(stdscr, y, x, &cc);
    }

    void draw(Clock::time_point now = Clock::now()) {
        if (ended_) return;
        SignalBlock block;
        lastDraw_ = now;
        dirty_ = false;
        if (LINES < kRows - 1 || COLS < kCols) {
            // Too small for the screen: a plain request, centred; the run goes on meanwhile.
            erase();
            const char* ask = "Please enlarge this terminal to at least 80 x 24.";
            char size[64];
            std::snprintf(size, sizeof size, "(It is now %d x %d.)", COLS, LINES);
            const int y = LINES / 2 - 1;
            mvwaddnstr(stdscr, y < 0 ? 0 : y, std::max(0, (COLS - int(std::strlen(ask))) / 2), ask,
                       COLS);
            mvwaddnstr(stdscr, y + 1, std::max(0, (COLS - int(std::strlen(size))) / 2), size, COLS);
            const char* keys = "Keys are ignored until then.";
            mvwaddnstr(stdscr, y + 2, std::max(0, (COLS - int(std::strlen(keys))) / 2), keys, COLS);
            wnoutrefresh(stdscr);
            doupdate();
            small_ = true;
            return;
        }
        if (small_) {
            erase();
            small_ = false;
        }
        const CellModel& m = cellModel();
        // One row short: the view moves down by a row while row 25 holds something (a prompt,
        // the progress box) or the cursor stands on it.
        const int top = LINES < kRows && row25Matters(m) ? 1 : 0;
        const int shown = std::min(kRows - top, LINES);
        for (int y = 0; y < shown; ++y) {
            const Cell* const r = m.cells[y + top];
            for (int x = 0; x < kCols; ++x) {
                // The right half of a wide character is drawn with it.
                if (r[x].ch == kRightHalf) continue;
                const int width = x + 1 < kCols && r[x + 1].ch == kRightHalf ? 2 : 1;
                drawCell(y, x, r[x], width, m.marksOf(r[x]));
            }
        }
        wmove(stdscr, std::max(0, std::min(m.y - 1 - top, shown - 1)), m.x - 1);
        wnoutrefresh(stdscr);
        doupdate();
    }

    static bool row25Matters(const CellModel& m) {
        if (m.y == kRows) return true;
        for (const Cell& c : m.cells[kRows - 1])
            if (c.ch != U' ') return true;
        return false;
    }

    SCREEN* screen_ = nullptr;
    bool known_ = false;    // the terminal type has a terminfo entry
    bool started_ = false;  // curses is running (until end)
    bool ended_ = false;    // the terminal is given back
    bool utf8_ = false;     // the locale's character set is UTF-8
    bool colours_ = false;  // the terminal has colours
    bool small_ = false;    // the enlarge request is showing
    bool dirty_ = false;    // the model changed since the last draw
    int pending_ = -1;      // a key kbhit saw and getch has not read yet
    short pairs_[16][8];    // colour pair of each (text, background), -1 not made yet
    short nextPair_ = 1;    // the next free colour pair
    Clock::time_point lastDraw_{};
    Clock::time_point lastPoll_{};
};

}  // namespace

std::unique_ptr<FrontEnd> makeTerminalFrontEnd(std::string* whyNot) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        *whyNot = "TERM is not set";
        return nullptr;
    }
    auto t = std::make_unique<TerminalFrontEnd>();
    if (!t->start()) {
        *whyNot = std::string("the terminal type \"") + term +
                  (t->known() ? "\" cannot place the cursor" : "\" is not known");
        return nullptr;
    }
    return t;
}

}  // namespace dos::detail
