// The front end of a terminal that curses cannot drive: keys read from the terminal without
// echo, screens written as the headless front end writes them.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/front_end.h"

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

}  // namespace

std::unique_ptr<FrontEnd> makeTerminalKeysFrontEnd(int in, int out, int noKeys) {
    return std::make_unique<TerminalKeysFrontEnd>(in, out, noKeys);
}

}  // namespace dos::detail
