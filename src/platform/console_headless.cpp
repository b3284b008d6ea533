// The headless front end: keys are the bytes of an input descriptor, and every key wait (and
// the end) writes the screen as text to an output descriptor.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/console_signals.h"
#include "platform/front_end.h"
#include "platform/process.h"
#include "platform/screen_encoder.h"

namespace dos::detail {

namespace {

// Every screen written goes through here; kept static so the signal path allocates nothing.
char gDumpBuffer[kDumpCapacity];

class HeadlessFrontEnd : public FrontEnd {
  public:
    HeadlessFrontEnd(int in, int out) : in_(in), out_(out) {}

    bool keyWaiting() override {
        if (pos_ < buf_.size()) return true;
        if (exhausted_) return false;
        // A poll is a system call and the tally polls often: an empty input is asked again
        // only after a millisecond.
        const auto now = std::chrono::steady_clock::now();
        if (asked_ && now - lastAsk_ < std::chrono::milliseconds(1)) return false;
        asked_ = true;
        lastAsk_ = now;
        fill(false);
        return pos_ < buf_.size();
    }

    int readKey() override {
        writeScreen();
        while (pos_ >= buf_.size() && !exhausted_) fill(true);
        if (pos_ >= buf_.size()) return 13;  // input used up: every wait is answered with Enter
        return static_cast<unsigned char>(buf_[pos_++]);
    }

    void end() override {
        if (ended_) return;
        ended_ = true;
        writeScreen();
    }

    void endFromSignal() override {
        if (ended_) return;
        ended_ = true;
        signalSafeWrite(out_, gDumpBuffer,
                        encodeScreen(screenModel(), DumpStyle::Headless, gDumpBuffer));
    }

  private:
    // A screen that cannot be written (other than to a reader that has gone) makes the program
    // end with status 255 and the reason on standard error.
    void writeScreen() {
        SignalBlock block;
        const char* data = gDumpBuffer;
        size_t length = encodeScreen(screenModel(), DumpStyle::Headless, gDumpBuffer);
        while (length > 0) {
            const ssize_t n = ::write(out_, data, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0 && errno != EPIPE) noteOutputError(errno);
                return;
            }
            data += n;
            length -= size_t(n);
        }
    }

    // Reads what input is there (waiting for some when wait is set); end of input or an error
    // other than an interruption ends the keys for good.
    void fill(bool wait) {
        if (pos_ == buf_.size()) {
            buf_.clear();
            pos_ = 0;
        }
        pollfd p{in_, POLLIN, 0};
        const int r = poll(&p, 1, wait ? -1 : 0);
        if (r < 0) {
            if (errno != EINTR && errno != EAGAIN) exhausted_ = true;
            return;
        }
        if (r == 0) return;
        if (p.revents & POLLNVAL) {
            exhausted_ = true;
            return;
        }
        char chunk[4096];
        const ssize_t n = ::read(in_, chunk, sizeof chunk);
        if (n > 0) {
            buf_.append(chunk, size_t(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            exhausted_ = true;
        }
    }

    int in_;
    int out_;
    std::string buf_;         // keys read, not yet taken
    size_t pos_ = 0;          // next key in buf_
    bool exhausted_ = false;  // end of input seen
    bool ended_ = false;      // the final screen is written
    bool asked_ = false;      // lastAsk_ is set
    std::chrono::steady_clock::time_point lastAsk_;
};

}  // namespace

std::unique_ptr<FrontEnd> makeHeadlessFrontEnd(int inFd, int outFd) {
    return std::make_unique<HeadlessFrontEnd>(inFd, outFd);
}

}  // namespace dos::detail
