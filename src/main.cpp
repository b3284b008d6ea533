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
            std::fprintf(stderr, "wordmill: write error: %s\n", std::strerror(errno));
            return 1;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Reading the log back is plain output: no screen is started.
    if (history::isHistoryCommand(argc, argv)) return history::historyMain(argc, argv);
    // The report reads its own options; its command line is checked there.
    const bool report = argc > 1 && std::strcmp(argv[1], "--report") == 0;
    // Whole-argument modes and usage errors, which need no screen.
    const LineCheck line = report ? LineCheck{} : checkCommandLine(argc, argv);
    switch (line.mode) {
        case LineMode::Help:
            return writeText(usageText());
        case LineMode::Version: {
            // The version, and the Unicode version of the -u counts' character classes.
            const std::string text = std::string(versionLine()) + "-u: characters and words by " +
                                     tally::uni::versionText() + "\n";
            return writeText(text.c_str());
        }
        case LineMode::Usage:
            std::fputs(line.message.c_str(), stderr);
            return 2;
        case LineMode::Screen:
            break;
    }
    // A kernel named by WORDMILL_KERNEL that this machine cannot run stops the run before it
    // starts.
    const char* why;
    if (tally::chooseKernel(&why) == nullptr) {
        std::fprintf(stderr, "wordmill: %s\n", why);
        return 255;
    }
    // A log write past the file-size limit must fail with EFBIG (and be cut back), not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    // The report is plain output too; the record is appended after the walk, as in a run.
    if (report) {
        std::string text;
        const int status = report::reportMain(argc, argv, &text);
        const int written = writeText(text.c_str());
        return status != 0 ? status : written;
    }
    dos::consoleStart();
    runWordmill(argc, argv);
}
