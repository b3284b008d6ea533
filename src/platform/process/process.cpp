#include "platform/process/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/console_signals.h"
#include "platform/files/textfile.h"
#include "platform/text/celltext.h"

namespace {

// Called by dos::exit instead of ending the process (tests), or null.
void (*exitHook)(int) = nullptr;

// Functions run when a signal ends the process. A fixed array: the signal handler that runs
// them must not allocate.
constexpr int kMaxSignalHooks = 8;
void (*signalHooks[kMaxSignalHooks])() = {};
std::atomic<int> signalHookCount{0};

// The errno of the first failed screen write, or 0.
int outputError = 0;

// Every line reported, for the tests; and whether one of them is a failure.
std::vector<std::string> reported;
bool anyFailure = false;
// The lines held for the end: all of them, and all but the screen messages (what standard error
// gets when it is the terminal the screen stays visible on). Changed with the ending signals
// blocked, so that the signal handler reads them whole.
std::string heldAll;
std::string heldWithoutScreenMessages;
bool holding = false;

// Standard error is the terminal that standard output shows the screens on.
bool errorsOnTheScreensTerminal() {
    if (!isatty(STDOUT_FILENO) || !isatty(STDERR_FILENO)) return false;
    struct stat out = {};
    struct stat err = {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

void writeHeld() {
    const std::string& text = errorsOnTheScreensTerminal() ? heldWithoutScreenMessages : heldAll;
    dos::detail::signalSafeWrite(STDERR_FILENO, text.data(), text.size());
}

// The lines of a message as standard error gets them: each control character (of a name in it)
// written as '?', so that none acts on the terminal; the line breaks between its lines kept.
std::string printable(const std::string& text) {
    std::string out;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        out += dos::questionMarked(std::string_view(text).substr(start, end - start),
                                   dos::Replaced::controls);
        if (end == std::string::npos) return out;
        out += '\n';
        start = end + 1;
    }
}

}  // namespace

namespace dos {

void exit(int status) {
    closeAll();
    const int code = (status & 0xFF) == 0 && anyFailure ? 1 : status & 0xFF;
    if (exitHook != nullptr) exitHook(code);
    consoleEnd();
    std::cout.flush();
    std::fflush(nullptr);
    if (holding) {
        writeHeld();
        const detail::SignalBlock block;
        heldAll.clear();
        heldWithoutScreenMessages.clear();
    }
    if (outputError != 0) {
        const std::string line =
            std::string("wordmill: write error: ") + std::strerror(outputError) + "\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        ::_exit(255);
    }
    ::_exit(code);
}

void noteOutputError(int error) {
    if (outputError == 0) outputError = error;
}

namespace {

// Writes a line at once, or holds it for the end while a screen is shown.
void report(const std::string& text, bool screenMessage) {
    const std::string line = "wordmill: " + printable(text) + "\n";
    reported.push_back(line.substr(0, line.size() - 1));
    if (!holding) {
        // Without a screen, a screen's message is all that tells of it.
        detail::signalSafeWrite(STDERR_FILENO, line.data(), line.size());
        return;
    }
    const detail::SignalBlock block;
    heldAll += line;
    if (!screenMessage) heldWithoutScreenMessages += line;
}

}  // namespace

void reportFailure(const std::string& text) {
    report(text, false);
    anyFailure = true;
}

void reportScreenMessage(const std::string& text) {
    report(text, true);
}

void reportNotice(const std::string& text) {
    report(text, false);
}

void holdReports() {
    holding = true;
}

void writeReportsAtSignal() {
    if (holding) writeHeld();
}

void atSignalExit(void (*fn)()) {
    const int n = signalHookCount.load();
    if (!fn || n >= kMaxSignalHooks) return;
    signalHooks[n] = fn;
    signalHookCount.store(n + 1);
}

void runSignalExitHooks() {
    const int n = signalHookCount.load();
    for (int i = 0; i < n; ++i) signalHooks[i]();
}

}  // namespace dos

namespace dos::detail {

void setExitHook(void (*hook)(int status)) {
    exitHook = hook;
}

std::vector<std::string> reportedLines() {
    return reported;
}

void clearReports() {
    reported.clear();
    const SignalBlock block;
    heldAll.clear();
    heldWithoutScreenMessages.clear();
    anyFailure = false;
}

}  // namespace dos::detail
