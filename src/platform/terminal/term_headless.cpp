// The headless front end: keys are the bytes of an input descriptor, and every key wait (and
// the end) writes the screen as text to an output descriptor. The silent one shows nothing.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console/cell_encoder.h"
#include "platform/console/console_signals.h"
#include "platform/console/front_end.h"
#include "platform/process/process.h"
#include "platform/terminal/key_input.h"

namespace dos::detail {

namespace {

// Every screen written goes through here; kept static so the signal path allocates nothing.
char gDumpBuffer[kDumpCapacity];

class HeadlessFrontEnd : public FrontEnd {
  public:
    HeadlessFrontEnd(int in, int out)
        : keys_(in, 4096, false),
          out_(out),
          // Screens as text carry colours only when they are asked for.
          style_(colourChoice() == Colours::always ? DumpStyle::ColouredHeadless
                                                   : DumpStyle::Headless) {}

    void changed() override { unwritten_ = true; }

    bool keyWaiting() override { return keys_.waiting(); }

    // A screen is written only when it changed since the last one, so that a watch that wakes
    // for nothing writes nothing.
    int waitKeyOr(int fd, int timeoutMs) override {
        if (unwritten_) writeScreen();
        return keys_.waitOr(fd, timeoutMs);
    }

    int readKey() override {
        writeScreen();
        unsigned char k;
        typed_ = keys_.wait() && keys_.next(&k);
        if (!typed_) return 13;  // input used up: every wait is Enter
        return k;
    }
    bool lastKeyTyped() const override { return typed_; }

    void end() override {
        if (ended_) return;
        ended_ = true;
        writeScreen();
    }

    void endFromSignal() override {
        if (ended_) return;
        ended_ = true;
        signalSafeWrite(out_, gDumpBuffer, encodeCells(cellModel(), style_, gDumpBuffer));
    }

  private:
    // A screen that cannot be written (other than to a reader that has gone) makes the program
    // end with status 255 and the reason on standard error.
    void writeScreen() {
        SignalBlock block;
        unwritten_ = false;
        const char* data = gDumpBuffer;
        size_t length = encodeCells(cellModel(), style_, gDumpBuffer);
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

    KeyInput keys_;
    int out_;
    DumpStyle style_;
    bool typed_ = true;      // the last key came from the input
    bool ended_ = false;     // the final screen is written
    bool unwritten_ = true;  // the model changed since the last screen written
};

// Shows nothing and has no keys: every key wait is answered with Enter.
class SilentFrontEnd : public FrontEnd {
  public:
    bool keyWaiting() override { return false; }
    int readKey() override { return 13; }
    bool lastKeyTyped() const override { return false; }
};

}  // namespace

std::unique_ptr<FrontEnd> makeSilentFrontEnd() {
    return std::make_unique<SilentFrontEnd>();
}

std::unique_ptr<FrontEnd> makeHeadlessFrontEnd(int inFd, int outFd) {
    return std::make_unique<HeadlessFrontEnd>(inFd, outFd);
}

}  // namespace dos::detail
