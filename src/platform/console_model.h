// Internals of the console shared by its front ends: the cell model, text decoding, the screen
// dump, and the interface every front end implements. Free of curses and of console.h, so the
// terminal front end can include both this and curses.h.
#pragma once
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace dos::detail {

constexpr int kCols = 80;
constexpr int kRows = 25;

struct ScreenCell {
    char32_t ch;  // Unicode code point shown
    uint8_t fg;   // PC colour numbers
    uint8_t bg;
};

// The single truth of what is on the screen. Coordinates are 1-based screen positions.
struct ScreenModel {
    ScreenCell cells[kRows][kCols];
    int left, top, right, bottom;  // the output window
    int x, y;                      // cursor
    int fg, bg;                    // current colours
};

const ScreenModel& screenModel();

// Decodes the cell that starts at p (p < end): a valid UTF-8 sequence of a character that is
// not a control character gives that character; any other byte gives its CP437 glyph alone.
// Returns the number of bytes used (at least 1).
size_t nextCell(const char* p, const char* end, char32_t* out);

// Appends c as UTF-8 to out; returns the bytes written (1 to 4).
size_t putUtf8(char32_t c, char* out);

enum class DumpStyle {
    Headless,  // each row with trailing blanks removed and "\n", then a line "\f\n"
    Plain,     // the rows as Headless, without the form feed line
    Coloured,  // each row of 80 cells with SGR colour escapes, reset and "\n"
};
// Room enough for any screen in either style.
constexpr size_t kDumpCapacity = 64 * 1024;
// Writes rows 1 to `rows` of the model into out (at least kDumpCapacity bytes). Allocates
// nothing, so it may run in a signal handler. Returns the bytes written. With ascii set (a
// terminal whose character set is not UTF-8), box characters become + - | and other non-ASCII
// characters ?.
size_t encodeScreen(const ScreenModel& m, DumpStyle style, char* out, bool ascii = false,
                    int rows = kRows);

// The rows of the last screen to leave above the shell prompt: up to the cursor's row, that
// row itself only when it holds text, so that the prompt comes where the cursor is.
int finalRows(const ScreenModel& m);

// Writes all of data to fd, going on after EINTR and short writes; gives up on other errors.
// Async-signal-safe.
void writeAll(int fd, const char* data, size_t length);

// Blocks the signals that end the program while a front end writes to its output, so the
// handler never cuts into half a screen or half an escape sequence.
class SignalBlock {
  public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

  private:
    sigset_t saved_;  // the mask before
};

// Shows the model and supplies keys.
class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    // The model has changed.
    virtual void changed() {}
    virtual bool keyWaiting() = 0;
    // Waits for a key; the front end shows the model first.
    virtual int readKey() = 0;
    // Shows the model now.
    virtual void flush() {}
    // Shows the last screen for good and gives the terminal back. Called more than once.
    virtual void end() {}
    // The same as end, from a signal handler: async-signal-safe only.
    virtual void endFromSignal() {}
};

// Standard input and output are terminals; null when the terminal cannot be driven, with
// *whyNot then set to one line saying why.
std::unique_ptr<FrontEnd> makeTerminalFrontEnd(std::string* whyNot);
// Keys from the bytes of inFd, screens to outFd.
std::unique_ptr<FrontEnd> makeHeadlessFrontEnd(int inFd, int outFd);

}  // namespace dos::detail
