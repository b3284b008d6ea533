#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmdline/cmdline.h"
#include "cmdline/usage.h"
#include "history/history.h"
#include "platform/console/console.h"
#include "platform/process/process.h"
#include "report/report.h"
#include "run/run.h"
#include "tally/kernels.h"
#include "tally/uniclass.h"

namespace {

// Plain text to standard output, no screen; status 0, or 1 with a message when it cannot be
// written (a full disk, a closed pipe).
int writeText(const char* text) {
    const size_t length = std::strlen(text);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(STDOUT_FILENO, text + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            dos::reportFailure(std::string("write error: ") + std::strerror(errno));
            return 1;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

// The mode the one option table chose: the usage text, the version, the log read back, the
// report or the run with its screens. A new mode is a row of the table (cmdline.cpp), a value of
// Mode and a case here.
int main(int argc, char** argv) {
    const Options options = getArguments(argc - 1, argv);
    if (options.versionAsked) {
        // The version, and the Unicode version of the -u counts' character classes.
        const std::string text = std::string(versionLine()) + "-u: characters and words by " +
                                 tally::uni::versionText() + "\n";
        return writeText(text.c_str());
    }
    // Reading the log back is plain output: no screen is started. It writes its own usage.
    if (options.mode == Mode::history) return history::historyMain(options);
    if (!options.usageError.empty()) {
        dos::reportFailure(options.usageError + "\nTry 'wordmill --help' for more information.");
        return 2;
    }
    if (options.helpAsked) return writeText(usageText());
    // A kernel named by WORDMILL_KERNEL that this machine cannot run stops the run before it
    // starts.
    const char* why;
    if (tally::chooseKernel(&why) == nullptr) {
        dos::reportFailure(why);
        return 255;
    }
    for (const std::string& hint : options.hints) dos::reportNotice(hint);
    // A log write past the file-size limit must fail with EFBIG (and be cut back), not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    switch (options.mode) {
        case Mode::report: {
            // Plain output too; the record is appended after the walk, as in a run.
            std::string text;
            const int status = report::reportMain(options, &text);
            const int written = writeText(text.c_str());
            return status != 0 ? status : written;
        }
        case Mode::text:
            return report::textMain(options);
        case Mode::history:
        case Mode::run:
            break;
    }
    dos::consoleStart(options.color == ColorWhen::always  ? dos::ScreenColours::always
                      : options.color == ColorWhen::never ? dos::ScreenColours::never
                                                          : dos::ScreenColours::automatic);
    runWordmill(options);
}
