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

// Lines for standard error at the end, and whether one of them is a failure.
struct Report {
    std::string line;
    bool screenMessage;  // an error screen's message, which a terminal still shows
};
std::vector<Report> reports;
bool anyFailure = false;

// Standard error is the terminal that standard output shows the screens on.
bool errorsOnTheScreensTerminal() {
    if (!isatty(STDOUT_FILENO) || !isatty(STDERR_FILENO)) return false;
    struct stat out = {};
    struct stat err = {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

void writeReports() {
    const bool screenShown = errorsOnTheScreensTerminal();
    std::string all;
    for (const Report& r : reports)
        if (!r.screenMessage || !screenShown) all += r.line + "\n";
    const char* p = all.data();
    size_t left = all.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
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
    writeReports();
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

void reportFailure(const std::string& text) {
    reports.push_back({"wordmill: " + printable(text), false});
    anyFailure = true;
}

void reportNotice(const std::string& text) {
    reports.push_back({"wordmill: " + printable(text), false});
}

void reportScreenMessage(const std::string& text) {
    reports.push_back({"wordmill: " + printable(text), true});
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
    std::vector<std::string> lines;
    for (const Report& r : reports) lines.push_back(r.line);
    return lines;
}

void clearReports() {
    reports.clear();
    anyFailure = false;
}

}  // namespace dos::detail
