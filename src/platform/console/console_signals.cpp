#include "platform/console/console_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "platform/process/process.h"

namespace dos::detail {

namespace {

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void (*gEndScreen)() = nullptr;       // shows the last screen; set with the handlers
bool gHandlersInstalled = false;      // the handlers are installed
volatile sig_atomic_t gInSignal = 0;  // a terminating signal is being handled

void onEndSignal(int sig) {
    if (!gInSignal) {
        gInSignal = 1;
        if (gEndScreen) gEndScreen();
        dos::runSignalExitHooks();
        dos::writeReportsAtSignal();
    }
    _exit(128 + sig);
}

}  // namespace

void installEndSignalHandlers(void (*endScreen)()) {
    gEndScreen = endScreen;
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

SignalBlock::SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalBlock::~SignalBlock() {
    sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

void signalSafeWrite(int fd, const char* data, size_t length) {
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

namespace {
bool gStandardInputClaimed = false;
}  // namespace

bool standardInputClaimed() {
    return gStandardInputClaimed;
}

void claimStandardDescriptors() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (fd == STDIN_FILENO) gStandardInputClaimed = true;
        // Read-only for all three: a write to a closed standard output still fails (EBADF),
        // so the loss is reported rather than dropped into /dev/null.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

}  // namespace dos::detail
