// The process side of the console: the signals that end the program (the last screen is shown
// and the terminal given back first), and the standard descriptors claimed at the start. Free of
// curses and of console.h.
#pragma once
#include <signal.h>

#include <cstddef>

namespace dos::detail {

// Installs the handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT (once; a signal ignored by
// whoever started us stays ignored). The handler calls endScreen (async-signal-safe only), then
// the signal exit hooks of process.h, writes the lines the reporter holds, and ends the process
// with status 128 + the signal.
void installEndSignalHandlers(void (*endScreen)());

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

// Writes all of data to fd, going on after EINTR and short writes; gives up silently on other
// errors. Async-signal-safe.
void signalSafeWrite(int fd, const char* data, size_t length);

// Opens /dev/null read-only on each standard descriptor (0, 1, 2) that is closed: a closed one
// would be handed to the next file opened, whose data the headless front end would then read as
// keys, or write its screens into. Writes to a claimed 1 or 2 fail as on the closed descriptor.
void claimStandardDescriptors();
// Whether claimStandardDescriptors found standard input closed.
bool standardInputClaimed();

}  // namespace dos::detail
