// The front ends of the console: each shows the cell model and supplies keys. Free of curses and
// of console.h, so that the terminal front end can include both this and curses.h.
#pragma once
#include <memory>
#include <string>

#include "platform/console/cell_model.h"
#include "platform/console/keys.h"

namespace dos::detail {

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    // The model has changed.
    virtual void changed() {}
    virtual bool keyWaiting() = 0;
    // Waits for a key; the front end shows the model first.
    virtual int readKey() = 0;
    // Shows the model, then waits until a key is waiting, fd (when not -1) can be read, or
    // timeoutMs milliseconds pass (-1: no limit); reads no key. kNoKeys when no key can come.
    // This one has no keys: it waits for fd alone.
    virtual int waitKeyOr(int fd, int timeoutMs);
    // False when the last readKey answered the wait by itself (no key can come).
    virtual bool lastKeyTyped() const { return true; }
    // Shows the model now.
    virtual void flush() {}
    // Keeps rows 1 to `rows` of the model as it is now, to be shown again by end.
    virtual void keep(int /*rows*/) {}
    // Shows the last screen for good and gives the terminal back. Called more than once.
    virtual void end() {}
    // The same as end, from a signal handler: async-signal-safe only.
    virtual void endFromSignal() {}
};

// What the screen shows now.
const CellModel& cellModel();

// Whether the screen is drawn in colour, as consoleStart was asked.
enum class Colours { automatic, always, never };
Colours colourChoice();

// Standard input and output are terminals; null when the terminal cannot be driven, with
// *whyNot then set to one line saying why.
std::unique_ptr<FrontEnd> makeTerminalFrontEnd(std::string* whyNot);
// A terminal that curses cannot drive: keys read from the terminal in, screens written to out as
// the headless front end writes them, whose own input is noKeys.
std::unique_ptr<FrontEnd> makeTerminalKeysFrontEnd(int in, int out, int noKeys);
// Keys from the bytes of inFd, screens to outFd.
std::unique_ptr<FrontEnd> makeHeadlessFrontEnd(int inFd, int outFd);
// No screen and no keys: every key wait is answered with Enter at once.
std::unique_ptr<FrontEnd> makeSilentFrontEnd();

// The seam for the tests' front ends: ends the front end in use, clears the model as
// CellModel::reset does and makes f the front end. With keepAtStart set, a later consoleStart
// leaves f in place (and installs no signal handler); otherwise it chooses a front end as usual.
void useFrontEnd(std::unique_ptr<FrontEnd> f, bool keepAtStart);
// The front end in use (null before the first console call).
FrontEnd* frontEnd();

}  // namespace dos::detail
