#include "platform/process/process.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/console/console.h"
#include "platform/files/textfile.h"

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

}  // namespace

namespace dos {

void exit(int status) {
    const int code = status & 0xFF;
    closeAll();
    if (exitHook != nullptr) exitHook(code);
    consoleEnd();
    std::cout.flush();
    std::fflush(nullptr);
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

}  // namespace dos::detail
