// The front end of a terminal that curses cannot drive: keys read from the terminal without
// echo, screens written as the headless front end writes them.
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/console/front_end.h"
#include "platform/console/keys.h"
#include "platform/terminal/key_input.h"
#include "platform/text/cp437.h"

namespace dos::detail {

namespace {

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
        : in_(in),
          screens_(makeHeadlessFrontEnd(noKeys, out)),
          keys_(in, 256, true),
          utf8_(localeIsUtf8()) {
        if (tcgetattr(in_, &gSavedKeyModes) != 0) return;
        termios keys = gSavedKeyModes;
        keys.c_lflag &= ~tcflag_t(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        changedModes_ = tcsetattr(in_, TCSANOW, &keys) == 0;
    }
    ~TerminalKeysFrontEnd() override { end(); }

    void changed() override { screens_->changed(); }

    bool keyWaiting() override { return keys_.waiting(); }

    int waitKeyOr(int fd, int timeoutMs) override {
        screens_->waitKeyOr(-1, 0);  // writes the screen if it changed
        return keys_.waitOr(fd, timeoutMs);
    }

    int readKey() override {
        screens_->readKey();  // writes the screen; answered at once, its input being empty
        unsigned char k;
        if (!keys_.wait() || !keys_.next(&k)) return 13;  // the terminal is gone: Enter
        if (k == kEsc && (keys_.peek() == '[' || keys_.peek() == 'O')) {
            // An arrow or function key: its sequence arrives with the Esc. One key, read as 0.
            unsigned char c;
            keys_.next(&c);
            const bool csi = c == '[';
            while (keys_.next(&c))
                if (!csi || (c >= 0x40 && c <= 0x7E)) break;
            return 0;
        }
        if (utf8_ && k >= 0xC2 && k <= 0xF4) {
            // The rest of the character comes with its first byte.
            return utf8Key(k, [this] {
                if (keys_.peek() < 0) keys_.waiting();
                const int c = keys_.peek();
                if (c < 0 || (c & 0xC0) != 0x80) return -1;
                unsigned char b;
                keys_.next(&b);
                return c;
            });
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

    int in_;
    std::unique_ptr<FrontEnd> screens_;
    KeyInput keys_;              // a hang-up of the terminal ends the keys
    bool utf8_;                  // keys arrive as UTF-8
    bool changedModes_ = false;  // the terminal's modes are ours until giveBack
};

}  // namespace

std::unique_ptr<FrontEnd> makeTerminalKeysFrontEnd(int in, int out, int noKeys) {
    return std::make_unique<TerminalKeysFrontEnd>(in, out, noKeys);
}

}  // namespace dos::detail
