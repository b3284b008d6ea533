// The console functions on the cell model, and the choice of front end at the start.
#include "platform/console/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console/cell_model.h"
#include "platform/console/console_signals.h"
#include "platform/console/front_end.h"
#include "platform/process/process.h"
#include "platform/text/celltext.h"

namespace dos::detail {

namespace {

CellModel gModel;                       // what the screen shows
std::unique_ptr<FrontEnd> gFront;       // the front end in use; null until the first console call
bool gKeepAtStart = false;              // consoleStart leaves the front end in use (tests)
bool gStarted = false;                  // consoleStart has chosen the front end
Colours gColours = Colours::automatic;  // what consoleStart was asked for
bool gKeysNotRead = false;      // standard output is not a terminal: the one on input is not read
bool gToldKeysNotRead = false;  // questionAhead has said so

FrontEnd& front() {
    if (!gFront) {
        gModel.reset();
        gFront = makeHeadlessFrontEnd(STDIN_FILENO, STDOUT_FILENO);
    }
    return *gFront;
}

void switchTo(std::unique_ptr<FrontEnd> f, bool keepAtStart) {
    if (gFront) gFront->end();
    gFront = std::move(f);
    gKeepAtStart = keepAtStart;
}

// The last screen, from the signal handler.
void endFromSignal() {
    if (gFront) gFront->endFromSignal();
}

// One line on standard error.
void tellUser(const char* line) {
    signalSafeWrite(STDERR_FILENO, line, std::strlen(line));
    signalSafeWrite(STDERR_FILENO, "\n", 1);
}

}  // namespace

const CellModel& cellModel() {
    return gModel;
}

void useFrontEnd(std::unique_ptr<FrontEnd> f, bool keepAtStart) {
    holdReports();
    gModel.reset();
    switchTo(std::move(f), keepAtStart);
}

FrontEnd* frontEnd() {
    return gFront.get();
}

int FrontEnd::waitKeyOr(int fd, int timeoutMs) {
    if (fd < 0) return kNoKeys;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, timeoutMs);
    return r > 0 ? kDescriptorReady : kTimedOut;
}

Colours colourChoice() {
    return gColours;
}

}  // namespace dos::detail

namespace dos {

using namespace dos::detail;

void consoleStart(ScreenColours colours) {
    if (gKeepAtStart || gStarted) return;
    gStarted = true;
    gColours = colours == ScreenColours::always  ? Colours::always
               : colours == ScreenColours::never ? Colours::never
                                                 : Colours::automatic;
    claimStandardDescriptors();
    // Handlers first: curses then leaves these signals to us.
    installEndSignalHandlers(endFromSignal);
    if (!gFront) gModel.reset();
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
            if (none >= 0) f = makeTerminalKeysFrontEnd(STDIN_FILENO, STDOUT_FILENO, none);
        }
    } else if (keysFromTerminal) {
        // Nobody sees the screens: a key wait must not read the terminal (under "| less" the
        // pager would share the keys). Input that is at its end answers every wait with Enter;
        // a question says so (questionAhead).
        gKeysNotRead = true;
        const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        f = makeHeadlessFrontEnd(none >= 0 ? none : STDIN_FILENO, STDOUT_FILENO);
    }
    if (!f) f = makeHeadlessFrontEnd(STDIN_FILENO, STDOUT_FILENO);
    gFront.reset();  // an implicit headless front end is replaced without a final screen
    switchTo(std::move(f), false);
    // What could not be done waits below the last screen.
    holdReports();
}

bool standardInputWasClosed() {
    return standardInputClaimed();
}

void consoleStartSilent() {
    if (gKeepAtStart || gStarted) return;
    gStarted = true;
    claimStandardDescriptors();
    installEndSignalHandlers(endFromSignal);
    gModel.reset();
    gFront.reset();
    switchTo(makeSilentFrontEnd(), false);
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
    for (int y = gModel.top; y <= gModel.bottom; ++y) gModel.blank(y, gModel.left, gModel.right);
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

namespace {

// A format whose only directives are "%s": its output is its own text and the arguments' bytes,
// put together here without the C library's formatting.
bool onlyStrings(const char* format) {
    for (const char* p = format; (p = std::strchr(p, '%')) != nullptr; p += 2)
        if (p[1] != 's') return false;
    return true;
}

const char* orNull(const char* text) {
    return text != nullptr ? text : "(null)";  // as the C library writes a null string
}

// The output of a format of only "%s" directives, in out. The pieces are joined before they are
// decoded, as a character may be cut between them.
void joinStrings(const char* format, va_list ap, std::string& out) {
    for (const char* p = format;;) {
        const char* directive = std::strchr(p, '%');
        if (directive == nullptr) {
            out.append(p);
            return;
        }
        out.append(p, size_t(directive - p));
        out.append(orNull(va_arg(ap, const char*)));
        p = directive + 2;
    }
}

}  // namespace

int cprintf(const char* format, ...) {
    front();
    va_list ap;
    va_start(ap, format);
    int cells = 0;
    if (std::strcmp(format, "%s") == 0) {
        const char* text = orNull(va_arg(ap, const char*));
        cells = gModel.putText(text, text + std::strlen(text));
    } else if (onlyStrings(format)) {
        static std::string joined;
        joined.clear();
        joinStrings(format, ap, joined);
        cells = gModel.putText(joined.data(), joined.data() + joined.size());
    } else {
        char small[512];
        std::string large;
        va_list again;
        va_copy(again, ap);
        const int n = vsnprintf(small, sizeof small, format, ap);
        const char* text = small;
        if (n >= int(sizeof small)) {
            large.resize(size_t(n) + 1);
            vsnprintf(large.data(), large.size(), format, again);
            text = large.data();
        }
        va_end(again);
        if (n > 0) cells = gModel.putText(text, text + n);
    }
    va_end(ap);
    if (cells > 0) gFront->changed();
    return cells;
}

void cputsAscii(const char* text, int length) {
    front();
    gModel.putBytes(text, length);
    gFront->changed();
}

DecodedText::DecodedText(const char* text) {
    const char* const end = text + std::strlen(text);
    for (GlyphReader r(text, end); !r.done();) r.next(&glyphs.emplace_back());
}

int cputDecoded(const DecodedText& text) {
    front();
    if (text.glyphs.empty()) return 0;
    const int cells = gModel.putGlyphs(text.glyphs.data(), text.glyphs.size());
    gFront->changed();
    return cells;
}

void clreol() {
    front();
    gModel.blank(gModel.y, gModel.x, gModel.right);
    gFront->changed();
}

int kbhit() {
    return front().keyWaiting() ? 1 : 0;
}

int getch() {
    return front().readKey();
}

int waitForKeyOr(int fd, int timeoutMs) {
    return front().waitKeyOr(fd, timeoutMs);
}

void questionAhead() {
    if (!gKeysNotRead || gToldKeysNotRead) return;
    gToldKeysNotRead = true;
    tellUser("wordmill: standard output is not a terminal: Enter answers the question");
}

bool keyWasTyped() {
    return front().lastKeyTyped();
}

void keepScreen(int rows) {
    front().keep(rows);
}

void consoleFlush() {
    front().flush();
}

void consoleEnd() {
    if (gFront) gFront->end();
}

}  // namespace dos
