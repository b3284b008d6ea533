// The cell model behind every console function, the choice of front end, the test front end
// and the signal handlers that give the terminal back.
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/console_model.h"
#include "platform/console_testing.h"
#include "platform/cp437.h"
#include "platform/process.h"

namespace dos::detail {

namespace {

ScreenModel gModel;                   // what the screen shows
std::unique_ptr<FrontEnd> gFront;     // the front end in use; null until the first console call
bool gTestFront = false;              // the test front end is in use
bool gStarted = false;                // consoleStart has chosen the front end
bool gHandlersInstalled = false;      // consoleStart has installed the signal handlers
volatile sig_atomic_t gInSignal = 0;  // a terminating signal is being handled

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void resetModel() {
    for (auto& r : gModel.cells)
        for (auto& c : r) c = ScreenCell{U' ', WHITE, BLACK};
    gModel.left = 1;
    gModel.top = 1;
    gModel.right = kCols;
    gModel.bottom = kRows;
    gModel.x = 1;
    gModel.y = 1;
    gModel.fg = WHITE;
    gModel.bg = BLACK;
}

FrontEnd& front() {
    if (!gFront) {
        resetModel();
        gFront = makeHeadlessFrontEnd(STDIN_FILENO, STDOUT_FILENO);
    }
    return *gFront;
}

void blankCells(int y, int fromX, int toX) {
    for (int x = fromX; x <= toX; ++x)
        gModel.cells[y - 1][x - 1] = ScreenCell{U' ', uint8_t(gModel.fg), uint8_t(gModel.bg)};
}

void scrollWindowUp() {
    for (int y = gModel.top; y < gModel.bottom; ++y)
        for (int x = gModel.left; x <= gModel.right; ++x)
            gModel.cells[y - 1][x - 1] = gModel.cells[y][x - 1];
    blankCells(gModel.bottom, gModel.left, gModel.right);
}

// Writes one cell at the cursor and moves on: wraps at the window's right edge, scrolls past
// its bottom.
void putCell(char32_t c) {
    gModel.cells[gModel.y - 1][gModel.x - 1] =
        ScreenCell{c, uint8_t(gModel.fg), uint8_t(gModel.bg)};
    if (++gModel.x > gModel.right) {
        gModel.x = gModel.left;
        if (++gModel.y > gModel.bottom) {
            gModel.y = gModel.bottom;
            scrollWindowUp();
        }
    }
}

// Decodes one UTF-8 sequence; 0 when p does not start a valid one.
size_t decodeUtf8(const unsigned char* p, const unsigned char* end, char32_t* out) {
    const unsigned char b = p[0];
    size_t len;
    char32_t c;
    char32_t min;
    if (b < 0x80) {
        *out = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (size_t(end - p) < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *out = c;
    return len;
}

}  // namespace

const ScreenModel& screenModel() {
    return gModel;
}

size_t nextCell(const char* p, const char* end, char32_t* out) {
    auto* u = reinterpret_cast<const unsigned char*>(p);
    char32_t c;
    const size_t len = decodeUtf8(u, reinterpret_cast<const unsigned char*>(end), &c);
    // Control characters (C0, DEL and the C1 range) never reach the terminal raw.
    if (len == 0 || c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        *out = cp437Glyph(u[0]);
        return 1;
    }
    *out = c;
    return len;
}

size_t putUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

namespace {

// ANSI colour index of each of the eight base PC colours.
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

char* putNumber(int n, char* out) {
    if (n >= 10) out = putNumber(n / 10, out);
    *out++ = char('0' + n % 10);
    return out;
}

char* putSgr(int fg, int bg, char* out) {
    *out++ = '\x1b';
    *out++ = '[';
    *out++ = '0';
    *out++ = ';';
    out = putNumber((fg & 8 ? 90 : 30) + kPcToAnsi[fg & 7], out);
    *out++ = ';';
    out = putNumber(40 + kPcToAnsi[bg & 7], out);
    *out++ = 'm';
    return out;
}

char32_t toAscii(char32_t c) {
    if (c < 0x80) return c;
    switch (c) {
        case U'─':
        case U'═':
            return U'-';
        case U'│':
        case U'║':
            return U'|';
        default:
            return c >= 0x2500 && c <= 0x256C ? U'+' : U'?';
    }
}

}  // namespace

size_t encodeScreen(const ScreenModel& m, DumpStyle style, char* out, bool ascii, int rows) {
    auto put = [ascii](char32_t c, char* o) { return putUtf8(ascii ? toAscii(c) : c, o); };
    char* o = out;
    for (int y = 0; y < rows && y < kRows; ++y) {
        const auto& r = m.cells[y];
        if (style != DumpStyle::Coloured) {
            int n = kCols;
            while (n > 0 && r[n - 1].ch == U' ') --n;
            for (int x = 0; x < n; ++x) o += put(r[x].ch, o);
        } else {
            int fg = -1, bg = -1;
            for (const ScreenCell& c : r) {
                if (c.fg != fg || c.bg != bg) {
                    fg = c.fg;
                    bg = c.bg;
                    o = putSgr(fg, bg, o);
                }
                o += put(c.ch, o);
            }
            for (char k : {'\x1b', '[', '0', 'm'}) *o++ = k;
        }
        *o++ = '\n';
    }
    if (style == DumpStyle::Headless) {
        *o++ = '\f';
        *o++ = '\n';
    }
    return size_t(o - out);
}

int finalRows(const ScreenModel& m) {
    const auto& cursorRow = m.cells[m.y - 1];
    for (const ScreenCell& c : cursorRow)
        if (c.ch != U' ') return m.y;
    return m.y - 1;
}

void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        length -= size_t(n);
    }
}

SignalBlock::SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalBlock::~SignalBlock() {
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

namespace {

// Scripted keys; nothing is shown anywhere.
class TestFrontEnd : public FrontEnd {
  public:
    bool keyWaiting() override { return !keys.empty(); }
    int readKey() override {
        screens.push_back(dos::testing::screenDump());
        ++waits;
        if (keys.empty()) return 13;
        const unsigned char k = static_cast<unsigned char>(keys.front());
        keys.pop_front();
        return k;
    }

    std::deque<char> keys;             // script not read yet
    int waits = 0;                     // getch calls so far
    std::vector<std::string> screens;  // the screen at each getch
};

TestFrontEnd& testFront();

void switchTo(std::unique_ptr<FrontEnd> f, bool test) {
    if (gFront) gFront->end();
    gFront = std::move(f);
    gTestFront = test;
}

void onEndSignal(int sig) {
    if (!gInSignal) {
        gInSignal = 1;
        if (gFront) gFront->endFromSignal();
        dos::runSignalExitHooks();
    }
    _exit(128 + sig);
}

// One line on standard error.
void tellUser(const char* line) {
    writeAll(STDERR_FILENO, line, std::strlen(line));
    writeAll(STDERR_FILENO, "\n", 1);
}

// Terminal modes of standard input before TerminalKeysFrontEnd changed them; the signal path
// reads them.
termios gSavedKeyModes;

// A terminal that curses cannot drive: the screens as the headless front end writes them, and
// keys read from the terminal one at a time without echo (non-canonical mode, signals kept), so
// Esc and "any key" act at once. The modes are given back at the end and on a handled signal.
class TerminalKeysFrontEnd : public FrontEnd {
  public:
    // Screens go to out through a headless front end whose own input (noKeys) is empty.
    TerminalKeysFrontEnd(int in, int out, int noKeys)
        : in_(in), screens_(makeHeadlessFrontEnd(noKeys, out)) {
        if (tcgetattr(in_, &gSavedKeyModes) != 0) return;
        termios keys = gSavedKeyModes;
        keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        changedModes_ = tcsetattr(in_, TCSANOW, &keys) == 0;
    }
    ~TerminalKeysFrontEnd() override { end(); }

    void changed() override { screens_->changed(); }

    bool keyWaiting() override {
        if (pos_ < buf_.size()) return true;
        if (gone_) return false;
        // A poll is a system call and the tally polls often: asked at most once a millisecond.
        const auto now = std::chrono::steady_clock::now();
        if (asked_ && now - lastAsk_ < std::chrono::milliseconds(1)) return false;
        asked_ = true;
        lastAsk_ = now;
        fill(false);
        return pos_ < buf_.size();
    }

    int readKey() override {
        screens_->readKey();  // writes the screen; answered at once, its input being empty
        while (pos_ >= buf_.size() && !gone_) fill(true);
        if (pos_ >= buf_.size()) return 13;  // the terminal is gone: Enter, as at end of input
        const unsigned char k = static_cast<unsigned char>(buf_[pos_++]);
        if (k == 27 && pos_ < buf_.size() && (buf_[pos_] == '[' || buf_[pos_] == 'O')) {
            // An arrow or function key: its sequence arrives with the Esc. One key, read as 0.
            const bool csi = buf_[pos_++] == '[';
            while (pos_ < buf_.size()) {
                const unsigned char c = static_cast<unsigned char>(buf_[pos_++]);
                if (!csi || (c >= 0x40 && c <= 0x7E)) break;
            }
            return 0;
        }
        return k;
    }

    void flush() override { screens_->flush(); }
    void end() override {
        screens_->end();
        giveBack();
    }
    void endFromSignal() override {
        screens_->endFromSignal();
        giveBack();
    }

  private:
    // Async-signal-safe: tcsetattr is.
    void giveBack() {
        if (!changedModes_) return;
        changedModes_ = false;
        tcsetattr(in_, TCSANOW, &gSavedKeyModes);
    }

    // Reads the bytes the terminal has (waiting for some when wait is set); a hang-up or an
    // error other than an interruption ends the keys for good.
    void fill(bool wait) {
        if (pos_ == buf_.size()) {
            buf_.clear();
            pos_ = 0;
        }
        pollfd p{in_, POLLIN, 0};
        const int r = poll(&p, 1, wait ? -1 : 0);
        if (r < 0) {
            if (errno != EINTR && errno != EAGAIN) gone_ = true;
            return;
        }
        if (r == 0) return;
        if (!(p.revents & POLLIN)) {
            gone_ = true;
            return;
        }
        char chunk[256];
        const ssize_t n = ::read(in_, chunk, sizeof chunk);
        if (n > 0) {
            buf_.append(chunk, size_t(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            gone_ = true;
        }
    }

    int in_;
    std::unique_ptr<FrontEnd> screens_;
    bool changedModes_ = false;  // the terminal's modes are ours until giveBack
    std::string buf_;            // bytes read, not yet taken
    size_t pos_ = 0;             // next key in buf_
    bool gone_ = false;          // the terminal hung up
    bool asked_ = false;         // lastAsk_ is set
    std::chrono::steady_clock::time_point lastAsk_;
};

// A closed standard descriptor would be handed to the next file opened: the headless front end
// would then read that file's data as keys, or write its screens into it.
void claimStandardDescriptors() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

void installSignalHandlers() {
    if (gHandlersInstalled) return;
    gHandlersInstalled = true;
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kEndSignals) sigaddset(&sa.sa_mask, s);
    for (int s : kEndSignals) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
}

}  // namespace

}  // namespace dos::detail

namespace dos {

using namespace dos::detail;

void consoleStart() {
    if (gTestFront || gStarted) return;
    gStarted = true;
    claimStandardDescriptors();
    // Handlers first: curses then leaves these signals to us.
    installSignalHandlers();
    if (!gFront) resetModel();
    std::unique_ptr<FrontEnd> f;
    const bool keysFromTerminal = isatty(STDIN_FILENO);
    if (keysFromTerminal && isatty(STDOUT_FILENO)) {
        std::string whyNot;
        f = makeTerminalFrontEnd(&whyNot);
        if (!f) {
            tellUser(("wordmill: " + whyNot +
                      ", so there is no full screen: screens are written as text at each key wait")
                         .c_str());
            const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (none >= 0)
                f = std::make_unique<TerminalKeysFrontEnd>(STDIN_FILENO, STDOUT_FILENO, none);
        }
    } else if (keysFromTerminal) {
        // Nobody sees the screens: a key wait must not read the terminal (under "| less" the
        // pager would share the keys). Input that is at its end answers every wait with Enter.
        tellUser(
            "wordmill: standard output is not a terminal, so no key is read: every wait is "
            "answered with Enter and an existing log is not added to (-s appends without asking)");
        const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        f = makeHeadlessFrontEnd(none >= 0 ? none : STDIN_FILENO, STDOUT_FILENO);
    }
    if (!f) f = makeHeadlessFrontEnd(STDIN_FILENO, STDOUT_FILENO);
    gFront.reset();  // an implicit headless front end is replaced without a final screen
    switchTo(std::move(f), false);
}

void window(int left, int top, int right, int bottom) {
    front();
    if (left < 1 || top < 1 || right > kCols || bottom > kRows || left > right || top > bottom)
        return;
    gModel.left = left;
    gModel.top = top;
    gModel.right = right;
    gModel.bottom = bottom;
    gModel.x = left;
    gModel.y = top;
    gFront->changed();
}

void textcolor(int colour) {
    front();
    gModel.fg = colour & 15;
}

void textbackground(int colour) {
    front();
    gModel.bg = colour & 15;
}

void clrscr() {
    front();
    for (int y = gModel.top; y <= gModel.bottom; ++y) blankCells(y, gModel.left, gModel.right);
    gModel.x = gModel.left;
    gModel.y = gModel.top;
    gFront->changed();
}

void gotoxy(int x, int y) {
    front();
    if (x < 1 || y < 1 || x > gModel.right - gModel.left + 1 || y > gModel.bottom - gModel.top + 1)
        return;
    gModel.x = gModel.left + x - 1;
    gModel.y = gModel.top + y - 1;
    gFront->changed();
}

int wherex() {
    front();
    return gModel.x - gModel.left + 1;
}

int wherey() {
    front();
    return gModel.y - gModel.top + 1;
}

int cprintf(const char* format, ...) {
    front();
    char small[512];
    std::string large;
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    const int n = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    const char* text = small;
    if (n >= int(sizeof small)) {
        large.resize(size_t(n) + 1);
        vsnprintf(large.data(), large.size(), format, again);
        text = large.data();
    }
    va_end(again);
    if (n <= 0) return 0;
    const char* end = text + n;
    int cells = 0;
    for (const char* p = text; p < end; ++cells) {
        char32_t c;
        p += nextCell(p, end, &c);
        putCell(c);
    }
    gFront->changed();
    return cells;
}

void cputsAscii(const char* text, int length) {
    front();
    for (int j = 0; j < length; ++j) putCell(static_cast<unsigned char>(text[j]));
    gFront->changed();
}

void clreol() {
    front();
    blankCells(gModel.y, gModel.x, gModel.right);
    gFront->changed();
}

int kbhit() {
    return front().keyWaiting() ? 1 : 0;
}

int getch() {
    return front().readKey();
}

int cellWidth(const char* text) {
    const char* end = text;
    while (*end) ++end;
    int cells = 0;
    for (const char* p = text; p < end; ++cells) {
        char32_t c;
        p += nextCell(p, end, &c);
    }
    return cells;
}

int cellBytes(const char* text, size_t length) {
    if (length == 0) return 0;
    char32_t c;
    return int(nextCell(text, text + length, &c));
}

void consoleFlush() {
    front().flush();
}

void consoleEnd() {
    if (gFront) gFront->end();
}

}  // namespace dos

namespace dos::testing {

using namespace dos::detail;

void useTestConsole() {
    resetModel();
    switchTo(std::make_unique<TestFrontEnd>(), true);
}

void useHeadlessConsole(int inFd, int outFd) {
    resetModel();
    switchTo(makeHeadlessFrontEnd(inFd, outFd), false);
}

void pushKeys(const std::string& keys) {
    auto& t = testFront();
    t.keys.insert(t.keys.end(), keys.begin(), keys.end());
}

int keysLeft() {
    return int(testFront().keys.size());
}

int keyWaits() {
    return testFront().waits;
}

const std::vector<std::string>& waitScreens() {
    return testFront().screens;
}

}  // namespace dos::testing

namespace dos::detail {
namespace {

TestFrontEnd& testFront() {
    if (!gTestFront) dos::testing::useTestConsole();
    return static_cast<TestFrontEnd&>(*gFront);
}

}  // namespace
}  // namespace dos::detail

namespace dos::testing {

Cell cellAt(int x, int y) {
    front();
    if (x < 1 || x > kCols || y < 1 || y > kRows) return Cell{0, -1, -1};
    const ScreenCell& c = gModel.cells[y - 1][x - 1];
    return Cell{c.ch, c.fg, c.bg};
}

std::string rowText(int y) {
    front();
    std::string s;
    if (y < 1 || y > kRows) return s;
    char buf[4];
    for (const ScreenCell& c : gModel.cells[y - 1]) s.append(buf, putUtf8(c.ch, buf));
    return s;
}

std::string screenDump() {
    std::string s(kDumpCapacity, '\0');
    s.resize(encodeScreen(gModel, DumpStyle::Headless, s.data()));
    return s;
}

}  // namespace dos::testing
